/*
 * Replaces the buffer with a copy; null or zero-sized input empties it.
 */
#include "engine/core/Data.h"

#include <cstring>

namespace kiln {

void Data::copy(const void* bytes, size_t size) {
  if (!bytes || size == 0) {
    bytes_.clear();
    return;
  }
  bytes_.resize(size);
  std::memcpy(bytes_.data(), bytes, size);
}

}  // namespace kiln
