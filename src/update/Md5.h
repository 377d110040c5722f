#pragma once
// MD5 digests (RFC 1321, computed by OpenSSL's EVP interface) and their text
// form in the update protocol: 32 hexadecimal digits, upper case, most
// significant nibble of each byte first, bytes in digest order.
//
// Every digest compared with a server value is produced here. Comparisons go
// through md5TextEquals, which ignores case: some servers write lower-case
// digests, and an exact comparison would make every check fail.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace kiln {

using Md5Digest = std::array<uint8_t, 16>;

// ---- the streaming interface

// Owns an OpenSSL digest context; MD5Init (re)starts it.
class MD5Context {
 public:
  MD5Context() = default;
  ~MD5Context();
  MD5Context(const MD5Context&) = delete;
  MD5Context& operator=(const MD5Context&) = delete;

 private:
  friend void MD5Init(MD5Context* context);
  friend void MD5Update(MD5Context* context, const void* bytes, size_t length);
  friend void MD5Final(uint8_t digest[16], MD5Context* context);
  EVP_MD_CTX* ctx_ = nullptr;
  bool failed_ = false;  // an OpenSSL call failed: MD5Final writes zeros
};

void MD5Init(MD5Context* context);
void MD5Update(MD5Context* context, const void* bytes, size_t length);
// Writes the digest; the context must be started again before more use.
void MD5Final(uint8_t digest[16], MD5Context* context);

// ---- buffers

std::array<uint8_t, 16> md5Digest(const void* bytes, size_t size);
// 32 hexadecimal digits.
std::string md5HexUpper(const void* bytes, size_t size);
std::string md5HexLower(const void* bytes, size_t size);

// The digest of a buffer into `digest`; returns `length`. An empty buffer has
// the standard digest of empty input (D41D8CD98F00B204E9800998ECF8427E).
size_t MD5_buffer(uint8_t digest[16], const void* bytes, size_t length);
// Writes the 32-digit upper-case text and a terminating zero: `text` holds at
// least 33 bytes.
void MD52String(char* text, const uint8_t digest[16]);
std::string md5Text(const Md5Digest& digest);

// ---- files

// The digest of a file's contents, read in blocks (memory stays bounded for
// large patches). nullopt when the file cannot be opened or read.
std::optional<Md5Digest> md5OfFile(const std::string& path);

// ---- comparisons

// True when `text` is 32 hexadecimal digits of either case.
bool isMd5Text(std::string_view text);
// True when both are well-formed digest texts naming the same digest, in any
// case. A malformed side never matches, not even itself.
bool md5TextEquals(std::string_view a, std::string_view b);

// The text the update lists have carried for empty and missing files.
inline constexpr std::string_view kZeroMd5Text = "00000000000000000000000000000000";
inline constexpr std::string_view kEmptyMd5Text = "D41D8CD98F00B204E9800998ECF8427E";

}  // namespace kiln
