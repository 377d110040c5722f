/*
 * Keeps unread bytes as one contiguous run, size_ long from head_, inside a fixed block. Appends
 * go behind the run and consuming moves its start, so pointers from data() or prepareTail hold
 * only until the next call that changes the buffer.
 */
#include "net/NetBuffer.h"

#include <cstring>
#include <utility>

namespace kiln {

NetBuffer::NetBuffer(uint32_t capacity) : bytes_(new char[capacity]), capacity_(capacity) {}

void NetBuffer::compact() {
  if (head_ == 0) return;
  // The old and new ranges can overlap, which memcpy does not allow.
  if (size_) std::memmove(bytes_.get(), bytes_.get() + head_, size_);
  head_ = 0;
}

char* NetBuffer::prepareTail(uint32_t& room) {
  // With a 65536-byte block, the bytes move only when fewer than 16384 are free at the tail.
  if (tailRoom() < capacity_ / 4) compact();
  room = tailRoom();
  return bytes_.get() + head_ + size_;
}

bool NetBuffer::append(const void* bytes, uint32_t n) {
  if (n > freeSpace()) return false;
  // After compacting, the tail room equals freeSpace(), so the check above guarantees the copy
  // fits.
  if (n > tailRoom()) compact();
  if (n) std::memcpy(bytes_.get() + head_ + size_, bytes, n);
  size_ += n;
  return true;
}

void NetBuffer::consumeFront(uint32_t n) {
  if (n >= size_) {
    // Resetting the offset of a drained block regains its whole room without a memmove.
    size_ = head_ = 0;
    return;
  }
  head_ += n;
  size_ -= n;
}

bool NetBuffer::takeAll(NetBuffer& from) {
  if (from.empty()) return true;
  // Equal capacities are required so that each owner keeps a block of its own size after the swap.
  if (empty() && from.size_ <= capacity_ && from.capacity_ == capacity_) {
    swap(from);
    return true;
  }
  if (!append(from.data(), from.size_)) return false;
  from.clear();
  return true;
}

void NetBuffer::swap(NetBuffer& other) {
  std::swap(bytes_, other.bytes_);
  std::swap(capacity_, other.capacity_);
  std::swap(size_, other.size_);
  std::swap(head_, other.head_);
}

}  // namespace kiln
