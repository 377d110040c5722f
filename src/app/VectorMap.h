#pragma once
// VectorMap: a small ordered map kept as one sorted, contiguous array of
// (key, value) pairs. Lookups are a bisection; inserts and erases shift the
// tail. It suits the maps of this system that hold up to a few thousand
// entries and are read far more often than changed (the timer indexes, task
// and segment indexes, emitter lists by name).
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
  std::pair<iterator, bool> insert(const value_type& pair) {
    return {items_.insert(lower_bound(pair.first), pair), true};
  }
  std::pair<iterator, bool> insert(value_type&& pair) {
    const size_t at = lowerIndex(pair.first);
    return {items_.insert(items_.begin() + at, std::move(pair)), true};
  }

  // Removes the first pair with an equal key; returns how many were removed (0 or 1).
  size_type erase(const Key& key) {
    iterator it = find(key);
    if (it == items_.end()) return 0;
    items_.erase(it);
    return 1;
  }
  iterator erase(const_iterator position) { return items_.erase(position); }
  iterator erase(const_iterator first, const_iterator last) { return items_.erase(first, last); }

  // Removes every pair; the capacity stays.
  void clear() { items_.clear(); }
  void reserve(size_type n) { items_.reserve(n); }

  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  size_type size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  size_type capacity() const { return items_.capacity(); }
  value_type& operator[](size_type index) { return items_[index]; }
  const value_type& operator[](size_type index) const { return items_[index]; }

  // The keys are in ascending order (no pair's key is less than its predecessor's).
  bool validate() const {
    for (size_t i = 1; i < items_.size(); ++i)
      if (compare_(items_[i].first, items_[i - 1].first)) return false;
    return true;
  }

 private:
  // Bisection by halving a count: when the middle pair's key is less than
  // `key` the search moves past the middle pair.
  size_t lowerIndex(const Key& key) const {
    size_t first = 0;
    size_t count = items_.size();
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

  Storage items_;
  [[no_unique_address]] Compare compare_{};
};

}  // namespace kiln
