/*
 * Reads a packed sprite file from memory into a CspriteFile. parseCsprite() takes the counts and
 * table offsets from the header, then reads images, animations with their frames, aliases and
 * regions, checking that each table lies inside the file before reading it. Images come first
 * because their byte ranges and count are what later records are held against. The first problem
 * ends the parse with a message in `error`. Unscrambling is a separate in-place step on the
 * buffer: the parser accepts both magics and only records which one it found.
 */
#include "csprite/CspriteFormat.h"

#include <cmath>

#include "resource/ByteBuffer.h"

namespace kiln {

using namespace csprite;

namespace {

// A table of `count` records of `recordSize` bytes at `offset`, all inside the file.
bool tableFits(const ByteBuffer& b, uint64_t offset, uint64_t count, uint64_t recordSize) {
  // The counts passed in come from 8-bit and 16-bit fields, so the product cannot overflow 64
  // bits.
  return b.contains(offset, count * recordSize);
}

// The finite test also turns away NaN; 0 and 1 themselves are allowed.
bool fractionOk(float f) { return std::isfinite(f) && f >= 0.0f && f <= 1.0f; }

// The result is always false, so a caller can set the message and leave in one return statement.
bool fail(std::string& error, std::string message) {
  error = std::move(message);
  return false;
}

}  // namespace

uint32_t cspriteMagic(const uint8_t* data, size_t size) { return size >= 4 ? loadLE32(data) : 0; }

// XOR is its own inverse, so a second call with the same key restores the bytes; call it once per
// buffer. When it returns false the data is unchanged.
bool cspriteUnscramble(uint8_t* data, size_t size, const std::string& key) {
  if (!data || size < kScrambleOffset + kScrambleLength || key.size() != kScrambleKeyLength) return false;
  for (size_t i = 0; i < kScrambleLength; ++i) data[kScrambleOffset + i] ^= static_cast<uint8_t>(key[i]);
  return true;
}

// `out` is reset first but filled as parsing goes on, so after a false return it may hold part of
// the records and must not be used.
bool parseCsprite(const uint8_t* data, size_t size, CspriteFile& out, std::string& error) {
  out = CspriteFile{};
  if (!data || size < kHeaderSize) return fail(error, "shorter than the header");
  // The buffer takes a 32-bit size; without this check the cast below would cut a larger one
  // short.
  if (size > UINT32_MAX) return fail(error, "larger than 4 GiB");
  ByteBuffer b(data, static_cast<uint32_t>(size));
  const uint32_t magic = cspriteMagic(data, size);
  if (magic != kPlainMagic && magic != kScrambledMagic) return fail(error, "unknown magic");
  out.scrambled = magic == kScrambledMagic;

  uint8_t flags = 0;
  uint16_t animationCount = 0, aliasCount = 0, imageCount = 0;
  uint32_t animationTable = 0, frameTable = 0, aliasTable = 0, imageTable = 0, imageData = 0;
  uint32_t regionCount = 0, regionSection = 0, regionLength = 0;
  b.peekU8(kFlagsAt, flags);
  b.peekU16(kAnimationCountAt, animationCount);
  b.peekU16(kAliasCountAt, aliasCount);
  b.peekU16(kImageCountAt, imageCount);
  b.peekU32(kAnimationTableAt, animationTable);
  b.peekU32(kFrameTableAt, frameTable);
  b.peekU32(kAliasTableAt, aliasTable);
  b.peekU32(kImageTableAt, imageTable);
  b.peekU32(kImageDataAt, imageData);
  b.peekU32(kRegionCountAt, regionCount);
  b.peekU32(kRegionSectionAt, regionSection);
  b.peekU32(kRegionLengthAt, regionLength);
  out.flags = flags;

  // Images.
  if (!tableFits(b, imageTable, imageCount, kImageRecordSize)) return fail(error, "image table outside the file");
  // Only the start of the area is checked here; each image's own range is checked in the loop.
  if (imageData > size) return fail(error, "image data area outside the file");
  out.images.resize(imageCount);
  for (uint32_t i = 0; i < imageCount; ++i) {
    // Each record is found from the table start, so bytes left unread at a record's end do not
    // shift the next one. The 2 steps over the record's first two bytes.
    b.seek(uint64_t{imageTable} + uint64_t{i} * kImageRecordSize + 2);
    uint8_t alphaFlag = 0;
    uint32_t colourOffset = 0, colourLength = 0, alphaOffset = 0, alphaLength = 0;
    b.readU8(alphaFlag);
    b.readU32(colourOffset);
    b.readU32(colourLength);
    b.readU32(alphaOffset);
    b.readU32(alphaLength);
    CspriteImageRecord& image = out.images[i];
    // Stored as an absolute file offset and added in 64 bits: 0xFFFFFFF0 + 0x20 gives 0x100000010,
    // which fails the range check, where 32 bits would wrap to 0x10 and might pass.
    image.colourOffset = uint64_t{imageData} + colourOffset;
    image.colourLength = colourLength;
    if (colourLength == 0 || !b.contains(image.colourOffset, colourLength))
      return fail(error, "image " + std::to_string(i) + " colour bytes outside the file");
    // Alpha needs both the flag and a length. If either is 0, the record keeps hasAlpha at its
    // default and the alpha offset goes unchecked.
    if (alphaFlag != 0 && alphaLength > 0) {
      image.hasAlpha = true;
      image.alphaOffset = uint64_t{imageData} + alphaOffset;
      image.alphaLength = alphaLength;
      if (!b.contains(image.alphaOffset, alphaLength))
        return fail(error, "image " + std::to_string(i) + " alpha bytes outside the file");
    }
  }

  // Animations and their frames.
  if (!tableFits(b, animationTable, animationCount, kAnimationRecordSize))
    return fail(error, "animation table outside the file");
  out.animations.resize(animationCount);
  for (uint32_t a = 0; a < animationCount; ++a) {
    CspriteAnimationRecord& anim = out.animations[a];
    b.seek(uint64_t{animationTable} + uint64_t{a} * kAnimationRecordSize);
    uint8_t twin = 0, frameCount = 0;
    uint32_t firstFrame = 0;
    b.readFixedString(anim.name, kNameSize);
    b.readU8(twin);
    b.readFixedString(anim.twinName, kTwinNameSize);
    b.readU8(anim.loopType);
    b.readU32(anim.baseDelay);
    b.skip(16);
    b.readI16(anim.sortX);
    b.readI16(anim.sortY);
    b.readU8(frameCount);
    b.readU32(firstFrame);
    anim.hasTwin = twin != 0;
    // firstFrame is a byte offset from the frame table, not a frame number: a table at 1000 and a
    // value of 200 put the first frame at 1200.
    const uint64_t framesAt = uint64_t{frameTable} + firstFrame;
    if (!tableFits(b, framesAt, frameCount, kFrameRecordSize))
      return fail(error, "frames of [" + anim.name + "] outside the file");
    // The count is a single byte, so an animation has at most 255 frames, the limit validate()
    // uses; 0 gives an empty list.
    anim.frames.resize(frameCount);
    for (uint32_t f = 0; f < frameCount; ++f) {
      CspriteFrameRecord& frame = anim.frames[f];
      b.seek(framesAt + uint64_t{f} * kFrameRecordSize);
      uint8_t rotated = 0;
      b.readF32(frame.left);
      b.readF32(frame.top);
      b.skip(8);
      b.readF32(frame.offsetX);
      b.readF32(frame.offsetY);
      b.readU8(rotated);
      b.skip(8);
      b.readI16(frame.width);
      b.readI16(frame.height);
      b.skip(4);
      b.readU32(frame.delay);
      b.readU16(frame.imageIndex);
      frame.rotated = (rotated & 1) != 0;
      const std::string where = "frame " + std::to_string(f) + " of [" + anim.name + "]";
      // CspriteContent::makeAnimation() indexes its textures with this value unchecked and depends
      // on this test.
      if (frame.imageIndex >= imageCount) return fail(error, where + " names image " + std::to_string(frame.imageIndex));
      if (!fractionOk(frame.left) || !fractionOk(frame.top)) return fail(error, where + " has a bad position");
      if (!std::isfinite(frame.offsetX) || !std::isfinite(frame.offsetY)) return fail(error, where + " has a bad offset");
      if (frame.width < 0 || frame.height < 0) return fail(error, where + " has a negative size");
    }
  }

  // Aliases.
  if (!tableFits(b, aliasTable, aliasCount, kAliasRecordSize)) return fail(error, "alias table outside the file");
  out.aliases.resize(aliasCount);
  for (uint32_t i = 0; i < aliasCount; ++i) {
    // Alias targets are not looked up here; CspriteContent::buildAnimations() resolves them and
    // skips those it cannot find.
    b.seek(uint64_t{aliasTable} + uint64_t{i} * kAliasRecordSize);
    b.readFixedString(out.aliases[i].name, kNameSize);
    b.readFixedString(out.aliases[i].target, kNameSize);
  }

  // Regions: back-to-back groups inside the section.
  if ((flags & kFlagRegions) && regionCount > 0 && regionLength > 0) {
    if (!b.contains(regionSection, regionLength)) return fail(error, "region section outside the file");
    const uint64_t end = uint64_t{regionSection} + regionLength;
    uint64_t at = regionSection;
    for (uint32_t g = 0; g < regionCount; ++g) {
      // `at` does not pass `end`, since each group is checked before it is stepped over, so these
      // unsigned subtractions cannot wrap.
      if (end - at < kRegionGroupHeaderSize) return fail(error, "region group " + std::to_string(g) + " cut short");
      CspriteRegionGroup group;
      uint32_t rectCount = 0;
      b.seek(at);
      b.readFixedString(group.animation, kNameSize);
      b.readU32(rectCount);
      b.readU32(group.value);
      b.readU8(group.kind);
      const uint64_t rectBytes = uint64_t{rectCount} * kRegionRectSize;
      // Tested before the resize, so a huge rectCount is refused instead of causing a huge
      // allocation.
      if (rectBytes > end - at - kRegionGroupHeaderSize)
        return fail(error, "region group " + std::to_string(g) + " rectangles outside the section");
      group.rects.resize(rectCount);
      for (CspriteRect& r : group.rects) {
        b.readU32(r.x);
        b.readU32(r.y);
        b.readU32(r.width);
        b.readU32(r.height);
      }
      // The next group starts right after this one's rectangles; bytes left in the section after
      // the last group are ignored.
      at += kRegionGroupHeaderSize + rectBytes;
      out.regions.push_back(std::move(group));
    }
  }
  return true;
}

// Checks the records again against a file size without needing the bytes. Ranges are compared by
// subtraction after the offset is known to fit, so nothing overflows: in a file of 100 bytes,
// offset 90 with length 20 fails because only 10 remain.
bool CspriteFile::validate(uint64_t fileSize) const {
  for (const CspriteImageRecord& image : images) {
    if (image.colourLength == 0 || image.colourOffset > fileSize || image.colourLength > fileSize - image.colourOffset)
      return false;
    if (image.hasAlpha && (image.alphaLength == 0 || image.alphaOffset > fileSize ||
                           image.alphaLength > fileSize - image.alphaOffset))
      return false;
  }
  for (const CspriteAnimationRecord& anim : animations) {
    if (anim.name.size() > kNameSize || anim.twinName.size() > kTwinNameSize) return false;
    if (anim.frames.size() > 255) return false;
    for (const CspriteFrameRecord& f : anim.frames) {
      if (f.imageIndex >= images.size() || !fractionOk(f.left) || !fractionOk(f.top)) return false;
      if (f.width < 0 || f.height < 0 || !std::isfinite(f.offsetX) || !std::isfinite(f.offsetY)) return false;
    }
  }
  for (const CspriteAlias& alias : aliases)
    if (alias.name.size() > kNameSize || alias.target.size() > kNameSize) return false;
  for (const CspriteRegionGroup& group : regions)
    if (group.animation.size() > kNameSize) return false;
  return true;
}

}  // namespace kiln
