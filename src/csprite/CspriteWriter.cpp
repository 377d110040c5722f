/*
 * Serialises an in-memory sprite description and its encoded images into one byte vector. The
 * limits that a cast or a fixed-width field would silently cut are tested first. The sections are
 * then appended in file order while their start positions are noted, and the header, reserved as
 * zeros at the beginning, is patched once those positions are known. Scrambling comes last,
 * because it works in place on the finished bytes.
 */
#include "csprite/CspriteWriter.h"

#include <cstring>

namespace kiln {

using namespace csprite;

namespace {

// Appends little-endian values to the caller's vector, which it refers to and does not own. As
// writeCsprite empties that vector first, size() doubles as the absolute file offset of the next
// byte. The put functions overwrite bytes that must already exist.
class Writer {
 public:
  explicit Writer(std::vector<uint8_t>& out) : out_(out) {}
  void u8(uint8_t v) { out_.push_back(v); }
  void u16(uint16_t v) { u8(v & 0xFF), u8(v >> 8); }
  void u32(uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); }
  void f32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    u32(v);
  }
  void zeros(size_t n) { out_.insert(out_.end(), n, 0); }
  // The text must not be longer than its field, or the subtraction wraps to a huge count;
  // writeCsprite checks the names beforehand. A 5-character name in a 64-byte field is followed by
  // 59 zeros.
  void text(const std::string& s, size_t field) {
    out_.insert(out_.end(), s.begin(), s.end());
    zeros(field - s.size());
  }
  void bytes(const std::vector<uint8_t>& b) { out_.insert(out_.end(), b.begin(), b.end()); }
  void putU16At(size_t at, uint16_t v) { out_[at] = v & 0xFF, out_[at + 1] = v >> 8; }
  void putU32At(size_t at, uint32_t v) { putU16At(at, v & 0xFFFF), putU16At(at + 2, v >> 16); }
  size_t size() const { return out_.size(); }

 private:
  std::vector<uint8_t>& out_;
};

bool fail(std::string& error, std::string message) {
  error = std::move(message);
  return false;
}

}  // namespace

