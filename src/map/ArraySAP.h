#pragma once
// ArraySAP: the area-of-interest structure of the world map. Axis-aligned
// boxes with categories and user ids; once a frame DumpPairs reports to a
// listener the pairs of boxes that began or stopped overlapping.
//
// Three sorted arrays of end points (one per axis) keep every live box's
// minimum and maximum; moving a box shifts its end points and looks only at
// the end points it passes. Additions and removals wait for the next report
// and are done in one batch there (a map load pairs its objects with one
// pruning pass). Listener calls are deferred to the report too, so a pair
// born and lost within one frame costs no callback.
//
// Ordering rules that the tests rely on: end points sort by encoded
// coordinate and, at equal coordinates, minima before maxima, so boxes that
// touch overlap; a report calls the deletes of removed boxes first, then the
// changes of the frame, each in ascending pair-key order.
//
// Main thread only, not re-entrant: a DumpPairs from inside a listener call
// returns at once.
#include <cstdint>
#include <string>
#include <vector>

#include "app/IdHashTable.h"

namespace SweepAndPrune {

struct AABB {
  float minX = 0, minY = 0, minZ = 0;
  float maxX = 0, maxY = 0, maxZ = 0;
};

// A float's bits as an unsigned key that sorts as the float does.
inline uint32_t EncodeFloat(float value) {
  uint32_t bits;
  static_assert(sizeof bits == sizeof value);
  __builtin_memcpy(&bits, &value, sizeof bits);
  return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

struct SAPEndPoint {
  uint32_t value;  // encoded coordinate
  uint32_t data;   // box handle in the low 31 bits; bit 31 set for a maximum

  uint32_t handle() const { return data & 0x7FFFFFFFu; }
  bool isMax() const { return (data & 0x80000000u) != 0; }
  // The sort key: the coordinate, then minima before maxima.
  uint64_t order() const { return (uint64_t{value} << 1) | (isMax() ? 1u : 0u); }
};
static_assert(sizeof(SAPEndPoint) == 8, "end points are two 32-bit words");

struct SAPBox {
  uint32_t minIndex[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  uint32_t maxIndex[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  uint16_t group = 0xFFFF;
  uint16_t mask = 0xFFFF;
  uint32_t userId = 0;
  uint32_t handle = 0xFFFFFFFFu;
};

class SAPCommonListner {
 public:
  virtual ~SAPCommonListner() = default;
  // userA is the user id of the lower-handle box. The result is kept with
  // the pair and handed back to OnPairDelete.
  virtual void* OnPairCreate(uint32_t userA, uint32_t userB) = 0;
  virtual void OnPairDelete(uint32_t userA, uint32_t userB, void* userData) = 0;
  virtual void OnQueryObject(uint32_t user) { (void)user; }
};

// A fixed set of 65536 bits, one per possible handle.
class Bitset {
 public:
  Bitset() : words_(65536 / 32, 0) {}
  void set(uint32_t i) { words_[i >> 5] |= 1u << (i & 31); }
  void clear(uint32_t i) { words_[i >> 5] &= ~(1u << (i & 31)); }
  bool test(uint32_t i) const { return (words_[i >> 5] >> (i & 31)) & 1u; }

 private:
  std::vector<uint32_t> words_;
};

struct SAPPair {
  uint16_t lower = 0, higher = 0;
  uint32_t userLower = 0, userHigher = 0;
  void* userData = nullptr;
  uint8_t flags = 0;
};

// Pairs by key (lower handle << 16 | higher handle).
class PairManager {
 public:
  static constexpr uint8_t kLost = 1;        // overlap lost this frame
  static constexpr uint8_t kInChanged = 2;   // key is in the changed set
  static constexpr uint8_t kUnreported = 4;  // created, not yet reported
  static constexpr uint8_t kNew = 8;         // just inserted (inside add only)

  static uint32_t key(uint32_t lower, uint32_t higher) { return (lower << 16) | higher; }
  SAPPair* find(uint32_t key) { return pairs_.find(key); }
  // Inserts a fresh pair (flags kNew) or returns the existing one.
  SAPPair* findOrInsert(uint32_t lower, uint32_t higher, uint32_t userLower, uint32_t userHigher);
  void erase(uint32_t key) { pairs_.erase(key); }
  size_t size() const { return pairs_.size(); }
  template <class Fn>
  void forEach(Fn&& fn) const {
    pairs_.forEach(fn);
  }

 private:
  kiln::IdHashTable<SAPPair> pairs_;
};

class ArraySAP {
 public:
  static constexpr uint32_t kMaxBoxes = 65536;
  static constexpr uint32_t kInvalidHandle = 0xFFFFFFFFu;

  ArraySAP();
  ArraySAP(const ArraySAP&) = delete;
  ArraySAP& operator=(const ArraySAP&) = delete;

  // A new box, pending until the next report; kInvalidHandle (logged) when
  // 65536 boxes exist already.
  uint32_t AddObject(uint32_t userId, const AABB& box, uint16_t group, uint16_t mask);
  // 1, or 0 (nothing changes) for a handle that is free, unknown or queued
  // for removal.
  int UpdateObject(uint32_t handle, const AABB& box);
  int RemoveObject(uint32_t handle);
  void SetCommonListner(SAPCommonListner* listener) { listener_ = listener; }  // borrowed
  // The frame's report; returns the number of live pairs.
  uint32_t DumpPairs();

  // Inspection, for tests and tools.
  size_t pairCount() const { return pairs_.size(); }
  size_t boxCount() const { return boxes_.size() - freeHandles_.size(); }
  // Calls fn(userLower, userHigher) for every pair reported and alive.
  template <class Fn>
  void forEachReportedPair(Fn&& fn) const {
    pairs_.forEach([&](uint32_t, const SAPPair& p) {
      if (!(p.flags & PairManager::kUnreported)) fn(p.userLower, p.userHigher);
    });
  }
  // "" when the arrays are sorted, every box's stored indices point at its
  // own end points, and the pairs and the changed set agree; else the fault.
  std::string validate() const;

 private:
  enum class State : uint8_t { Free, Pending, Live, Removing };

  struct Encoded {
    uint32_t min[3], max[3];
  };
  static Encoded encode(const AABB& box);

  bool pairable(const SAPBox& a, const SAPBox& b) const {
    return (b.group & a.mask) != 0 && (b.mask & a.group) != 0;
  }
  uint32_t minKey(const SAPBox& b, int axis) const { return axes_[axis][b.minIndex[axis]].value; }
  uint32_t maxKey(const SAPBox& b, int axis) const { return axes_[axis][b.maxIndex[axis]].value; }
  bool overlapOn(const SAPBox& a, const SAPBox& b, int axis) const {
    return maxKey(b, axis) >= minKey(a, axis) && maxKey(a, axis) >= minKey(b, axis);
  }

  void addPair(uint32_t handleA, uint32_t handleB);
  void markLost(uint32_t handleA, uint32_t handleB);
  void insertChanged(uint32_t key);
  void eraseChanged(uint32_t key);
  void moveEndPoint(uint32_t handle, int axis, bool isMax, uint32_t value);
  void setIndex(const SAPEndPoint& p, int axis, uint32_t index);
  void reindex(int axis, size_t from);
  void batchRemove();
  void batchCreate();
  void boxPruning(const std::vector<uint32_t>& s, const std::vector<uint32_t>& t);

  std::vector<SAPEndPoint> axes_[3];
  std::vector<SAPBox> boxes_;
  std::vector<State> states_;
  std::vector<AABB> pendingBoxes_;       // by handle; meaningful while pending
  std::vector<uint32_t> freeHandles_;    // reused last freed first
  std::vector<uint32_t> pending_;        // handles added since the last report
  std::vector<uint32_t> pendingSlot_;    // by handle: its place in pending_
  Bitset pendingBits_;
  std::vector<uint32_t> removals_;       // live handles queued for removal
  PairManager pairs_;
  std::vector<uint32_t> changed_;        // sorted pair keys touched this frame
  std::vector<uint32_t> scratch_;        // pair keys of a batch removal
  SAPCommonListner* listener_ = nullptr;
  bool reporting_ = false;
};

}  // namespace SweepAndPrune
