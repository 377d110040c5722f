#pragma once
// KVMap: a hash map keyed by an unsigned integer whose insert replaces an
// entry with the same key, so the newest value always wins (std's insert
// keeps the old one). The registries keep their delayed calls in it by
// listener id; the 3D entity keeps its animations by id.
#include <cstdint>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace kiln {

template <class Value, class Key = uint32_t>
class KVMap {
  static_assert(std::is_unsigned_v<Key>, "KVMap keys are unsigned integers");

 public:
  using Storage = std::unordered_map<Key, Value>;
  using iterator = typename Storage::iterator;
  using const_iterator = typename Storage::const_iterator;
  using value_type = typename Storage::value_type;

  // Removes an entry with `key` first; returns the new entry.
  iterator insert(Key key, Value value) {
    items_.erase(key);
    return items_.emplace(key, std::move(value)).first;
  }

  iterator find(Key key) { return items_.find(key); }
  const_iterator find(Key key) const { return items_.find(key); }
  bool contains(Key key) const { return items_.find(key) != items_.end(); }

  iterator erase(const_iterator position) { return items_.erase(position); }
  size_t erase(Key key) { return items_.erase(key); }
  void clear() { items_.clear(); }
  void swap(KVMap& other) noexcept { items_.swap(other.items_); }

  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }

 private:
  Storage items_;
};

}  // namespace kiln
