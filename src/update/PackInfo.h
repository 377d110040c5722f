#pragma once
// Pack records and download-job records of the pack-level update. They are
// plain fixed-size data with fixed-width fields: the version manager and the
// download manager copy them by value into their job queues and closures, so
// nothing here may hold a pointer.
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace kiln {

// Pack kinds. The numbers are reported to scripts as the pack type of every
// progress and result event, so they are part of the script interface.
enum PackKind : uint32_t {
  PackKindDiff = 0,       // a patch pack found by the version comparison
  PackKindLevel = 2,      // extra: int32 level
  PackKindConfig = 4,     // extra: second script string [0,256), download URL [256,512)
  PackKindExtra = 5,      // extra: nothing
  PackKindMap = 6,        // extra: int32 map number
  PackKindRoleLevel = 7,  // extra: int32 level
};

// Capacity of the text fields, terminator included.
inline constexpr size_t kPackTextCapacity = 64;

struct PackInfo {
  int32_t version;                // the pack list is ordered by it
  char name[kPackTextCapacity];   // download path segment (JSON "url"); empty from XML
  char md5[kPackTextCapacity];    // 32 upper-case hex digits of the patch file
  uint32_t size;                  // patch file size in bytes; 0 = unknown
  int32_t skip;                   // carried from the remote list, no effect
  int32_t cfgVersion;             // configuration version reached with this pack
  int32_t mapVersion;             // map version reached with this pack
};

struct LevelPackInfo : PackInfo {
  int32_t level;
};

inline constexpr size_t kDiffPackExtraSize = 512;
inline constexpr size_t kConfigUrlOffset = 256;

// One download job.
struct DiffPackInfo {
  uint32_t kind;  // PackKind
  PackInfo info;
  uint8_t extra[kDiffPackExtraSize];  // per kind, see PackKind; zero otherwise

  // Level or map number in the first four bytes.
  void setExtraInt(int32_t value) { std::memcpy(extra, &value, sizeof value); }
  int32_t extraInt() const {
    int32_t value;
    std::memcpy(&value, extra, sizeof value);
    return value;
  }
  // PackKindConfig: the second string is cut to 255 bytes (it is only
  // stored); a URL that does not fit in 255 bytes is refused (false, nothing
  // changed) rather than cut, since a cut URL would fetch something else.
  bool setConfigExtra(std::string_view second, std::string_view url) {
    if (url.size() >= kDiffPackExtraSize - kConfigUrlOffset) return false;
    if (second.size() >= kConfigUrlOffset) second = second.substr(0, kConfigUrlOffset - 1);
    std::memset(extra, 0, sizeof extra);
    std::memcpy(extra, second.data(), second.size());
    std::memcpy(extra + kConfigUrlOffset, url.data(), url.size());
    return true;
  }
  std::string_view configSecond() const { return boundedText(extra, kConfigUrlOffset); }
  std::string_view configUrl() const {
    return boundedText(extra + kConfigUrlOffset, kDiffPackExtraSize - kConfigUrlOffset);
  }

 private:
  static std::string_view boundedText(const uint8_t* bytes, size_t capacity) {
    const char* text = reinterpret_cast<const char*>(bytes);
    return {text, strnlen(text, capacity)};
  }
};

static_assert(std::is_trivially_copyable_v<PackInfo> && std::is_standard_layout_v<PackInfo>);
static_assert(std::is_trivially_copyable_v<LevelPackInfo>);
static_assert(std::is_trivially_copyable_v<DiffPackInfo> && std::is_standard_layout_v<DiffPackInfo>);
static_assert(sizeof(PackInfo) == 148 && sizeof(LevelPackInfo) == 152 && sizeof(DiffPackInfo) == 664,
              "the records have the same layout on 32- and 64-bit targets");

// Copies text into a record's text field: up to the first NUL, at most 63
// bytes, the rest of the field zeroed. False when the text was cut.
inline bool setPackText(char (&field)[kPackTextCapacity], std::string_view text) {
  size_t length = text.find('\0');
  if (length == std::string_view::npos) length = text.size();
  const bool cut = length >= kPackTextCapacity;
  if (cut) length = kPackTextCapacity - 1;
  std::memset(field, 0, kPackTextCapacity);
  std::memcpy(field, text.data(), length);
  return !cut;
}

// The text of a field (never reads past it, even without a terminator).
inline std::string_view packText(const char (&field)[kPackTextCapacity]) {
  return {field, strnlen(field, kPackTextCapacity)};
}

// True when every text field of the record is NUL-terminated.
inline bool packTextsTerminated(const PackInfo& info) {
  return strnlen(info.name, kPackTextCapacity) < kPackTextCapacity &&
         strnlen(info.md5, kPackTextCapacity) < kPackTextCapacity;
}

// A zeroed job of the given kind for a pack.
inline DiffPackInfo makeDiffPack(uint32_t kind, const PackInfo& info) {
  DiffPackInfo job{};
  job.kind = kind;
  job.info = info;
  return job;
}

}  // namespace kiln
