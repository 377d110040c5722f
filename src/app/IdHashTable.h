#pragma once
// IdHashTable: a map from 32-bit ids (quest ids, resource handles) to small
// values, as an open-addressed hash table with linear probing and
// backward-shift deletion (no tombstones). Insert, find and erase are O(1)
// with a multiply and a mask (no division), and allocate nothing once the
// table has grown to its working size. Id 0 is a valid key, kept beside the
// table because 0 marks an empty slot.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kiln {

template <class Value>
class IdHashTable {
 public:
  size_t size() const { return count_ + (hasZero_ ? 1 : 0); }
  bool empty() const { return size() == 0; }

  Value* find(uint32_t id) {
    if (id == 0) return hasZero_ ? &zeroValue_ : nullptr;
    if (count_ == 0) return nullptr;
    for (size_t i = slotOf(id);; i = (i + 1) & mask_) {
      if (slots_[i].id == id) return &slots_[i].value;
      if (slots_[i].id == 0) return nullptr;
    }
  }
  const Value* find(uint32_t id) const { return const_cast<IdHashTable*>(this)->find(id); }
  bool contains(uint32_t id) const { return find(id) != nullptr; }

  // Adds or replaces the value of `id`.
  void insert(uint32_t id, Value value) {
    if (id == 0) {
      zeroValue_ = value;
      hasZero_ = true;
      return;
    }
    if ((count_ + 1) * 4 > slots_.size() * 3) grow();
    for (size_t i = slotOf(id);; i = (i + 1) & mask_) {
      if (slots_[i].id == id) {
        slots_[i].value = value;
        return;
      }
      if (slots_[i].id == 0) {
        slots_[i] = {id, value};
        ++count_;
        return;
      }
    }
  }

  // Removes `id`; returns false when it was not there.
  bool erase(uint32_t id) {
    if (id == 0) {
      const bool had = hasZero_;
      hasZero_ = false;
      zeroValue_ = Value{};
      return had;
    }
    if (count_ == 0) return false;
    size_t i = slotOf(id);
    while (slots_[i].id != id) {
      if (slots_[i].id == 0) return false;
      i = (i + 1) & mask_;
    }
    // Shift later members of the probe run back into the hole so that every
    // entry stays reachable from its home slot without tombstones.
    for (size_t j = (i + 1) & mask_; slots_[j].id != 0; j = (j + 1) & mask_) {
      const size_t home = slotOf(slots_[j].id);
      // Move j into the hole i unless its home lies cyclically in (i, j].
      const bool homeBetween = i <= j ? (home > i && home <= j) : (home > i || home <= j);
      if (!homeBetween) {
        slots_[i] = slots_[j];
        i = j;
      }
    }
    slots_[i] = {};
    --count_;
    return true;
  }

  void clear() {
    if (count_)
      for (Slot& slot : slots_) slot = {};
    count_ = 0;
    hasZero_ = false;
    zeroValue_ = Value{};
  }

  // Calls fn(id, value) for every entry, in no particular order. The table
  // must not change during the walk.
  template <class Fn>
  void forEach(Fn&& fn) const {
    if (hasZero_) fn(uint32_t{0}, zeroValue_);
    for (const Slot& slot : slots_)
      if (slot.id != 0) fn(slot.id, slot.value);
  }

  // Every entry is reachable from its home slot and the count is right.
  bool validate() const {
    size_t n = 0;
    for (size_t i = 0; i < slots_.size(); ++i) {
      if (slots_[i].id == 0) continue;
      ++n;
      if (find(slots_[i].id) != &slots_[i].value) return false;
    }
    return n == count_;
  }

 private:
  struct Slot {
    uint32_t id = 0;
    Value value{};
  };

  size_t slotOf(uint32_t id) const { return (id * 2654435761u) & mask_; }

  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    mask_ = slots_.size() - 1;
    count_ = 0;
    for (const Slot& slot : old)
      if (slot.id != 0) insert(slot.id, slot.value);
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t count_ = 0;  // entries in slots_
  bool hasZero_ = false;
  Value zeroValue_{};
};

}  // namespace kiln
