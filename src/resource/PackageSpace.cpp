/*
 * Tracks free space as a map of gaps below end_, with everything from end_ on open for appending.
 * A reset derives the gaps from the used extents, and allocations then carve pieces off them or
 * push end_ outward; nothing is given back in between.
 */
#include "resource/PackageSpace.h"

#include <algorithm>

namespace zp {

void PackageSpace::reset(std::vector<Extent> used, uint64_t floor) {
  gaps_.clear();
  floor_ = floor;
  largestGapBound_ = 0;
  // An empty extent covers nothing, yet left in it could split a gap or push end_ outward.
  used.erase(std::remove_if(used.begin(), used.end(), [](const Extent& e) { return e.size == 0; }), used.end());
  // Callers usually hand over extents already in offset order.
  auto byOffset = [](const Extent& a, const Extent& b) { return a.offset < b.offset; };
  if (!std::is_sorted(used.begin(), used.end(), byOffset)) std::sort(used.begin(), used.end(), byOffset);
  // With floor 128 and extents 128+100 and 300+50, the cursor reaches 228, records a gap of 72
  // there, and ends at 350.
  uint64_t cursor = floor;
  for (const Extent& e : used) {
    if (e.offset > cursor) {
      gaps_.emplace(cursor, e.offset - cursor);
      largestGapBound_ = std::max(largestGapBound_, e.offset - cursor);
    }
    // The maximum keeps an overlapping, nested or below-floor extent from moving the cursor back.
    cursor = std::max(cursor, e.end());
  }
  end_ = cursor;
}

uint64_t PackageSpace::allocate(uint64_t size) {
  if (size == 0) return floor_;
  // Taking space only shrinks gaps, so the bound may be too high but never too low. If a gap of 72
  // gives up 50, the bound stays 72 until a request for 30 scans in vain and lowers it to 22.
  if (size <= largestGapBound_) {
    uint64_t largest = 0;
    for (auto it = gaps_.begin(); it != gaps_.end(); ++it) {
      if (it->second >= size) {
        const uint64_t offset = it->first;
        const uint64_t rest = it->second - size;
        gaps_.erase(it);
        if (rest > 0) gaps_.emplace(offset + size, rest);
        return offset;
      }
      largest = std::max(largest, it->second);
    }
    // The whole list was seen: the bound is now exact.
    largestGapBound_ = largest;
  }
  const uint64_t offset = end_;
  end_ += size;
  return offset;
}

bool PackageSpace::isFree(uint64_t offset, uint64_t size) const {
  if (size == 0) return true;
  if (offset >= end_) return true;
  // Finds the first gap starting after offset; the one before it is the only gap that can contain
  // offset.
  auto it = gaps_.upper_bound(offset);
  if (it == gaps_.begin()) return false;
  --it;
  const uint64_t gapEnd = it->first + it->second;
  return offset >= it->first && offset + size <= gapEnd;
}

std::string PackageSpace::validate() const {
  uint64_t previousEnd = floor_;
  for (const auto& [offset, size] : gaps_) {
    if (size == 0) return "empty gap at " + std::to_string(offset);
    if (offset < previousEnd) return "gap at " + std::to_string(offset) + " overlaps the previous one";
    if (offset + size > end_) return "gap at " + std::to_string(offset) + " runs past the end";
    // Such a gap could be skipped by allocate; a bound above every gap is normal.
    if (size > largestGapBound_) return "gap larger than the recorded bound";
    previousEnd = offset + size;
  }
  return {};
}

}  // namespace zp
