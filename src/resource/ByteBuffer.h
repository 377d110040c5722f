#pragma once
// A block of bytes with a little-endian read cursor: the one way binary
// resource files (packed sprites, meshes, skeletons) are parsed. Every read
// checks what remains and fails without moving the cursor or touching the
// target; a parser stops at its first failed read. Ranges are checked in
// 64 bits so that offsets and lengths taken from a file cannot wrap.
//
// The bytes are either owned (freed with the buffer) or borrowed (the owner
// keeps them alive); align() turns a borrowed buffer into an owned copy.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace kiln {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  // Borrows `size` bytes at `data` (not owned).
  ByteBuffer(const void* data, uint32_t size) { borrow(data, size); }
  // Duplicates owned bytes; shares borrowed ones.
  ByteBuffer(const ByteBuffer& other);
  ByteBuffer& operator=(const ByteBuffer& other);
  ByteBuffer(ByteBuffer&& other) noexcept;
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;
  ~ByteBuffer() { clear(); }

  // Replaces the contents by a borrow of `size` bytes.
  void borrow(const void* data, uint32_t size);
  // Replaces the contents by an owned copy of `size` bytes.
  bool assign(const void* data, uint64_t size);
  // Appends bytes (owned buffers only; a borrowed one becomes owned first).
  bool append(const void* data, uint64_t size);
  // Frees owned bytes and empties the buffer.
  void clear();
  // Replaces the data by a freshly allocated copy, which this buffer owns.
  bool align();

  // Capacity grows to powers of two on append (when set) instead of to the
  // exact size.
  void setGrowToPowerOfTwo(bool grow) { growToPowerOfTwo_ = grow; }

  const uint8_t* data() const { return data_; }
  uint8_t* mutableData() { return notOwned_ ? nullptr : data_; }
  uint32_t size() const { return size_; }
  uint32_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  bool isOwned() const { return !notOwned_; }
  std::string_view view() const { return {reinterpret_cast<const char*>(data_), size_}; }

  // Cursor.
  uint32_t position() const { return readPos_; }
  uint32_t remaining() const { return size_ - readPos_; }
  // Moves the cursor; false (and no move) past the end.
  bool seek(uint64_t position);
  bool skip(uint64_t count) { return seek(uint64_t{readPos_} + count); }
  // True when [offset, offset + length) lies inside the data.
  bool contains(uint64_t offset, uint64_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }

  // Copies n bytes at the cursor and advances it; false, with dst and the
  // cursor unchanged, when fewer than n bytes remain.
  bool read(void* dst, uint64_t n);
  bool readU8(uint8_t& v) { return read(&v, 1); }
  bool readU16(uint16_t& v);
  bool readI16(int16_t& v);
  bool readU32(uint32_t& v);
  bool readI32(int32_t& v);
  bool readF32(float& v);
  // A fixed-size text field: the characters up to the first zero byte, or
  // the whole field when it has none.
  bool readFixedString(std::string& out, uint32_t fieldSize);

  // Little-endian reads at an absolute offset, cursor untouched.
  bool peekU8(uint64_t offset, uint8_t& v) const;
  bool peekU16(uint64_t offset, uint16_t& v) const;
  bool peekU32(uint64_t offset, uint32_t& v) const;

 private:
  bool reserve(uint64_t capacity);

  uint32_t readPos_ = 0;
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;
  uint8_t* data_ = nullptr;
  bool growToPowerOfTwo_ = false;
  bool notOwned_ = false;
};

// Little-endian helpers for code that has already checked its range.
inline uint16_t loadLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t loadLE32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

}  // namespace kiln
