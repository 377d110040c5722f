#pragma once
// StackStringT<char, N>: a NUL-terminated text with an inline buffer of N
// bytes and a heap fallback, for the short names this system handles in
// bulk (resource names, property, shader and keyword names, script paths)
// without touching the heap. N = 64, 256 and 1024 are the sizes in use.
//
// A text of up to N - 1 characters lives inline; a longer one moves to a
// heap block of length + 1 bytes. The storage never shrinks: a heap block
// that is large enough stays in use for later, shorter texts. Equality is
// byte-wise up to the first NUL; as a hash-map key it hashes with
// hashString(text, 0), like every other key of the system.
//
// Every assignment and append is safe when its source lies inside the
// string itself (the new storage is filled before the old one is freed).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <ostream>
#include <string_view>
#include <type_traits>

#include "app/StringHash.h"

namespace kiln {

template <class CharT, uint32_t N>
class StackStringT {
  static_assert(std::is_same_v<CharT, char>, "StackStringT holds char texts");
  static_assert(N >= 2, "the inline buffer needs room for a character and the NUL");

 public:
  static constexpr uint32_t kInlineCapacity = N - 1;

  StackStringT() { setInlineEmpty(); }
  StackStringT(const char* text) {  // NOLINT: converts like a C text
    setInlineEmpty();
    if (text && *text) _Assign(text, checkedLength(std::strlen(text)));
  }
  StackStringT(const char* text, size_t count) {
    setInlineEmpty();
    if (text && count) _Assign(text, checkedLength(count));
  }
  explicit StackStringT(std::string_view text) : StackStringT(text.data(), text.size()) {}
  StackStringT(const StackStringT& other) {
    setInlineEmpty();
    if (other.length_) _Assign(other.data_, other.length_);
  }
  StackStringT(StackStringT&& other) noexcept {
    setInlineEmpty();
    takeFrom(other);
  }
  ~StackStringT() { freeHeap(); }

  StackStringT& operator=(const StackStringT& other) {
    _Assign(other.data_, other.length_);  // safe for self-assignment
    return *this;
  }
  StackStringT& operator=(StackStringT&& other) noexcept {
    if (this != &other) {
      freeHeap();
      setInlineEmpty();
      takeFrom(other);
    }
    return *this;
  }
  StackStringT& operator=(const char* text) {
    assign(text);
    return *this;
  }

  // Null makes the text empty and frees a heap block; otherwise copies the C text.
  void assign(const char* text) {
    if (!text) {
      clearStorage();
      return;
    }
    _Assign(text, checkedLength(std::strlen(text)));
  }
  // Copies [begin, end) up to its first NUL; a null begin makes the text empty.
  void assign(const char* begin, const char* end) {
    if (!begin) {
      clearStorage();
      return;
    }
    const size_t span = end > begin ? static_cast<size_t>(end - begin) : 0;
    _Assign(begin, checkedLength(strnlen(begin, span)));
  }

  // Replaces the text by `count` bytes of `text`. Storage is replaced only
  // when `count` exceeds the capacity.
  void _Assign(const char* text, uint32_t count) {
    if (count > capacity_) {
      char* block = allocateBlock(count);
      std::memcpy(block, text, count);
      freeHeap();
      data_ = block;
      capacity_ = count;
    } else if (count) {
      std::memmove(data_, text, count);
    }
    length_ = count;
    data_[count] = '\0';
  }

  // Appends a C text; a null or empty one changes nothing. A text that no
  // longer fits moves to a block of max(2 x old length, new length, 8)
  // characters plus the NUL.
  StackStringT& operator+=(const char* text) {
    if (text && *text) append(text, std::strlen(text));
    return *this;
  }
  StackStringT& operator+=(const StackStringT& other) { return append(other.data_, other.length_); }
  StackStringT& operator+=(char c) { return append(&c, 1); }

