/*
 * Wraps a byte vector that can be filled by copying or by moving, and read as a pointer, a view or
 * the vector itself. Pointers and views refer to the live storage, so a change of size can
 * invalidate them.
 */
#pragma once
// An owned block of bytes (the engine's byte-buffer object). Scripts see it as
// the class "Data".
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kiln {

class Data {
 public:
  Data() = default;
  Data(const void* bytes, size_t size) { copy(bytes, size); }
  explicit Data(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

  // Gives null for an empty buffer, whatever the vector's own data() would return.
  const uint8_t* getBytes() const { return bytes_.empty() ? nullptr : bytes_.data(); }
  uint8_t* getBytes() { return bytes_.empty() ? nullptr : bytes_.data(); }
  size_t getSize() const { return bytes_.size(); }
  bool isNull() const { return bytes_.empty(); }

  void copy(const void* bytes, size_t size);
  void fastSet(std::vector<uint8_t>&& bytes) { bytes_ = std::move(bytes); }
  // Also asks the vector to give its memory back, which clearing alone doesn't do.
  void clear() { bytes_.clear(); bytes_.shrink_to_fit(); }
  std::vector<uint8_t>& vector() { return bytes_; }
  const std::vector<uint8_t>& vector() const { return bytes_; }
  std::string_view view() const {
    return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
  }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace kiln
