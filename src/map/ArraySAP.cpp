/*
 * Implements an incremental sweep and prune whose pair changes are recorded first and told to the
 * listener later. Between reports, moved boxes shift end points in the sorted axes, and each
 * crossing adds a pair or marks one lost. Those changes gather as flags on the pair plus a key in
 * changed_, and the two must agree. DumpPairs then takes out removed boxes, merges in pending
 * ones, prunes for their pairs and walks changed_. Coordinates are read through a box's stored
 * indices, so any shift in an axis must update the indices before overlaps are tested.
 */
#include "map/ArraySAP.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"

namespace SweepAndPrune {
namespace {

// NaN reads 0; each axis is ordered; a flat axis gets a width of 0.001 so a
// point-like box still has two distinct end points.
void orderAxis(float& lo, float& hi) {
  // NaN has to go before the comparison below, since every comparison with it is false and the
  // axis would stay unordered.
  if (std::isnan(lo)) lo = 0;
  if (std::isnan(hi)) hi = 0;
  if (lo > hi) std::swap(lo, hi);
  // An axis of 5 to 5 becomes 5 to 5.001.
  if (std::fabs(hi - lo) <= 0.000001f) hi = lo + 0.001f;
}

uint32_t endPointData(uint32_t handle, bool isMax) { return handle | (isMax ? 0x80000000u : 0u); }

}  // namespace

// Expects lower < higher, so two boxes have one key whichever is named first: handles 3 and 7 give
// 0x00030007. Handles stay below kMaxBoxes, so the 16-bit casts lose nothing.
SAPPair* PairManager::findOrInsert(uint32_t lower, uint32_t higher, uint32_t userLower, uint32_t userHigher) {
  const uint32_t k = key(lower, higher);
  if (SAPPair* found = pairs_.find(k)) return found;
  SAPPair pair;
  pair.lower = static_cast<uint16_t>(lower);
  pair.higher = static_cast<uint16_t>(higher);
  pair.userLower = userLower;
  pair.userHigher = userHigher;
  pair.flags = kNew;
  pairs_.insert(k, pair);
  return pairs_.find(k);
}

ArraySAP::ArraySAP() {
  for (auto& axis : axes_) axis.reserve(256);
}

ArraySAP::Encoded ArraySAP::encode(const AABB& in) {
  AABB b = in;
  orderAxis(b.minX, b.maxX);
  orderAxis(b.minY, b.maxY);
  orderAxis(b.minZ, b.maxZ);
  return {{EncodeFloat(b.minX), EncodeFloat(b.minY), EncodeFloat(b.minZ)},
          {EncodeFloat(b.maxX), EncodeFloat(b.maxY), EncodeFloat(b.maxZ)}};
}

// ---------------------------------------------------------------- boxes

uint32_t ArraySAP::AddObject(uint32_t userId, const AABB& box, uint16_t group, uint16_t mask) {
  uint32_t handle;
  if (!freeHandles_.empty()) {
    // boxes_, states_, pendingBoxes_ and pendingSlot_ are all indexed by handle, so they grow
    // together and a reused handle finds its slot in each.
    handle = freeHandles_.back();
    freeHandles_.pop_back();
  } else if (boxes_.size() < kMaxBoxes) {
    handle = static_cast<uint32_t>(boxes_.size());
    boxes_.emplace_back();
    states_.push_back(State::Free);
    pendingBoxes_.emplace_back();
    pendingSlot_.push_back(0);
  } else {
    kiln::log("ArraySAP: no box for user 0x%08X: %u boxes exist already", userId, kMaxBoxes);
    return kInvalidHandle;
  }
  SAPBox& b = boxes_[handle];
  b = SAPBox{};
  b.userId = userId;
  b.group = group;
  b.mask = mask;
  b.handle = handle;
  states_[handle] = State::Pending;
  pendingBoxes_[handle] = box;
  // The slot is taken before the push, so it is the index the handle is about to occupy;
  // RemoveObject needs it to cancel the addition without a search.
  pendingSlot_[handle] = static_cast<uint32_t>(pending_.size());
  pending_.push_back(handle);
  pendingBits_.set(handle);
  return handle;
}

int ArraySAP::UpdateObject(uint32_t handle, const AABB& box) {
  if (handle >= boxes_.size()) return 0;
  if (states_[handle] == State::Pending) {
    // A pending box has no end points to move. The latest box replaces the earlier one and is
    // encoded only in batchCreate.
    pendingBoxes_[handle] = box;
    return 1;
  }
  if (states_[handle] != State::Live) return 0;
  const Encoded e = encode(box);
  // The minimum goes first, so a box moving up may briefly have its minimum beyond its own maximum
  // until the second call. Each axis is finished before the next, so later axes test overlap
  // against the new position on earlier ones.
  for (int axis = 0; axis < 3; ++axis) {
    moveEndPoint(handle, axis, false, e.min[axis]);
    moveEndPoint(handle, axis, true, e.max[axis]);
  }
  return 1;
}

int ArraySAP::RemoveObject(uint32_t handle) {
  if (handle >= boxes_.size()) return 0;
  if (states_[handle] == State::Pending) {
    // No end points and no pairs yet: gone at once, its handle reused next.
    const uint32_t slot = pendingSlot_[handle];
    // The last entry fills the gap: with pending_ {4, 7, 9}, removing 4 leaves {9, 7} and the slot
    // of 9 becomes 0. If the handle is itself the last entry, the copy changes nothing. The lost
    // order does not matter, as batchCreate sorts.
    pending_[slot] = pending_.back();
    pendingSlot_[pending_[slot]] = slot;
    pending_.pop_back();
    pendingBits_.clear(handle);
    states_[handle] = State::Free;
    freeHandles_.push_back(handle);
    return 1;
  }
  if (states_[handle] != State::Live) return 0;
  // The end points stay in the axes until batchRemove, so boxes moving meanwhile can still gain or
  // lose pairs with this one. The state also makes a second removal return 0, which keeps
  // duplicates out of removals_.
  states_[handle] = State::Removing;
  removals_.push_back(handle);
  return 1;
}

// ---------------------------------------------------------------- pairs

void ArraySAP::insertChanged(uint32_t key) {
  // Binary search keeps changed_ sorted and free of duplicates; both the report order and the
  // lookup in eraseChanged depend on that.
  auto at = std::lower_bound(changed_.begin(), changed_.end(), key);
  if (at == changed_.end() || *at != key) changed_.insert(at, key);
}

void ArraySAP::eraseChanged(uint32_t key) {
  auto at = std::lower_bound(changed_.begin(), changed_.end(), key);
  if (at != changed_.end() && *at == key) changed_.erase(at);
}

void ArraySAP::addPair(uint32_t handleA, uint32_t handleB) {
  uint32_t userA = boxes_[handleA].userId, userB = boxes_[handleB].userId;
  // User ids are swapped along with the handles, so userLower belongs to the lower handle.
  if (handleA > handleB) {
    std::swap(handleA, handleB);
    std::swap(userA, userB);
  }
  SAPPair* pair = pairs_.findOrInsert(handleA, handleB, userA, userB);
  // kNew tells a pair just inserted from one that existed, and is removed here at once. For an
  // existing pair only kLost is cleared: if it was lost and refound within the frame, its key
  // stays in changed_ and the report passes it without a callback.
  if (pair->flags & PairManager::kNew) {
    pair->flags = static_cast<uint8_t>((pair->flags & ~PairManager::kNew) | PairManager::kInChanged |
                                       PairManager::kUnreported);
    insertChanged(PairManager::key(handleA, handleB));
  }
  // An overlap lost earlier in the same frame is found again.
  pair->flags &= static_cast<uint8_t>(~PairManager::kLost);
}

void ArraySAP::markLost(uint32_t handleA, uint32_t handleB) {
  if (handleA > handleB) std::swap(handleA, handleB);
  const uint32_t key = PairManager::key(handleA, handleB);
  SAPPair* pair = pairs_.find(key);
  // A missing pair is normal. A box jumping from [0, 1] to [10, 11] passes the maximum of a box at
  // [4, 5] with its minimum, though the two never overlapped.
  if (!pair) return;
  if (!(pair->flags & PairManager::kInChanged)) {
    pair->flags |= PairManager::kInChanged;
    insertChanged(key);
  }
  // The pair stays in the table until DumpPairs, so addPair can still revive it and its userData
  // is kept for the delete call.
  pair->flags |= PairManager::kLost;
}

// ---------------------------------------------------------------- end points

void ArraySAP::setIndex(const SAPEndPoint& p, int axis, uint32_t index) {
  SAPBox& b = boxes_[p.handle()];
  if (p.isMax())
    b.maxIndex[axis] = index;
  else
    b.minIndex[axis] = index;
}

void ArraySAP::reindex(int axis, size_t from) {
  std::vector<SAPEndPoint>& points = axes_[axis];
  for (size_t i = from; i < points.size(); ++i) setIndex(points[i], axis, static_cast<uint32_t>(i));
}

void ArraySAP::moveEndPoint(uint32_t handle, int axis, bool isMax, uint32_t value) {
  std::vector<SAPEndPoint>& points = axes_[axis];
  SAPBox& x = boxes_[handle];
  size_t i = isMax ? x.maxIndex[axis] : x.minIndex[axis];
  // An equal value has an equal sort key, so the point is already in place.
  if (points[i].value == value) return;
  const SAPEndPoint moving{value, endPointData(handle, isMax)};
  const uint64_t order = moving.order();
  // A maximum moving up or a minimum moving down grows the box.
  const bool growing = isMax == (value > points[i].value);
  const int other1 = (axis + 1) % 3, other2 = (axis + 2) % 3;

  auto passOver = [&](const SAPEndPoint& passed) {
    // A moving maximum meets minima, a moving minimum meets maxima.
    if (passed.isMax() == isMax) return;
    const uint32_t h = passed.handle();
    if (h == handle) return;
    const SAPBox& y = boxes_[h];
    // This axis is judged by the crossing itself, so only the other two need a full test. Without
    // overlap on both of them, the crossing cannot begin or end a pair.
    if (!pairable(x, y) || !overlapOn(x, y, other1) || !overlapOn(x, y, other2)) return;
    if (growing) {
      // The moving point is already in place, so x's keys on this axis are
      // the new ones.
      if (maxKey(y, axis) >= minKey(x, axis)) addPair(handle, h);
    } else {
      markLost(handle, h);
    }
  };

  if (order > points[i].order()) {
    // Up: shift the passed points down by one.
    size_t j = i + 1;
    // Strict comparison stops at equal keys, which belong to end points of the same kind and
    // cannot change a pair. A maximum moving up to 5 does pass a minimum at 5, because minima have
    // the smaller key, so touching boxes pair.
    while (j < points.size() && points[j].order() < order) {
      points[j - 1] = points[j];
      setIndex(points[j - 1], axis, static_cast<uint32_t>(j - 1));
      ++j;
    }
    const size_t to = j - 1;
    points[to] = moving;
    setIndex(moving, axis, static_cast<uint32_t>(to));
    // Crossings are handled only after the moved point and all shifted ones have their final
    // indices, because the overlap tests read coordinates through them. The passed points now lie
    // in i to to - 1.
    for (size_t k = i; k < to; ++k) passOver(points[k]);
  } else {
    size_t j = i;
    while (j > 0 && points[j - 1].order() > order) {
      points[j] = points[j - 1];
      setIndex(points[j], axis, static_cast<uint32_t>(j));
      --j;
    }
    points[j] = moving;
    setIndex(moving, axis, static_cast<uint32_t>(j));
    // After a downward move the passed points sit one place higher, in j + 1 to i.
    for (size_t k = j + 1; k <= i; ++k) passOver(points[k]);
  }
}

// ---------------------------------------------------------------- report

void ArraySAP::batchRemove() {
  if (removals_.empty()) return;
  Bitset removed;
  for (uint32_t h : removals_) removed.set(h);
  scratch_.clear();
  // Keys are collected first because erasing during the walk would change the table under it. The
  // sort then makes the delete calls independent of table order.
  pairs_.forEach([&](uint32_t key, const SAPPair& p) {
    if (removed.test(p.lower) || removed.test(p.higher)) scratch_.push_back(key);
  });
  std::sort(scratch_.begin(), scratch_.end());
  for (uint32_t key : scratch_) {
    SAPPair* p = pairs_.find(key);
    if (!p) continue;
    const SAPPair pair = *p;
    // Dropping the key from changed_ keeps a pair that was also lost this frame from being handled
    // again in the later walk.
    eraseChanged(key);
    pairs_.erase(key);
    if (!(pair.flags & PairManager::kUnreported) && listener_)
      listener_->OnPairDelete(pair.userLower, pair.userHigher, pair.userData);
  }
  for (int axis = 0; axis < 3; ++axis) {
    std::vector<SAPEndPoint>& points = axes_[axis];
    // Entries below the lowest removed end point keep their places. With ten points and a box at 3
    // and 6, compaction starts at 3, leaves eight points and reindexes from 3.
    size_t lowest = points.size();
    for (uint32_t h : removals_)
      lowest = std::min<size_t>(lowest, std::min(boxes_[h].minIndex[axis], boxes_[h].maxIndex[axis]));
    size_t out = lowest;
    for (size_t i = lowest; i < points.size(); ++i)
      if (!removed.test(points[i].handle())) points[out++] = points[i];
    points.resize(out);
    reindex(axis, lowest);
  }
  // Boxes are reset last, since the compaction above reads their indices. Handles become reusable
  // only now, when no end point or pair names them.
  for (uint32_t h : removals_) {
    boxes_[h] = SAPBox{};
    states_[h] = State::Free;
    freeHandles_.push_back(h);
  }
  removals_.clear();
}

void ArraySAP::batchCreate() {
  if (pending_.empty()) return;
  // Handles in ascending order keep the result independent of the order of
  // additions and removals within the frame.
  std::sort(pending_.begin(), pending_.end());
  std::vector<SAPEndPoint> fresh;
  fresh.reserve(pending_.size() * 2);
  std::vector<Encoded> encoded;
  encoded.reserve(pending_.size());
  for (uint32_t h : pending_) encoded.push_back(encode(pendingBoxes_[h]));
  for (int axis = 0; axis < 3; ++axis) {
    fresh.clear();
    for (size_t n = 0; n < pending_.size(); ++n) {
      fresh.push_back({encoded[n].min[axis], endPointData(pending_[n], false)});
      fresh.push_back({encoded[n].max[axis], endPointData(pending_[n], true)});
    }
    std::stable_sort(fresh.begin(), fresh.end(),
                     [](const SAPEndPoint& a, const SAPEndPoint& b) { return a.order() < b.order(); });
    std::vector<SAPEndPoint>& points = axes_[axis];
    // The lowest insertion place: the first existing point not before the first fresh one.
    const size_t lowest = static_cast<size_t>(
        std::lower_bound(points.begin(), points.end(), fresh.front(),
                         [](const SAPEndPoint& a, const SAPEndPoint& b) { return a.order() < b.order(); }) -
        points.begin());
    const size_t oldSize = points.size();
    points.insert(points.end(), fresh.begin(), fresh.end());
    // Existing points go first among equal orders (upper_bound placement).
    std::inplace_merge(points.begin() + static_cast<std::ptrdiff_t>(lowest),
                       points.begin() + static_cast<std::ptrdiff_t>(oldSize), points.end(),
                       [](const SAPEndPoint& a, const SAPEndPoint& b) { return a.order() < b.order(); });
    // All three axes must be merged and reindexed before the pruning below, which reads every
    // coordinate through these indices.
    reindex(axis, lowest);
  }
  for (uint32_t h : pending_) states_[h] = State::Live;
  // Split the x minima into the new and the old, each in array order.
  std::vector<uint32_t> fresh_, old;
  for (const SAPEndPoint& p : axes_[0]) {
    if (p.isMax()) continue;
    (pendingBits_.test(p.handle()) ? fresh_ : old).push_back(p.handle());
  }
  // Pairs among old boxes are skipped, as moveEndPoint already maintains them. New against old
  // needs both directions, because boxPruning finds a pair only from the box whose x minimum is
  // not the greater. Equal minima are found twice, which addPair tolerates.
  boxPruning(fresh_, fresh_);
  if (!old.empty()) {
    boxPruning(fresh_, old);
    boxPruning(old, fresh_);
  }
  for (uint32_t h : pending_) pendingBits_.clear(h);
  pending_.clear();
}

void ArraySAP::boxPruning(const std::vector<uint32_t>& s, const std::vector<uint32_t>& t) {
  // Both lists must be in ascending x-minimum order, so the cursor never has to go back. For a box
  // spanning 0 to 10 on x, the scan covers minima from 0 to 10; one at 5 overlaps on x by that
  // alone, leaving only y and z to test.
  size_t cursor = 0;
  for (uint32_t a : s) {
    const SAPBox& boxA = boxes_[a];
    const uint32_t aMin = minKey(boxA, 0), aMax = maxKey(boxA, 0);
    while (cursor < t.size() && minKey(boxes_[t[cursor]], 0) < aMin) ++cursor;
    for (size_t k = cursor; k < t.size(); ++k) {
      const SAPBox& boxB = boxes_[t[k]];
      if (minKey(boxB, 0) > aMax) break;
      if (t[k] == a || !pairable(boxA, boxB)) continue;
      if (overlapOn(boxA, boxB, 1) && overlapOn(boxA, boxB, 2)) addPair(a, t[k]);
    }
  }
}

uint32_t ArraySAP::DumpPairs() {
  if (reporting_) return static_cast<uint32_t>(pairs_.size());
  reporting_ = true;
  // Removal runs before creation, so new boxes are never paired with ones on their way out. Pairs
  // created here enter changed_ and are reported in the walk that follows.
  batchRemove();
  batchCreate();
  // The walk reads each key from the set as it stands, so listener calls
  // cannot invalidate it (the structure is not re-entered meanwhile).
  for (uint32_t key : changed_) {
    SAPPair* p = pairs_.find(key);
    if (!p) continue;
    if (p->flags & PairManager::kLost) {
      // The pair is copied because its entry is erased before the listener hears of it. A pair
      // still unreported disappears silently, so each delete call answers an earlier creation.
      const SAPPair pair = *p;
      pairs_.erase(key);
      if (!(pair.flags & PairManager::kUnreported) && listener_)
        listener_->OnPairDelete(pair.userLower, pair.userHigher, pair.userData);
      continue;
    }
    p->flags &= static_cast<uint8_t>(~PairManager::kInChanged);
    if (p->flags & PairManager::kUnreported) {
      p->flags &= static_cast<uint8_t>(~PairManager::kUnreported);
      // The ids are copied and the pair is looked up again after the call, so no pointer into the
      // table is held across listener code.
      const uint32_t userLower = p->userLower, userHigher = p->userHigher;
      void* data = listener_ ? listener_->OnPairCreate(userLower, userHigher) : nullptr;
      if (SAPPair* again = pairs_.find(key)) again->userData = data;
    }
  }
  // Each pair walked was erased or lost its kInChanged flag, so emptying the set keeps flags and
  // set in agreement.
  changed_.clear();
  reporting_ = false;
  return static_cast<uint32_t>(pairs_.size());
}

// ---------------------------------------------------------------- checks

std::string ArraySAP::validate() const {
  for (int axis = 0; axis < 3; ++axis) {
    const std::vector<SAPEndPoint>& points = axes_[axis];
    for (size_t i = 0; i < points.size(); ++i) {
      if (i > 0 && points[i - 1].order() > points[i].order()) return "axis " + std::to_string(axis) + " unsorted";
      const uint32_t h = points[i].handle();
      if (h >= boxes_.size() || states_[h] == State::Free || states_[h] == State::Pending)
        return "end point of a box without end points";
      const SAPBox& b = boxes_[h];
      if ((points[i].isMax() ? b.maxIndex[axis] : b.minIndex[axis]) != i) return "stale index";
    }
  }
  size_t live = 0;
  for (size_t h = 0; h < boxes_.size(); ++h) {
    // Boxes queued for removal count as live here because they still own two end points on each
    // axis.
    if (states_[h] == State::Live || states_[h] == State::Removing) {
      ++live;
      for (int axis = 0; axis < 3; ++axis)
        if (boxes_[h].minIndex[axis] >= boxes_[h].maxIndex[axis]) return "minimum not before maximum";
    }
    if ((states_[h] == State::Pending) != pendingBits_.test(static_cast<uint32_t>(h))) return "pending mark";
  }
  if (axes_[0].size() != live * 2) return "end point count";
  // Every handle is in exactly one group: free, pending, or owning end points.
  if (freeHandles_.size() + live + pending_.size() != boxes_.size()) return "handle accounting";
  std::string problem;
  size_t inChanged = 0;
  pairs_.forEach([&](uint32_t key, const SAPPair& p) {
    if (!problem.empty()) return;
    if (p.lower >= p.higher || key != PairManager::key(p.lower, p.higher)) problem = "pair key";
    else if (p.flags & PairManager::kNew) problem = "transient flag left";
    else if (states_[p.lower] == State::Free || states_[p.higher] == State::Free) problem = "pair of a free box";
    const bool listed = std::binary_search(changed_.begin(), changed_.end(), key);
    if (listed != ((p.flags & PairManager::kInChanged) != 0)) problem = "changed flag and set disagree";
    if (listed) ++inChanged;
  });
  if (!problem.empty()) return problem;
  if (!std::is_sorted(changed_.begin(), changed_.end())) return "changed set unsorted";
  // The walk above starts from pairs, so it cannot see a key in changed_ that has no pair; such a
  // key shows up only as a difference in the counts.
  if (inChanged != changed_.size()) return "changed set names a missing pair";
  return "";
}

}  // namespace SweepAndPrune