  StackStringT& append(const char* text, size_t count) {
    if (!text || count == 0) return *this;
    const uint32_t newLength = checkedLength(static_cast<size_t>(length_) + count);
    if (newLength <= capacity_) {
      std::memmove(data_ + length_, text, count);
    } else {
      uint32_t newCapacity = length_ > UINT32_MAX / 2 ? UINT32_MAX - 1 : 2 * length_;
      if (newCapacity < newLength) newCapacity = newLength;
      if (newCapacity < 8) newCapacity = 8;
      char* block = allocateBlock(newCapacity);
      std::memcpy(block, data_, length_);
      std::memcpy(block + length_, text, count);
      freeHeap();
      data_ = block;
      capacity_ = newCapacity;
    }
    length_ = newLength;
    data_[length_] = '\0';
    return *this;
  }

  // Empties the text and returns to the inline buffer.
  void clear() { clearStorage(); }

  const char* c_str() const { return data_; }
  const char* data() const { return data_; }
  char* data() { return data_; }  // the bytes [0, length) may be changed in place
  uint32_t length() const { return length_; }
  uint32_t size() const { return length_; }
  uint32_t capacity() const { return capacity_; }
  bool empty() const { return length_ == 0; }
  bool isInline() const { return data_ == inline_; }
  char operator[](uint32_t index) const { return data_[index]; }
  char& operator[](uint32_t index) { return data_[index]; }
  std::string_view view() const { return {data_, length_}; }

  bool operator==(const StackStringT& other) const { return std::strcmp(data_, other.data_) == 0; }
  bool operator==(const char* text) const { return std::strcmp(data_, text ? text : "") == 0; }
  bool operator==(std::string_view text) const { return std::string_view(data_) == text; }
  bool operator<(const StackStringT& other) const { return std::strcmp(data_, other.data_) < 0; }

  uint32_t hash() const { return hashString(data_, 0); }

  // The storage invariants; for tests.
  bool validate() const {
    if (length_ > capacity_ || data_[length_] != '\0') return false;
    if (isInline()) return capacity_ == kInlineCapacity;
    return capacity_ >= N;  // a heap block only ever holds more than the inline buffer
  }

 private:
  void setInlineEmpty() {
    data_ = inline_;
    length_ = 0;
    capacity_ = kInlineCapacity;
    inline_[0] = '\0';
  }
  void freeHeap() {
    if (data_ != inline_) std::free(data_);
  }
  void clearStorage() {
    freeHeap();
    setInlineEmpty();
  }
  // other is left empty and inline.
  void takeFrom(StackStringT& other) {
    if (other.isInline()) {
      std::memcpy(inline_, other.inline_, other.length_ + 1);
      length_ = other.length_;
    } else {
      data_ = other.data_;
      length_ = other.length_;
      capacity_ = other.capacity_;
    }
    other.setInlineEmpty();
  }
  static char* allocateBlock(uint32_t characters) {
    void* block = std::malloc(static_cast<size_t>(characters) + 1);
    if (!block) throw std::bad_alloc();
    return static_cast<char*>(block);
  }
  // The length field is 32-bit; longer texts cannot be stored.
  static uint32_t checkedLength(size_t length) {
    if (length >= UINT32_MAX) throw std::bad_alloc();
    return static_cast<uint32_t>(length);
  }

  uint32_t length_;
  uint32_t capacity_;  // N - 1 while inline, otherwise the heap block's size less one
  char* data_;
  char inline_[N];
};

template <class CharT, uint32_t N>
std::ostream& operator<<(std::ostream& out, const StackStringT<CharT, N>& s) {
  return out << s.c_str();
}

using StackString64 = StackStringT<char, 64>;
using StackString256 = StackStringT<char, 256>;
using StackString1024 = StackStringT<char, 1024>;

}  // namespace kiln

namespace std {
template <class CharT, uint32_t N>
struct hash<kiln::StackStringT<CharT, N>> {
  size_t operator()(const kiln::StackStringT<CharT, N>& s) const noexcept { return s.hash(); }
};
}  // namespace std
