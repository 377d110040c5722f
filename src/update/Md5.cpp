#include "update/Md5.h"

#include <openssl/evp.h>

namespace kiln {
namespace {
std::string toHex(const std::array<uint8_t, 16>& d, const char* digits) {
  std::string out(32, '0');
  for (size_t i = 0; i < 16; ++i) {
    out[2 * i] = digits[d[i] >> 4];
    out[2 * i + 1] = digits[d[i] & 15];
  }
  return out;
}
}  // namespace

std::array<uint8_t, 16> md5Digest(const void* bytes, size_t size) {
  std::array<uint8_t, 16> digest{};
  unsigned int length = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx && EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) == 1 &&
      EVP_DigestUpdate(ctx, bytes, size) == 1) {
    EVP_DigestFinal_ex(ctx, digest.data(), &length);
  }
  EVP_MD_CTX_free(ctx);
  return digest;
}

std::string md5HexUpper(const void* bytes, size_t size) {
  return toHex(md5Digest(bytes, size), "0123456789ABCDEF");
}

std::string md5HexLower(const void* bytes, size_t size) {
  return toHex(md5Digest(bytes, size), "0123456789abcdef");
}

}  // namespace kiln
