/*
 * Wraps OpenSSL's EVP digest calls in an init, update, final sequence and builds the buffer, file
 * and text helpers on top of it. Failure sticks to the context: after a failed OpenSSL call,
 * further updates do nothing and the final step yields sixteen zero bytes instead of an error.
 * Reading a file can also fail on the system side, and that is reported as nullopt. Digest texts
 * are compared digit by digit by value, so upper and lower case match.
 */
#include "update/Md5.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <openssl/evp.h>

namespace kiln {
namespace {

constexpr char kUpperDigits[] = "0123456789ABCDEF";
constexpr char kLowerDigits[] = "0123456789abcdef";
// Large enough that the digest, not the system calls, sets the pace.
constexpr size_t kFileBlock = 256 * 1024;

// The high nibble comes first: byte 0xD4 gives digits[13] and digits[4], so "D4" with the
// upper-case table. Exactly 32 characters are written and no terminator, which MD52String adds
// itself.
void toHex(const uint8_t* d, const char* digits, char* out) {
  for (size_t i = 0; i < 16; ++i) {
    out[2 * i] = digits[d[i] >> 4];
    out[2 * i + 1] = digits[d[i] & 15];
  }
}

std::string toHexString(const Md5Digest& d, const char* digits) {
  std::string out(32, '0');
  toHex(d.data(), digits, out.data());
  return out;
}

// Both cases map to one value, so 'b' and 'B' each give 11; -1 marks a character that is no
// hexadecimal digit.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

MD5Context::~MD5Context() { EVP_MD_CTX_free(ctx_); }

void MD5Init(MD5Context* context) {
  // A restarted context keeps its allocation. If allocation failed earlier, ctx_ is still null and
  // is tried again here.
  if (!context->ctx_) context->ctx_ = EVP_MD_CTX_new();
  context->failed_ =
      !context->ctx_ || EVP_DigestInit_ex(context->ctx_, EVP_md5(), nullptr) != 1;
}

void MD5Update(MD5Context* context, const void* bytes, size_t length) {
  // A context that was never started has failed_ false but ctx_ null, so both are tested.
  if (context->failed_ || !context->ctx_) {
    context->failed_ = true;
    return;
  }
  // Zero length skips OpenSSL, so bytes may be null for empty input.
  if (length > 0 && EVP_DigestUpdate(context->ctx_, bytes, length) != 1) context->failed_ = true;
}

void MD5Final(uint8_t digest[16], MD5Context* context) {
  unsigned int length = 0;
  if (context->failed_ || !context->ctx_ ||
      EVP_DigestFinal_ex(context->ctx_, digest, &length) != 1 || length != 16) {
    std::memset(digest, 0, 16);
  }
  context->failed_ = true;  // finished: a new MD5Init is needed
}

std::array<uint8_t, 16> md5Digest(const void* bytes, size_t size) {
  Md5Digest digest{};
  MD5Context context;
  MD5Init(&context);
  MD5Update(&context, bytes, size);
  MD5Final(digest.data(), &context);
  return digest;
}

std::string md5HexUpper(const void* bytes, size_t size) {
  return toHexString(md5Digest(bytes, size), kUpperDigits);
}

std::string md5HexLower(const void* bytes, size_t size) {
  return toHexString(md5Digest(bytes, size), kLowerDigits);
}

size_t MD5_buffer(uint8_t digest[16], const void* bytes, size_t length) {
  const Md5Digest d = md5Digest(bytes, length);
  std::memcpy(digest, d.data(), d.size());
  return length;
}

void MD52String(char* text, const uint8_t digest[16]) {
  toHex(digest, kUpperDigits, text);
  text[32] = '\0';
}

std::string md5Text(const Md5Digest& digest) { return toHexString(digest, kUpperDigits); }

std::optional<Md5Digest> md5OfFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
#ifdef POSIX_FADV_SEQUENTIAL
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  std::unique_ptr<uint8_t[]> block(new uint8_t[kFileBlock]);
  MD5Context context;
  MD5Init(&context);
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, block.get(), kFileBlock);
    if (n == 0) break;
    if (n < 0) {
      // A signal interrupted the read before it delivered data, so the same position is read
      // again.
      if (errno == EINTR) continue;
      ok = false;  // EISDIR for a directory, EIO...
      break;
    }
    MD5Update(&context, block.get(), static_cast<size_t>(n));
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  Md5Digest digest{};
  MD5Final(digest.data(), &context);
  return digest;
}

bool isMd5Text(std::string_view text) {
  if (text.size() != 32) return false;
  for (char c : text)
    if (hexValue(c) < 0) return false;
  return true;
}

bool md5TextEquals(std::string_view a, std::string_view b) {
  // Checking both lengths first lets the loop index 32 characters on each side.
  if (!isMd5Text(a) || !isMd5Text(b)) return false;
  for (size_t i = 0; i < 32; ++i)
    if (hexValue(a[i]) != hexValue(b[i])) return false;
  return true;
}

}  // namespace kiln
