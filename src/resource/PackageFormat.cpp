/*
 * Converts package headers and file entries between their structs and fixed little-endian byte
 * records, and hashes file names. Each encoder and its decoder name the same offsets by hand, so a
 * field moved in one must move in the other. Nothing here validates: decoded values are passed on
 * exactly as stored. The functions keep no state, so calls may come in any order.
 */
#include "resource/PackageFormat.h"

#include <bit>
#include <cstring>

namespace zp {
namespace {

// Little-endian fields through memcpy: one load or store each on the
// little-endian targets, a byte swap on a big-endian one.
template <typename T>
T toLittle(T v) {
  if constexpr (std::endian::native == std::endian::big) {
    // The else branch swaps eight bytes, so T has to be a 4-byte or 8-byte integer.
    if constexpr (sizeof(T) == 4) return __builtin_bswap32(v);
    else return __builtin_bswap64(v);
  }
  return v;
}
void put32(uint8_t* p, uint32_t v) {
  v = toLittle(v);
  std::memcpy(p, &v, 4);
}
void put64(uint8_t* p, uint64_t v) {
  v = toLittle(v);
  std::memcpy(p, &v, 8);
}
uint32_t get32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return toLittle(v);
}
uint64_t get64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return toLittle(v);
}

}  // namespace

void encodeHeader(const PackageHeader& h, uint8_t out[kHeaderSize]) {
  // The fields end at byte 56; clearing first gives bytes 57 to 127 a defined zero value.
  std::memset(out, 0, kHeaderSize);
  std::memcpy(out + 0, h.signature, 4);
  std::memcpy(out + 4, h.version, 4);
  put32(out + 8, h.headerSize);
  put32(out + 12, h.fileCount);
  put64(out + 16, h.fileEntryOffset);
  put64(out + 24, h.filenameOffset);
  put32(out + 32, h.allFileEntrySize);
  put32(out + 36, h.allFilenameSize);
  put32(out + 40, h.originFilenamesSize);
  put32(out + 44, h.chunkSize);
  put32(out + 48, h.flag);
  put32(out + 52, h.fileEntrySize);
  out[56] = h.updating;
}

PackageHeader decodeHeader(const uint8_t in[kHeaderSize]) {
  PackageHeader h;
  std::memcpy(h.signature, in + 0, 4);
  std::memcpy(h.version, in + 4, 4);
  h.headerSize = get32(in + 8);
  h.fileCount = get32(in + 12);
  h.fileEntryOffset = get64(in + 16);
  h.filenameOffset = get64(in + 24);
  h.allFileEntrySize = get32(in + 32);
  h.allFilenameSize = get32(in + 36);
  h.originFilenamesSize = get32(in + 40);
  h.chunkSize = get32(in + 44);
  h.flag = get32(in + 48);
  h.fileEntrySize = get32(in + 52);
  h.updating = in[56];
  return h;
}

// No clearing is needed here: the last field starts at 44 and ends at 48, so the fields fill
// kEntryBaseSize without a hole.
void encodeEntry(const FileEntry& e, uint8_t out[kEntryBaseSize]) {
  put64(out + 0, e.byteOffset);
  put64(out + 8, e.nameHash);
  put32(out + 16, e.packSize);
  put32(out + 20, e.originSize);
  put32(out + 24, e.flag);
  put32(out + 28, e.chunkSize);
  put64(out + 32, e.contentHash);
  put32(out + 40, e.version);
  put32(out + 44, e.reserved);
}

FileEntry decodeEntry(const uint8_t in[kEntryBaseSize]) {
  FileEntry e;
  e.byteOffset = get64(in + 0);
  e.nameHash = get64(in + 8);
  e.packSize = get32(in + 16);
  e.originSize = get32(in + 20);
  e.flag = get32(in + 24);
  e.chunkSize = get32(in + 28);
  e.contentHash = get64(in + 32);
  e.version = get32(in + 40);
  e.reserved = get32(in + 44);
  return e;
}

// Must give the same result as running stringHashStep over each byte, since other loops hash that
// way. With seed 131, "ab" and "AB" both give 97 * 131 + 98 = 12805; an empty name gives 0.
uint64_t stringHash(std::string_view name, uint64_t seed) {
  // Four bytes a step: h*s^4 + (c0*s^3 + c1*s^2 + c2*s + c3) is the same sum
  // mod 2^64 with a quarter of the multiplications in the dependency chain.
  const uint64_t s2 = seed * seed, s3 = s2 * seed, s4 = s2 * s2;
  const auto* p = reinterpret_cast<const unsigned char*>(name.data());
  const size_t n = name.size();
  uint64_t h = 0;
  size_t i = 0;
  // With h and seed zero, only the folded, sign-extended byte is left: 'A' gives 97, a backslash
  // 47, and 0xFF gives -1 mod 2^64.
  auto value = [](unsigned char c) { return stringHashStep(0, c, 0); };
  for (; i + 4 <= n; i += 4)
    h = h * s4 + (value(p[i]) * s3 + value(p[i + 1]) * s2 + value(p[i + 2]) * seed + value(p[i + 3]));
  // The last one to three bytes, or a whole name shorter than four, go one step at a time.
  for (; i < n; ++i) h = stringHashStep(h, p[i], seed);
  return h;
}

}  // namespace zp
