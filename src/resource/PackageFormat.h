#pragma once
// On-disk layout of a resource package ("KZWQ"): a 128-byte header, file data,
// then the entry table and the name table. Everything is little-endian; the
// records are encoded and decoded field by field, never by casting bytes.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zp {

constexpr uint32_t kHeaderSize = 128;
constexpr uint32_t kEntryBaseSize = 48;  // FileEntry without user data
constexpr uint32_t kMinChunkSize = 4096;
constexpr char kSignature[4] = {'K', 'Z', 'W', 'Q'};
constexpr char kVersion[4] = {'1', '0', '0', '1'};

// Entry flags.
constexpr uint32_t FILE_DELETE = 1;
constexpr uint32_t FILE_COMPRESS = 2;

// Limits a package must respect to be opened. The hash table holds at most
// 2^20 slots at four slots per entry; the size limits keep a hostile header
// from making us allocate gigabytes.
constexpr uint32_t kMaxHashBits = 20;
constexpr uint32_t kMaxFileCount = (1u << kMaxHashBits) / 4;
constexpr uint32_t kMaxUserDataSize = 65536;
constexpr uint32_t kMaxNameLength = 1024;
constexpr uint64_t kMaxFileSize = 1ull << 30;
constexpr uint64_t kMaxTableSize = 256ull << 20;
// deflate cannot do better than about 1032:1; a larger claim is a lie.
constexpr uint64_t kMaxInflateRatio = 1032;

struct PackageHeader {
  char signature[4] = {};
  char version[4] = {};
  uint32_t headerSize = 0;
  uint32_t fileCount = 0;
  uint64_t fileEntryOffset = 0;
  uint64_t filenameOffset = 0;
  uint32_t allFileEntrySize = 0;   // stored size of the entry table
  uint32_t allFilenameSize = 0;    // stored size of the name table
  uint32_t originFilenamesSize = 0;  // unpacked size of the name table
  uint32_t chunkSize = 0;
  uint32_t flag = 0;
  uint32_t fileEntrySize = 0;  // 0 in old files means 48
  uint8_t updating = 0;        // 1 while a flush rewrites the tables

  uint32_t entrySize() const { return fileEntrySize == 0 ? kEntryBaseSize : fileEntrySize; }
};

struct FileEntry {
  uint64_t byteOffset = 0;
  uint64_t nameHash = 0;
  uint32_t packSize = 0;    // stored size
  uint32_t originSize = 0;  // unpacked size
  uint32_t flag = 0;
  uint32_t chunkSize = 0;   // round-tripped; every entry is one zlib stream
  uint64_t contentHash = 0;
  uint32_t version = 0;  // compared when patching
  uint32_t reserved = 0;

  bool deleted() const { return (flag & FILE_DELETE) != 0; }
  bool compressed() const { return (flag & FILE_COMPRESS) != 0; }
  uint64_t end() const { return byteOffset + packSize; }
};

// On a little-endian machine a FileEntry in memory is byte for byte its
// stored form (no user data): whole tables are then read and written as
// arrays of entries, without a decode or encode per entry.
constexpr bool kEntryIsStoredForm =
    std::endian::native == std::endian::little && sizeof(FileEntry) == kEntryBaseSize &&
    offsetof(FileEntry, byteOffset) == 0 && offsetof(FileEntry, nameHash) == 8 && offsetof(FileEntry, packSize) == 16 &&
    offsetof(FileEntry, originSize) == 20 && offsetof(FileEntry, flag) == 24 && offsetof(FileEntry, chunkSize) == 28 &&
    offsetof(FileEntry, contentHash) == 32 && offsetof(FileEntry, version) == 40 && offsetof(FileEntry, reserved) == 44;

void encodeHeader(const PackageHeader& header, uint8_t out[kHeaderSize]);
PackageHeader decodeHeader(const uint8_t in[kHeaderSize]);
// An entry occupies kEntryBaseSize bytes, followed by its user data.
void encodeEntry(const FileEntry& entry, uint8_t out[kEntryBaseSize]);
FileEntry decodeEntry(const uint8_t in[kEntryBaseSize]);

// The package's name hash: backslash counts as slash, ASCII folded to lower
// case, each byte added as a signed 8-bit value, h = h * seed + c mod 2^64.
uint64_t stringHash(std::string_view name, uint64_t seed = 131);

// One byte of stringHash, for loops that hash while they scan.
inline uint64_t stringHashStep(uint64_t h, unsigned char c, uint64_t seed = 131) {
  if (c == '\\') c = '/';
  if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
  // The byte counts as signed: 128..255 add negative values.
  return h * seed + static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(c)));
}

}  // namespace zp