bool writeCsprite(const CspriteFile& file, const std::vector<CspriteImageBytes>& images, const std::string* scrambleKey,
                  std::vector<uint8_t>& out, std::string& error) {
  if (images.size() > UINT16_MAX || file.animations.size() > UINT16_MAX || file.aliases.size() > UINT16_MAX)
    return fail(error, "more than 65535 images, animations or aliases");
  for (const CspriteAnimationRecord& a : file.animations) {
    // Names keep a terminating zero inside their fields.
    if (a.name.size() >= kNameSize || a.twinName.size() >= kTwinNameSize)
      return fail(error, "animation name too long: " + a.name);
    // The animation record stores its frame count in a single byte, so 256 frames would be written
    // as 0.
    if (a.frames.size() > 255) return fail(error, "more than 255 frames in " + a.name);
  }
  for (const CspriteAlias& alias : file.aliases)
    if (alias.name.size() >= kNameSize || alias.target.size() >= kNameSize)
      return fail(error, "alias name too long: " + alias.name);
  for (const CspriteRegionGroup& g : file.regions)
    if (g.animation.size() >= kNameSize) return fail(error, "region animation name too long: " + g.animation);
  if (scrambleKey && scrambleKey->size() != kScrambleKeyLength) return fail(error, "the scramble key is not 16 bytes");

  out.clear();
  Writer w(out);
  // One byte more than the header, so that the image table starts at 142, exactly where the
  // scrambled range begins.
  w.zeros(kHeaderSize + 1);
  std::memcpy(out.data(), scrambleKey ? "AMAT" : "TNES", 4);

  const size_t imageTable = w.size();
  uint64_t dataOffset = 0;
  // Offsets count from the start of the image data area, not of the file. With a first image of
  // 100 colour and 20 alpha bytes, its colour is at 0, its alpha at 100, and the next image's
  // colour at 120.
  for (const CspriteImageBytes& image : images) {
    w.u16(0);
    w.u8(image.alpha.empty() ? 0 : 1);
    w.u32(static_cast<uint32_t>(dataOffset));
    w.u32(static_cast<uint32_t>(image.colour.size()));
    dataOffset += image.colour.size();
    w.u32(image.alpha.empty() ? 0 : static_cast<uint32_t>(dataOffset));
    w.u32(static_cast<uint32_t>(image.alpha.size()));
    dataOffset += image.alpha.size();
  }
  // The total is kept in 64 bits, so it is still true here even if a 32-bit cast in the loop has
  // wrapped. This refusal leaves the header and image table in `out`, whereas the earlier ones
  // return before it is touched.
  if (dataOffset > UINT32_MAX - 1024 * 1024) return fail(error, "images larger than 4 GiB");

  const size_t animationTable = w.size();
  // Byte offset from the start of the frame table. If the first animation has 3 frames, the second
  // one's frames begin at 3 x 47 = 141.
  uint32_t frameOffset = 0;
  for (const CspriteAnimationRecord& a : file.animations) {
    w.text(a.name, kNameSize);
    w.u8(a.hasTwin ? 1 : 0);
    w.text(a.hasTwin ? a.twinName : std::string(), kTwinNameSize);
    w.u8(a.loopType);
    w.u32(a.baseDelay);
    w.zeros(16);
    w.u16(static_cast<uint16_t>(a.sortX));
    w.u16(static_cast<uint16_t>(a.sortY));
    w.u8(static_cast<uint8_t>(a.frames.size()));
    w.u32(frameOffset);
    w.zeros(4);
    frameOffset += static_cast<uint32_t>(a.frames.size() * kFrameRecordSize);
  }

  const size_t frameTable = w.size();
  // The animations must be walked in the same order as above, since their frame offsets were
  // computed from it.
  for (const CspriteAnimationRecord& a : file.animations) {
    for (const CspriteFrameRecord& f : a.frames) {
      w.f32(f.left);
      w.f32(f.top);
      w.zeros(8);
      w.f32(f.offsetX);
      w.f32(f.offsetY);
      w.u8(f.rotated ? 1 : 0);
      w.zeros(8);
      w.u16(static_cast<uint16_t>(f.width));
      w.u16(static_cast<uint16_t>(f.height));
      w.zeros(4);
      w.u32(f.delay);
      w.u16(f.imageIndex);
    }
  }

  const size_t aliasTable = w.size();
  for (const CspriteAlias& alias : file.aliases) {
    w.text(alias.name, kNameSize);
    w.text(alias.target, kNameSize);
  }

  const size_t regionSection = w.size();
  for (const CspriteRegionGroup& g : file.regions) {
    w.text(g.animation, kNameSize);
    w.u32(static_cast<uint32_t>(g.rects.size()));
    w.u32(g.value);
    w.u8(g.kind);
    for (const CspriteRect& r : g.rects) {
      w.u32(r.x);
      w.u32(r.y);
      w.u32(r.width);
      w.u32(r.height);
    }
  }
  const size_t regionLength = w.size() - regionSection;

  const size_t imageData = w.size();
  // Colour then alpha for each image, matching the order in which the image records counted their
  // offsets.
  for (const CspriteImageBytes& image : images) {
    w.bytes(image.colour);
    w.bytes(image.alpha);
  }
  // Short files still reach past the scrambled range.
  if (w.size() < kScrambleOffset + kScrambleLength) w.zeros(kScrambleOffset + kScrambleLength - w.size());

  // The region bit follows the actual content, whatever the caller passed: flags 0x03 without any
  // region group become 0x02.
  uint8_t flags = file.flags & ~kFlagRegions;
  if (!file.regions.empty()) flags |= kFlagRegions;
  out[kFlagsAt] = flags;
  w.putU16At(kAnimationCountAt, static_cast<uint16_t>(file.animations.size()));
  w.putU16At(kAliasCountAt, static_cast<uint16_t>(file.aliases.size()));
  w.putU16At(kImageCountAt, static_cast<uint16_t>(images.size()));
  w.putU32At(kAnimationTableAt, static_cast<uint32_t>(animationTable));
  w.putU32At(kFrameTableAt, static_cast<uint32_t>(frameTable));
  w.putU32At(kAliasTableAt, static_cast<uint32_t>(aliasTable));
  w.putU32At(kImageTableAt, static_cast<uint32_t>(imageTable));
  w.putU32At(kImageDataAt, static_cast<uint32_t>(imageData));
  w.putU32At(kRegionCountAt, static_cast<uint32_t>(file.regions.size()));
  w.putU32At(kRegionSectionAt, static_cast<uint32_t>(regionSection));
  w.putU32At(kRegionLengthAt, static_cast<uint32_t>(regionLength));
  // The result needs no check: the key length was tested at the top and the padding guarantees
  // that the whole range exists. The header lies before the range and stays readable.
  if (scrambleKey) cspriteUnscramble(out.data(), out.size(), *scrambleKey);
  return true;
}

}  // namespace kiln

