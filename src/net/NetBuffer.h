#pragma once
// A fixed-capacity byte block, allocated once per worker and reused for every
// connection. Moving bytes between threads swaps blocks whenever the
// destination is empty, so copies happen only when data piles up.
//
// Consuming from the front only advances a read offset; the unread bytes move
// back to the start of the block only when a write needs the room, so a
// receive buffer drained 50 packets at a time is not shifted after each slice.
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

  char* data() { return bytes_.get() + head_; }
  const char* data() const { return bytes_.get() + head_; }
  uint32_t size() const { return size_; }
  uint32_t capacity() const { return capacity_; }
  // Room for appends, counting the consumed front that a write reclaims.
  uint32_t freeSpace() const { return capacity_ - size_; }
  bool empty() const { return size_ == 0; }
  bool full() const { return size_ == capacity_; }

  void clear() { size_ = head_ = 0; }
  // Where a reader (recv) may write, and how much: the whole free space once
  // the consumed front is reclaimed, which happens only when the room left
  // at the tail has fallen below a quarter of the block.
  char* prepareTail(uint32_t& room);
  // Extends the filled length after bytes were written at the tail.
  void grow(uint32_t n) { size_ += n; }
  // False (nothing copied) when the bytes do not fit.
  bool append(const void* bytes, uint32_t n);
  // Drops the first n bytes (the read offset moves; nothing is copied).
  void consumeFront(uint32_t n);
  // Moves all of `from` to the end of this buffer (swapping blocks when this
  // one is empty); false and nothing moved when it does not fit.
  bool takeAll(NetBuffer& from);
  void swap(NetBuffer& other);

  // Offset and size within capacity.
  bool validate() const { return bytes_ && size_ <= capacity_ && head_ <= capacity_ - size_; }

 private:
  uint32_t tailRoom() const { return capacity_ - head_ - size_; }
  void compact();

  std::unique_ptr<char[]> bytes_;
  uint32_t capacity_;
  uint32_t size_ = 0;
  uint32_t head_ = 0;  // consumed bytes at the front of the block
};

}  // namespace kiln
