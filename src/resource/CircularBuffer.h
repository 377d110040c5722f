#pragma once
// CircularBuffer: the ring queue between threads. The capacity N is a power
// of two; the read and write indices count modulo 2N, so the ring is empty
// when they are equal and full when they differ by exactly N, and all N
// slots are usable.
//
// Two ways to use it, never mixed on one ring:
//   - lock-free, one producer thread and one consumer thread: tryPush and
//     tryPop. Each index is written by its own side only, after the slot,
//     with release ordering, and read by the other side with acquire
//     ordering. A full ring refuses the push (nothing is ever overwritten).
//   - under one lock held by both sides: push, which doubles the capacity
//     instead of refusing, so a queue of requests or jobs never loses one.
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kiln {

template <class T>
class CircularBuffer {
 public:
  explicit CircularBuffer(uint32_t capacity = 1024) : slots_(roundUp(capacity)) {}
  CircularBuffer(const CircularBuffer&) = delete;
  CircularBuffer& operator=(const CircularBuffer&) = delete;

  uint32_t capacity() const { return static_cast<uint32_t>(slots_.size()); }
  uint32_t size() const {
    return distance(read_.load(std::memory_order_acquire), write_.load(std::memory_order_acquire));
  }
  bool empty() const { return size() == 0; }
  bool full() const { return size() == capacity(); }

  // Producer side. False (and nothing stored) when the ring is full.
  bool tryPush(T value) {
    const uint32_t w = write_.load(std::memory_order_relaxed);
    const uint32_t r = read_.load(std::memory_order_acquire);
    if (distance(r, w) == capacity()) return false;
    slots_[w & (capacity() - 1)] = std::move(value);
    write_.store(advance(w), std::memory_order_release);
    return true;
  }

  // Consumer side. False when the ring is empty.
  bool tryPop(T& out) {
    const uint32_t r = read_.load(std::memory_order_relaxed);
    const uint32_t w = write_.load(std::memory_order_acquire);
    if (r == w) return false;
    T& slot = slots_[r & (capacity() - 1)];
    out = std::move(slot);
    slot = T();
    read_.store(advance(r), std::memory_order_release);
    return true;
  }

  // The oldest entry, without taking it (consumer side); null when empty.
  const T* front() const {
    const uint32_t r = read_.load(std::memory_order_relaxed);
    if (r == write_.load(std::memory_order_acquire)) return nullptr;
    return &slots_[r & (capacity() - 1)];
  }
  // The newest entry (exclusive use only); null when empty.
  T* back() {
    const uint32_t w = write_.load(std::memory_order_relaxed);
    if (read_.load(std::memory_order_relaxed) == w) return nullptr;
    return &slots_[(w - 1) & (capacity() - 1)];
  }

  // Exclusive use only (both sides under one lock): grows when full.
  void push(T value) {
    if (full()) grow();
    const bool stored = tryPush(std::move(value));
    (void)stored;  // cannot fail after grow()
  }

  // Drops every entry (exclusive use only).
  void clear() {
    T discard;
    while (tryPop(discard)) {
    }
  }

  // "" when the invariants hold, else what is wrong.
  std::string validate() const {
    const uint32_t n = capacity();
    if (n == 0 || (n & (n - 1)) != 0) return "capacity is not a power of two";
    const uint32_t r = read_.load(std::memory_order_acquire);
    const uint32_t w = write_.load(std::memory_order_acquire);
    if (r >= 2ull * n || w >= 2ull * n) return "index outside 0..2N-1";
    if (distance(r, w) > n) return "more entries than slots";
    return {};
  }

 private:
  static uint32_t roundUp(uint32_t n) {
    uint32_t c = 1;
    while (c < n && c < (1u << 30)) c <<= 1;  // at most 2^30 slots to start
    return c;
  }
  // Entries between the indices, both taken modulo 2N.
  uint32_t distance(uint32_t r, uint32_t w) const {
    const uint64_t twice = 2ull * capacity();
    return static_cast<uint32_t>((w + twice - r) % twice);
  }
  uint32_t advance(uint32_t index) const { return static_cast<uint32_t>((index + 1ull) % (2ull * capacity())); }

  void grow() {
    const uint32_t n = capacity();
    std::vector<T> bigger(static_cast<size_t>(n) * 2);
    uint32_t count = 0;
    T value;
    while (tryPop(value)) bigger[count++] = std::move(value);
    slots_.swap(bigger);
    read_.store(0, std::memory_order_relaxed);
    write_.store(count, std::memory_order_relaxed);
  }

  std::vector<T> slots_;
  std::atomic<uint32_t> read_{0};
  std::atomic<uint32_t> write_{0};
};

}  // namespace kiln
