#pragma once
// VectorMap: a small ordered map kept as one sorted, contiguous array of
// (key, value) pairs. Lookups are a bisection; inserts and erases shift the
// tail. It suits the maps of this system that hold up to a few thousand
// entries and are read far more often than changed (the timer indexes, task
// and segment indexes, emitter lists by name).
//
// Erasing a prefix (the due entries of a schedule) only advances a head
// offset; the dead front is compacted once it holds half of the array, and an
// insert in front of every key reuses a dead slot. So a schedule consumed
// from the front costs no shifting per erase. Dead slots keep their old values
// until compaction, which suits the plain keys and pointers stored here.
//
// Duplicate keys are allowed. An inserted pair goes in front of every pair
// with an equal key, so among equal keys the most recently inserted comes
// first; callers that want unique keys call find() before insert().
//
// Header-only; the key ordering is a strict weak order (less-than by default).
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace kiln {

template <class Key, class Value, class Compare = std::less<Key>>
class VectorMap {
 public:
  using key_type = Key;
  using mapped_type = Value;
  using value_type = std::pair<Key, Value>;
  using Storage = std::vector<value_type>;
  using iterator = typename Storage::iterator;
  using const_iterator = typename Storage::const_iterator;
  using size_type = size_t;

  VectorMap() = default;
  explicit VectorMap(const Compare& compare) : compare_(compare) {}

  // First pair whose key is not less than `key` (end() when none).
  iterator lower_bound(const Key& key) { return items_.begin() + lowerIndex(key); }
  const_iterator lower_bound(const Key& key) const { return items_.begin() + lowerIndex(key); }

  // The first pair with a key equal to `key` (the newest of equal keys), or end().
  iterator find(const Key& key) {
    iterator it = lower_bound(key);
    return (it != items_.end() && !compare_(key, it->first)) ? it : items_.end();
  }
  const_iterator find(const Key& key) const {
    const_iterator it = lower_bound(key);
    return (it != items_.end() && !compare_(key, it->first)) ? it : items_.end();
  }

  bool contains(const Key& key) const { return find(key) != items_.end(); }

  // Inserts in front of every equal key; never fails.
  std::pair<iterator, bool> insert(const value_type& pair) { return insert(value_type(pair)); }
  std::pair<iterator, bool> insert(value_type&& pair) {
    const size_t at = lowerIndex(pair.first);
    if (at == head_ && head_ > 0) {
      items_[--head_] = std::move(pair);
      return {items_.begin() + head_, true};
    }
    return {items_.insert(items_.begin() + at, std::move(pair)), true};
  }

  // Removes the first pair with an equal key; returns how many were removed (0 or 1).
  size_type erase(const Key& key) {
    iterator it = find(key);
    if (it == items_.end()) return 0;
    erase(it);
    return 1;
  }
  iterator erase(const_iterator position) { return erase(position, position + 1); }
  iterator erase(const_iterator first, const_iterator last) {
    const size_t from = static_cast<size_t>(first - items_.cbegin());
    if (from != head_ || first == last) return items_.erase(first, last);
    head_ += static_cast<size_t>(last - first);
    if (head_ == items_.size()) {
      items_.clear();
      head_ = 0;
    } else if (head_ >= kCompactAt && head_ * 2 >= items_.size()) {
      items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
    return items_.begin() + head_;
  }

  // Removes every pair; the capacity stays.
  void clear() {
    items_.clear();
    head_ = 0;
  }
  void reserve(size_type n) { items_.reserve(head_ + n); }

  iterator begin() { return items_.begin() + head_; }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin() + head_; }
  const_iterator end() const { return items_.end(); }
  size_type size() const { return items_.size() - head_; }
  bool empty() const { return items_.size() == head_; }
  size_type capacity() const { return items_.capacity(); }
  value_type& operator[](size_type index) { return items_[head_ + index]; }
  const value_type& operator[](size_type index) const { return items_[head_ + index]; }

  // The keys are in ascending order (no pair's key is less than its
  // predecessor's) and the head lies inside the array.
  bool validate() const {
    if (head_ > items_.size()) return false;
    for (size_t i = head_ + 1; i < items_.size(); ++i)
      if (compare_(items_[i].first, items_[i - 1].first)) return false;
    return true;
  }

 private:
  // Bisection by halving a count: when the middle pair's key is less than
  // `key` the search moves past the middle pair.
  size_t lowerIndex(const Key& key) const {
    size_t first = head_;
    size_t count = items_.size() - head_;
    while (count > 0) {
      const size_t half = count / 2;
      const size_t middle = first + half;
      if (compare_(items_[middle].first, key)) {
        first = middle + 1;
        count -= half + 1;
      } else {
        count = half;
      }
    }
    return first;
  }

  // Below this many dead slots the front is never compacted (small maps
  // would otherwise move their whole array at every other erase).
  static constexpr size_t kCompactAt = 16;

  Storage items_;
  size_t head_ = 0;  // items_[0, head_) are erased pairs not yet compacted away
  [[no_unique_address]] Compare compare_{};
};

}  // namespace kiln
