#pragma once
// A fixed-capacity byte block, allocated once per worker and reused for every
// connection. Moving bytes between threads swaps blocks whenever the
// destination is empty, so copies happen only when data piles up.
#include <cstdint>
#include <memory>

namespace kiln {

class NetBuffer {
 public:
  static constexpr uint32_t kReceiveCapacity = 262144;
  static constexpr uint32_t kSendCapacity = 65536;

  explicit NetBuffer(uint32_t capacity);
  NetBuffer(const NetBuffer&) = delete;
  NetBuffer& operator=(const NetBuffer&) = delete;

  char* data() { return bytes_.get(); }
  const char* data() const { return bytes_.get(); }
  char* end() { return bytes_.get() + size_; }
  uint32_t size() const { return size_; }
  uint32_t capacity() const { return capacity_; }
  uint32_t freeSpace() const { return capacity_ - size_; }
  bool empty() const { return size_ == 0; }
  bool full() const { return size_ == capacity_; }

  void clear() { size_ = 0; }
  // Extends the filled length after bytes were written at end().
  void grow(uint32_t n) { size_ += n; }
  // False (nothing copied) when the bytes do not fit.
  bool append(const void* bytes, uint32_t n);
  // Drops the first n bytes and moves the rest to the start.
  void consumeFront(uint32_t n);
  // Moves all of `from` to the end of this buffer (swapping blocks when this
  // one is empty); false and nothing moved when it does not fit.
  bool takeAll(NetBuffer& from);
  void swap(NetBuffer& other);

  // Size within capacity.
  bool validate() const { return bytes_ && size_ <= capacity_; }

 private:
  std::unique_ptr<char[]> bytes_;
  uint32_t capacity_;
  uint32_t size_ = 0;
};

}  // namespace kiln
