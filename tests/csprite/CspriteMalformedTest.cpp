// Malformed packed sprites: every offset, count, index and name is checked
// before use, and a bad file is refused with the reason.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "CspriteTestFiles.h"
#include "csprite/CspriteFormat.h"
#include "resource/ByteBuffer.h"

namespace kiln {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace csprite;

// Low byte first, as the format stores numbers: 0xFFF0 becomes F0 FF. The offset is not checked,
// so it must leave two bytes before the end.
void put16(Bytes& b, size_t at, uint16_t v) { b[at] = v & 0xFF, b[at + 1] = v >> 8; }
void put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Copies the float's bits unchanged, so NaN and infinity reach the file as they are.
void putF32(Bytes& b, size_t at, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  put32(b, at, v);
}
uint32_t get32(const Bytes& b, size_t at) { return loadLE32(b.data() + at); }

// One way to damage a good file. The reason is matched against the error text, so a case cannot
// pass by being refused for some other fault.
struct Corruption {
  const char* what;
  std::function<void(Bytes&)> apply;
  const char* reason;  // a part of the error text
};

TEST(CspriteMalformed, EveryCorruptionIsRefused) {
  const Bytes good = test::sampleBytes();
  {
    CspriteFile file;
    std::string error;
    // The untouched sample has to parse first; if it did not, the refusals below would prove
    // nothing about the damage.
    ASSERT_TRUE(parseCsprite(good.data(), good.size(), file, error)) << error;
  }
  // Table positions come from the sample's own header, so the cases keep hitting their fields if
  // the tables move. The offsets added to them are positions inside a record.
  const uint32_t images = get32(good, kImageTableAt);
  const uint32_t animations = get32(good, kAnimationTableAt);
  const uint32_t frames = get32(good, kFrameTableAt);
  const uint32_t regions = get32(good, kRegionSectionAt);
  const uint32_t size = static_cast<uint32_t>(good.size());

  // Image records are 19 bytes apart and animation records 164, so animations + 164 + 155 is the
  // frame count of idle. Several values aim at arithmetic: at 16 bytes each, 0x10000001 rectangles
  // need 2^32 + 16 bytes, which 32 bits would cut to 16. 0xFFF0 is -16 as a signed width, and
  // image index 2 is the first one past the sample's two images.
  const Corruption cases[] = {
      {"cut inside the header", [](Bytes& b) { b.resize(140); }, "shorter than the header"},
      {"unknown magic", [](Bytes& b) { std::memcpy(b.data(), "SENT", 4); }, "unknown magic"},
      {"image table past the end", [&](Bytes& b) { put32(b, kImageTableAt, size - 10); }, "image table"},
      {"image count past the end", [](Bytes& b) { put16(b, kImageCountAt, 0xFFFF); }, "image table"},
      {"image data area past the end", [&](Bytes& b) { put32(b, kImageDataAt, size + 1); }, "image data area"},
      {"colour offset past the end", [&](Bytes& b) { put32(b, images + 3, 0xFFFFFFF0u); }, "colour bytes"},
      {"colour length past the end", [&](Bytes& b) { put32(b, images + 7, size); }, "colour bytes"},
      {"colour length 0", [&](Bytes& b) { put32(b, images + 7, 0); }, "colour bytes"},
      {"alpha past the end", [&](Bytes& b) { put32(b, images + 19 + 15, 0x7FFFFFFF); }, "alpha bytes"},
      {"animation table past the end", [&](Bytes& b) { put32(b, kAnimationTableAt, size - 100); }, "animation table"},
      {"animation count past the end", [](Bytes& b) { put16(b, kAnimationCountAt, 400); }, "animation table"},
      {"first frame past the end", [&](Bytes& b) { put32(b, animations + 156, 0xFFFFFF00u); }, "frames of [walk]"},
      {"frame count past the end", [&](Bytes& b) { b[animations + 164 + 155] = 255; }, "frames of [idle]"},
      {"frame table offset wraps", [&](Bytes& b) { put32(b, kFrameTableAt, 0xFFFFFFFFu); }, "frames of [walk]"},
      {"frame image index", [&](Bytes& b) { put16(b, frames + 45, 2); }, "names image 2"},
      {"frame left is NaN", [&](Bytes& b) { putF32(b, frames, std::nanf("")); }, "bad position"},
      {"frame top above 1", [&](Bytes& b) { putF32(b, frames + 4, 1.5f); }, "bad position"},
      {"frame left negative", [&](Bytes& b) { putF32(b, frames, -0.25f); }, "bad position"},
      {"frame offset infinite", [&](Bytes& b) { putF32(b, frames + 16, INFINITY); }, "bad offset"},
      {"frame width negative", [&](Bytes& b) { put16(b, frames + 33, 0xFFF0); }, "negative size"},
      {"alias table past the end", [&](Bytes& b) { put32(b, kAliasTableAt, size - 127); }, "alias table"},
      {"region section past the end", [&](Bytes& b) { put32(b, kRegionLengthAt, size); }, "region section"},
      {"region rectangles overflow 32 bits", [&](Bytes& b) { put32(b, regions + 64, 0x10000001u); }, "rectangles"},
      {"region groups past the section", [](Bytes& b) { put32(b, kRegionCountAt, 3); }, "cut short"},
  };
  for (const Corruption& c : cases) {
    // Each case damages a fresh copy, so faults do not add up.
    Bytes bad = good;
    c.apply(bad);
    CspriteFile file;
    std::string error;
    EXPECT_FALSE(parseCsprite(bad.data(), bad.size(), file, error)) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
  }
}

TEST(CspriteMalformed, NamesFillingTheirFieldsStayInside) {
  Bytes b = test::sampleBytes();
  const uint32_t animations = get32(b, kAnimationTableAt);
  // With no zero in the field, a reader that looked for one would run on into the bytes behind it.
  // The name must stop at exactly kNameSize characters.
  std::memset(b.data() + animations, 'n', kNameSize);           // no terminating zero
  std::memset(b.data() + animations + 65, 't', kTwinNameSize);  // nor in the twin's field
  CspriteFile file;
  std::string error;
  // Renaming walk leaves the alias run without its target. The parser accepts that, because
  // aliases are matched to animations when the content is built.
  ASSERT_TRUE(parseCsprite(b.data(), b.size(), file, error)) << error;
  EXPECT_EQ(file.animations[0].name, std::string(kNameSize, 'n'));
  EXPECT_EQ(file.animations[0].twinName, std::string(kTwinNameSize, 't'));
  EXPECT_TRUE(file.validate(b.size()));
}

TEST(CspriteMalformed, RegionsAreReadOnlyWhenFlaggedAndSized) {
  Bytes b = test::sampleBytes();
  CspriteFile file;
  std::string error;
  Bytes noFlag = b;
  // Clears the region bit alone and leaves the other flags set. The offset written next would be
  // refused if the section were read, so a successful parse shows it was skipped.
  noFlag[kFlagsAt] &= ~kFlagRegions;
  put32(noFlag, kRegionSectionAt, 0xFFFFFFF0u);  // not looked at
  ASSERT_TRUE(parseCsprite(noFlag.data(), noFlag.size(), file, error)) << error;
  EXPECT_TRUE(file.regions.empty());
  Bytes noLength = b;
  // Here the flag and the group count stay as they were; a length of 0 is enough to mean no
  // regions, and it is not an error.
  put32(noLength, kRegionLengthAt, 0);
  ASSERT_TRUE(parseCsprite(noLength.data(), noLength.size(), file, error)) << error;
  EXPECT_TRUE(file.regions.empty());
}

}  // namespace
}  // namespace kiln
