#pragma once
// KVMap: a hash map keyed by an unsigned integer whose insert replaces an
// entry with the same key, so the newest value always wins (std's insert
// keeps the old one). The registries keep their delayed calls in it by
// listener id; the 3D entity keeps its animations by id.
//
// Erased entries keep their nodes (up to kSpareNodes) for the next insert,
// so a map that fills and empties every frame allocates nothing once warm.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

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
    auto found = items_.find(key);
    if (found != items_.end()) {
      // Replace-on-insert: the old value goes, the node stays.
      found->second = std::move(value);
      return found;
    }
    if (spares_.empty()) return items_.emplace(key, std::move(value)).first;
    typename Storage::node_type node = std::move(spares_.back());
    spares_.pop_back();
    node.key() = key;
    node.mapped() = std::move(value);
    return items_.insert(std::move(node)).position;
  }

  iterator find(Key key) { return items_.find(key); }
  const_iterator find(Key key) const { return items_.find(key); }
  bool contains(Key key) const { return items_.find(key) != items_.end(); }

  iterator erase(const_iterator position) {
    auto next = std::next(position);
    keep(items_.extract(position));
    return toMutable(next);
  }
  size_t erase(Key key) {
    auto found = items_.find(key);
    if (found == items_.end()) return 0;
    keep(items_.extract(found));
    return 1;
  }
  void clear() {
    while (!items_.empty()) keep(items_.extract(items_.begin()));
  }
  void swap(KVMap& other) noexcept { items_.swap(other.items_); }

  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }

 private:
  static constexpr size_t kSpareNodes = 1024;

  void keep(typename Storage::node_type&& node) {
    if (spares_.size() < kSpareNodes) {
      node.mapped() = Value{};  // what the value held goes now, as erase would
      spares_.push_back(std::move(node));
    }
  }
  iterator toMutable(const_iterator it) {
    // unordered_map's erase idiom: a const_iterator names the same node.
    return it == items_.cend() ? items_.end() : items_.find(it->first);
  }

  Storage items_;
  std::vector<typename Storage::node_type> spares_;
};

}  // namespace kiln
