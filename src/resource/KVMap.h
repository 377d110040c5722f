#pragma once
// KVMap: a hash map keyed by an unsigned integer whose insert replaces an
// entry with the same key, so the newest value always wins (std's insert
// keeps the old one). The registries keep their delayed calls in it by
// listener id; the 3D entity keeps its animations by id.
//
// Open addressing with linear probing over a power-of-two table: a lookup
// is a multiply, a mask and a short probe (no division, no node). Erase
// leaves a tombstone so that iterating while erasing visits every other
// entry once; tombstones go at the next rehash, which also reuses the
// table when it is mostly tombstones, so a map that fills and empties every
// frame allocates nothing once warm.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

namespace kiln {

template <class Value, class Key = uint32_t>
class KVMap {
  static_assert(std::is_unsigned_v<Key>, "KVMap keys are unsigned integers");

  enum : uint8_t { kEmpty = 0, kFull = 1, kDead = 2 };
  struct Slot {
    std::pair<Key, Value> item{};
    uint8_t state = kEmpty;
  };

  template <bool Const>
  class Iter {
    using SlotPtr = std::conditional_t<Const, const Slot*, Slot*>;

   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::pair<Key, Value>;
    using difference_type = std::ptrdiff_t;
    using reference = std::conditional_t<Const, const value_type&, value_type&>;
    using pointer = std::conditional_t<Const, const value_type*, value_type*>;

    Iter() = default;
    Iter(SlotPtr at, SlotPtr end) : at_(at), end_(end) { skip(); }
    template <bool C = Const, class = std::enable_if_t<C>>
    Iter(const Iter<false>& other) : at_(other.at_), end_(other.end_) {}  // NOLINT: iterator to const_iterator

    reference operator*() const { return at_->item; }
    pointer operator->() const { return &at_->item; }
    Iter& operator++() {
      ++at_;
      skip();
      return *this;
    }
    Iter operator++(int) {
      Iter before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const Iter& a, const Iter& b) { return a.at_ == b.at_; }
    friend bool operator!=(const Iter& a, const Iter& b) { return a.at_ != b.at_; }

   private:
    friend class KVMap;
    template <bool>
    friend class Iter;
    void skip() {
      while (at_ != end_ && at_->state != kFull) ++at_;
    }
    SlotPtr at_ = nullptr;
    SlotPtr end_ = nullptr;
  };

 public:
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;
  using value_type = std::pair<Key, Value>;

  // Replaces an entry with `key` if there is one; returns the entry.
  iterator insert(Key key, Value value) {
    if (slots_.empty() || (used_ + 1) * 4 > slots_.size() * 3) rehash();
    size_t dead = slots_.size();
    for (size_t i = slotOf(key);; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.state == kFull && slot.item.first == key) {
        slot.item.second = std::move(value);
        return at(i);
      }
      if (slot.state == kDead && dead == slots_.size()) dead = i;
      if (slot.state == kEmpty) {
        if (dead != slots_.size()) {
          i = dead;  // reuses a tombstone: the used count stays
        } else {
          ++used_;
        }
        slots_[i].item.first = key;
        slots_[i].item.second = std::move(value);
        slots_[i].state = kFull;
        ++count_;
        return at(i);
      }
    }
  }

  iterator find(Key key) {
    const size_t i = indexOf(key);
    return i == slots_.size() ? end() : at(i);
  }
  const_iterator find(Key key) const {
    const size_t i = indexOf(key);
    return i == slots_.size() ? end() : const_iterator(slots_.data() + i, slots_.data() + slots_.size());
  }
  bool contains(Key key) const { return indexOf(key) != slots_.size(); }

  // Returns the entry after `position` (entries are never moved by erase).
  iterator erase(const_iterator position) {
    Slot* slot = slots_.data() + (position.at_ - slots_.data());
    kill(*slot);
    return iterator(slot + 1, slots_.data() + slots_.size());
  }
  size_t erase(Key key) {
    const size_t i = indexOf(key);
    if (i == slots_.size()) return 0;
    kill(slots_[i]);
    return 1;
  }
  void clear() {
    if (used_ == 0) return;
    for (Slot& slot : slots_) {
      if (slot.state == kFull) slot.item.second = Value{};
      slot.state = kEmpty;
    }
    count_ = 0;
    used_ = 0;
  }
  void swap(KVMap& other) noexcept {
    slots_.swap(other.slots_);
    spare_.swap(other.spare_);
    std::swap(mask_, other.mask_);
    std::swap(count_, other.count_);
    std::swap(used_, other.used_);
  }

  iterator begin() { return iterator(slots_.data(), slots_.data() + slots_.size()); }
  iterator end() { return iterator(slots_.data() + slots_.size(), slots_.data() + slots_.size()); }
  const_iterator begin() const { return const_iterator(slots_.data(), slots_.data() + slots_.size()); }
  const_iterator end() const {
    return const_iterator(slots_.data() + slots_.size(), slots_.data() + slots_.size());
  }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  // Every live entry is found from its home slot and the counts agree.
  bool validate() const {
    size_t live = 0;
    size_t used = 0;
    for (size_t i = 0; i < slots_.size(); ++i) {
      if (slots_[i].state == kEmpty) continue;
      ++used;
      if (slots_[i].state != kFull) continue;
      ++live;
      if (indexOf(slots_[i].item.first) != i) return false;
    }
    return live == count_ && used == used_ && (slots_.empty() || used_ < slots_.size());
  }

 private:
  static constexpr size_t kMinSlots = 64;

  size_t slotOf(Key key) const {
    return static_cast<size_t>((static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> 32) & mask_;
  }
  size_t indexOf(Key key) const {
    if (count_ == 0) return slots_.size();
    for (size_t i = slotOf(key);; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.state == kEmpty) return slots_.size();
      if (slot.state == kFull && slot.item.first == key) return i;
    }
  }
  iterator at(size_t i) { return iterator(slots_.data() + i, slots_.data() + slots_.size()); }
  void kill(Slot& slot) {
    slot.item.second = Value{};  // what the value held goes now
    slot.state = kDead;
    --count_;
  }
  // Drops the tombstones; doubles the table only when live entries need it.
  void rehash() {
    size_t size = slots_.empty() ? kMinSlots : slots_.size();
    while ((count_ + 1) * 2 > size) size *= 2;
    std::vector<Slot>& old = spare_;  // kept: a same-size rehash allocates nothing once warm
    old.clear();
    if (size == slots_.size()) {
      for (Slot& slot : slots_) {
        if (slot.state == kFull) old.push_back(std::move(slot));
        slot = Slot{};
      }
    } else {
      old.swap(slots_);
      slots_.clear();
      slots_.resize(size);
    }
    mask_ = size - 1;
    count_ = 0;
    used_ = 0;
    for (Slot& slot : old) {
      if (slot.state != kFull) continue;
      size_t i = slotOf(slot.item.first);
      while (slots_[i].state != kEmpty) i = (i + 1) & mask_;
      slots_[i] = std::move(slot);
      ++count_;
      ++used_;
    }
    old.clear();
  }

  std::vector<Slot> slots_;
  std::vector<Slot> spare_;
  size_t mask_ = 0;
  size_t count_ = 0;  // live entries
  size_t used_ = 0;   // live entries and tombstones
};

}  // namespace kiln
