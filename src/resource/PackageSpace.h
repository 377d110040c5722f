#pragma once
// Where new bytes may go in a package file. Built from the extents that the
// last committed state uses (live file data and the current tables); space a
// change frees only becomes reusable when the next flush commits, so the
// committed state (and the backup of its tables) always describes intact
// bytes, whatever the process was doing when it died.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zp {

struct Extent {
  uint64_t offset = 0;
  uint64_t size = 0;
  uint64_t end() const { return offset + size; }
};

class PackageSpace {
 public:
  // Everything in [floor, end of the last used extent) that no extent covers
  // becomes a gap; everything after it is free.
  void reset(std::vector<Extent> used, uint64_t floor);
  // First gap in offset order that holds size bytes, else the end. The space
  // is taken until the next reset.
  uint64_t allocate(uint64_t size);
  uint64_t end() const { return end_; }
  size_t gapCount() const { return gaps_.size(); }
  // True when the range is neither taken nor past the end.
  bool isFree(uint64_t offset, uint64_t size) const;
  // "" when the gaps are ordered, disjoint, non-empty and below the end.
  std::string validate() const;

 private:
  std::map<uint64_t, uint64_t> gaps_;  // offset -> size
  uint64_t floor_ = 0;
  uint64_t end_ = 0;
  // No gap is larger than this: a request above it goes to the end at once.
  uint64_t largestGapBound_ = 0;
};

}  // namespace zp
