#pragma once
// The packed sprite file (".csprite"): a 141-byte header, then an image
// table, animation, frame and alias tables, an optional region section and
// the image data area. Integers are little-endian, records unaligned,
// offsets from the start of the file.
//
// The parser checks the whole structure before anything is built from it:
// every table and image range lies inside the file, every name ends inside
// its field, every frame names an existing image and has finite, in-range
// fractions. A file that fails any check is refused as a whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kiln {

namespace csprite {

constexpr size_t kHeaderSize = 141;
constexpr size_t kImageRecordSize = 19;
constexpr size_t kAnimationRecordSize = 164;
constexpr size_t kFrameRecordSize = 47;
constexpr size_t kAliasRecordSize = 128;
constexpr size_t kRegionGroupHeaderSize = 73;
constexpr size_t kRegionRectSize = 16;
constexpr size_t kNameSize = 64;
constexpr size_t kTwinNameSize = 65;

// The start of the tables that a scrambled ("AMAT") file XORs with the key.
constexpr size_t kScrambleOffset = 142;
constexpr size_t kScrambleLength = 16;
constexpr size_t kScrambleKeyLength = 16;

// Header offsets.
constexpr size_t kFlagsAt = 72;
constexpr size_t kAnimationCountAt = 73;
constexpr size_t kAliasCountAt = 75;
constexpr size_t kImageCountAt = 79;
constexpr size_t kAnimationTableAt = 81;
constexpr size_t kFrameTableAt = 89;
constexpr size_t kAliasTableAt = 97;
constexpr size_t kImageTableAt = 113;
constexpr size_t kImageDataAt = 121;
constexpr size_t kRegionCountAt = 129;
constexpr size_t kRegionSectionAt = 133;
constexpr size_t kRegionLengthAt = 137;

constexpr uint8_t kFlagRegions = 0x01;
constexpr uint8_t kFlagPremultiplied = 0x02;
constexpr uint8_t kFlagEtcCombinedAlpha = 0x04;

// The magics as little-endian 32-bit integers ("TNES" plain, "AMAT" scrambled).
constexpr uint32_t kPlainMagic = 0x53454E54;
constexpr uint32_t kScrambledMagic = 0x54414D41;

}  // namespace csprite

struct CspriteImageRecord {
  // Absolute file offsets (the parser adds the image data area).
  uint64_t colourOffset = 0;
  uint32_t colourLength = 0;
  bool hasAlpha = false;  // a separate alpha image with a non-zero length
  uint64_t alphaOffset = 0;
  uint32_t alphaLength = 0;
};

struct CspriteFrameRecord {
  float left = 0;  // fractions of the texture's pixel size
  float top = 0;
  float offsetX = 0;
  float offsetY = 0;
  bool rotated = false;
  int16_t width = 0;
  int16_t height = 0;
  uint32_t delay = 0;  // milliseconds
  uint16_t imageIndex = 0;
};

struct CspriteAnimationRecord {
  std::string name;
  bool hasTwin = false;
  std::string twinName;
  uint8_t loopType = 0;
  uint32_t baseDelay = 0;  // milliseconds
  int16_t sortX = 0;
  int16_t sortY = 0;
  std::vector<CspriteFrameRecord> frames;
};

struct CspriteAlias {
  std::string name;
  std::string target;
};

struct CspriteRect {
  uint32_t x = 0, y = 0, width = 0, height = 0;
};

struct CspriteRegionGroup {
  std::string animation;
  uint32_t value = 0;
  uint8_t kind = 0;  // 1: the frame's region kind flag is set
  std::vector<CspriteRect> rects;
};

struct CspriteFile {
  bool scrambled = false;
  uint8_t flags = 0;
  std::vector<CspriteImageRecord> images;
  std::vector<CspriteAnimationRecord> animations;
  std::vector<CspriteAlias> aliases;
  std::vector<CspriteRegionGroup> regions;

  bool premultipliedAlpha() const { return (flags & csprite::kFlagPremultiplied) != 0; }
  bool etcCombinedAlpha() const { return (flags & csprite::kFlagEtcCombinedAlpha) != 0; }
  // Re-checks what parse() guarantees: image indices and ranges, finite
  // fractions, non-negative sizes, names that fit their fields.
  bool validate(uint64_t fileSize) const;
};

// The first four bytes as a little-endian integer, or 0 when shorter.
uint32_t cspriteMagic(const uint8_t* data, size_t size);

// XORs the scrambled table start of an "AMAT" file with the 16-byte key, in
// place (the same call scrambles and unscrambles). False, with nothing
// touched, when the file is too short or the key is not 16 bytes.
bool cspriteUnscramble(uint8_t* data, size_t size, const std::string& key);

// Parses plain bytes (an "AMAT" file already unscrambled keeps its magic).
// On failure `error` says what is wrong and `out` is unspecified.
bool parseCsprite(const uint8_t* data, size_t size, CspriteFile& out, std::string& error);

}  // namespace kiln
