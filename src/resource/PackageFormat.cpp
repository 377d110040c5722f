/*
 * Converts package headers and entries between structs and their fixed byte layouts, and computes
 * the hash that names are looked up by. Numbers are built byte by byte with shifts, so neither the
 * host's byte order nor struct padding reaches the disk. Each encoder and its decoder must use the
 * same offsets, since existing packages depend on them. Decoding only copies fields; checking
 * their values is left to the caller.
 */
#include "resource/PackageFormat.h"

#include <cstring>

namespace zp {
namespace {

void put32(uint8_t* p, uint32_t v) {
  // Lowest byte first: 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) {
  uint32_t v = 0;
  // Starts at the highest byte, so each shift moves the earlier bytes up and p[0] ends lowest.
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
uint64_t get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

void encodeHeader(const PackageHeader& h, uint8_t out[kHeaderSize]) {
  // The fields end at byte 56; clearing first gives bytes 57 to 127 a defined value of zero.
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

// The fields fill all 48 bytes without a gap, so nothing needs clearing. User data starts right
// behind and is not touched here.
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

// Hashes are stored in entries, so changing the folding or the default seed would make files in
// existing packages impossible to find. "Ab" folds to "ab" and gives 97 * 131 + 98 = 12805; an
// empty name gives 0.
uint64_t stringHash(std::string_view name, uint64_t seed) {
  uint64_t h = 0;
  for (char ch : name) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\\') c = '/';
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    // The byte counts as signed: 128..255 add negative values.
    const int64_t add = static_cast<int8_t>(c);
    // A negative value wraps modulo 2^64 when cast, so byte 255 subtracts 1.
    h = h * seed + static_cast<uint64_t>(add);
  }
  return h;
}

}  // namespace zp
