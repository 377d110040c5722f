#pragma once
// MD5 digests (OpenSSL's EVP interface).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kiln {

std::array<uint8_t, 16> md5Digest(const void* bytes, size_t size);
// 32 hexadecimal digits.
std::string md5HexUpper(const void* bytes, size_t size);
std::string md5HexLower(const void* bytes, size_t size);

}  // namespace kiln
