/*
 * Implements owned and borrowed byte storage with a cursor that parses little-endian values. The
 * storage methods keep data_, size_, capacity_ and notOwned_ in step, so that free() is called on
 * owned memory alone. The numeric cursor reads all go through read(), which does their range check
 * and moves the cursor, while the peeks check with contains() and leave it alone. readPos_ never
 * passes size_, and the remaining-byte arithmetic relies on that.
 */
#include "resource/ByteBuffer.h"

#include <cstdlib>
#include <utility>

namespace kiln {

ByteBuffer::ByteBuffer(const ByteBuffer& other) { *this = other; }

ByteBuffer& ByteBuffer::operator=(const ByteBuffer& other) {
  if (this == &other) return *this;
  clear();
  growToPowerOfTwo_ = other.growToPowerOfTwo_;
  if (other.notOwned_) {
    borrow(other.data_, other.size_);
  } else if (other.size_ > 0) {
    assign(other.data_, other.size_);
  }
  // If the copy above failed, size_ is 0 and a cursor kept from the source would lie past the end.
  readPos_ = other.readPos_ <= size_ ? other.readPos_ : 0;
  return *this;
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept { *this = std::move(other); }

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this == &other) return *this;
  clear();
  readPos_ = std::exchange(other.readPos_, 0);
  size_ = std::exchange(other.size_, 0);
  capacity_ = std::exchange(other.capacity_, 0);
  data_ = std::exchange(other.data_, nullptr);
  growToPowerOfTwo_ = other.growToPowerOfTwo_;
  notOwned_ = std::exchange(other.notOwned_, false);
  return *this;
}

void ByteBuffer::clear() {
  if (!notOwned_) std::free(data_);
  data_ = nullptr;
  readPos_ = size_ = capacity_ = 0;
  notOwned_ = false;
}

void ByteBuffer::borrow(const void* data, uint32_t size) {
  clear();
  if (!data || size == 0) return;
  data_ = static_cast<uint8_t*>(const_cast<void*>(data));
  size_ = capacity_ = size;
  notOwned_ = true;
}

// Makes room for capacity bytes in owned memory and leaves size_ as it is. A borrowed buffer
// reallocates even when it is large enough, which is how append() comes to own its bytes. On
// failure nothing has changed.
bool ByteBuffer::reserve(uint64_t capacity) {
  if (capacity > UINT32_MAX) return false;
  if (capacity <= capacity_ && !notOwned_) return true;
  uint64_t target = capacity;
  if (growToPowerOfTwo_) {
    target = 1;
    while (target < capacity) target <<= 1;
    // Doubling gives 8 for a request of 5, but a request above 2^31 reaches 2^32, which capacity_
    // cannot hold, so it is cut to the largest 32-bit value.
    if (target > UINT32_MAX) target = UINT32_MAX;
  }
  auto* fresh = static_cast<uint8_t*>(std::malloc(target ? target : 1));
  if (!fresh) return false;
  if (size_ > 0) std::memcpy(fresh, data_, size_);
  if (!notOwned_) std::free(data_);
  data_ = fresh;
  capacity_ = static_cast<uint32_t>(target);
  notOwned_ = false;
  return true;
}

bool ByteBuffer::assign(const void* data, uint64_t size) {
  clear();
  if (size == 0) return true;
  if (!data || !reserve(size)) return false;
  std::memcpy(data_, data, size);
  size_ = static_cast<uint32_t>(size);
  return true;
}

bool ByteBuffer::append(const void* data, uint64_t size) {
  if (size == 0) return true;
  if (!data || !reserve(uint64_t{size_} + size)) return false;
  std::memcpy(data_ + size_, data, size);
  size_ += static_cast<uint32_t>(size);
  return true;
}

bool ByteBuffer::align() {
  if (!data_) return true;
  auto* fresh = static_cast<uint8_t*>(std::malloc(size_ ? size_ : 1));
  if (!fresh) return false;
  std::memcpy(fresh, data_, size_);
  if (!notOwned_) std::free(data_);
  data_ = fresh;
  // The copy holds exactly size_ bytes, so spare capacity is gone and the next append of data
  // allocates again.
  capacity_ = size_;
  notOwned_ = false;
  return true;
}

bool ByteBuffer::seek(uint64_t position) {
  if (position > size_) return false;
  readPos_ = static_cast<uint32_t>(position);
  return true;
}

bool ByteBuffer::read(void* dst, uint64_t n) {
  // The subtraction cannot wrap because readPos_ is at most size_: with 10 bytes and the cursor at
  // 8, n = 2 passes and n = 3 fails.
  if (n > uint64_t{size_} - readPos_) return false;
  if (n > 0) std::memcpy(dst, data_ + readPos_, n);
  readPos_ += static_cast<uint32_t>(n);
  return true;
}

bool ByteBuffer::readU16(uint16_t& v) {
  uint8_t b[2];
  if (!read(b, 2)) return false;
  v = loadLE16(b);
  return true;
}

bool ByteBuffer::readI16(int16_t& v) {
  uint16_t u;
  if (!readU16(u)) return false;
  v = static_cast<int16_t>(u);
  return true;
}

bool ByteBuffer::readU32(uint32_t& v) {
  uint8_t b[4];
  if (!read(b, 4)) return false;
  v = loadLE32(b);
  return true;
}

bool ByteBuffer::readI32(int32_t& v) {
  uint32_t u;
  if (!readU32(u)) return false;
  v = static_cast<int32_t>(u);
  return true;
}

bool ByteBuffer::readF32(float& v) {
  uint32_t u;
  if (!readU32(u)) return false;
  std::memcpy(&v, &u, 4);
  return true;
}

bool ByteBuffer::readFixedString(std::string& out, uint32_t fieldSize) {
  if (!contains(readPos_, fieldSize)) return false;
  const char* p = reinterpret_cast<const char*>(data_ + readPos_);
  out.assign(p, strnlen(p, fieldSize));
  // The cursor passes the whole field, not just the text: an 8-byte field holding "ab" yields two
  // characters and moves it by 8.
  readPos_ += fieldSize;
  return true;
}

bool ByteBuffer::peekU8(uint64_t offset, uint8_t& v) const {
  if (!contains(offset, 1)) return false;
  v = data_[offset];
  return true;
}

bool ByteBuffer::peekU16(uint64_t offset, uint16_t& v) const {
  if (!contains(offset, 2)) return false;
  v = loadLE16(data_ + offset);
  return true;
}

bool ByteBuffer::peekU32(uint64_t offset, uint32_t& v) const {
  if (!contains(offset, 4)) return false;
  v = loadLE32(data_ + offset);
  return true;
}

}  // namespace kiln
