// Bad image bytes: each case fails cleanly (false, an empty image, a log
// line) instead of crashing, reading out of range or allocating without bound.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/image/Image.h"
#include "support/ImageFixtures.h"
#include "support/TestSupport.h"

namespace kiln {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes fixture(const char* name) { return test::fixtureBytes(name); }
Bytes cut(Bytes b, size_t n) {
  b.resize(std::min(n, b.size()));
  return b;
}
Bytes patched(Bytes b, size_t at, std::initializer_list<uint8_t> values) {
  for (uint8_t v : values) {
    if (at < b.size()) b[at] = v;
    ++at;
  }
  return b;
}
Bytes text(const std::string& s) { return {s.begin(), s.end()}; }

Bytes tga(uint8_t type, uint8_t bits, uint16_t w, uint16_t h, size_t payload, uint8_t mapType = 0) {
  Bytes b(18 + payload, 0);
  b[1] = mapType;
  b[2] = type;
  b[12] = w & 0xFF, b[13] = w >> 8, b[14] = h & 0xFF, b[15] = h >> 8;
  b[16] = bits;
  return b;
}

Bytes lut(int n, int points, const char* value = "1 2 3") {
  std::string s = "#LUT\nLUT_3D_SIZE " + std::to_string(n) + "\n#LUT data points\n";
  for (int i = 0; i < points; ++i) s += std::string(value) + "\n";
  return text(s);
}

struct BadCase {
  const char* what;
  Bytes bytes;
};

TEST(ImageMalformed, EveryCaseFailsCleanly) {
  Bytes hugeJpeg = fixture("rgb.jpg");
  // The frame header's height and width (SOF0 marker FF C0, then length,
  // precision, height, width).
  for (size_t i = 0; i + 8 < hugeJpeg.size(); ++i) {
    if (hugeJpeg[i] == 0xFF && hugeJpeg[i + 1] == 0xC0) {
      hugeJpeg[i + 5] = 0xFF, hugeJpeg[i + 6] = 0xF0, hugeJpeg[i + 7] = 0xFF, hugeJpeg[i + 8] = 0xF0;
      break;
    }
  }
  Bytes hugePng = fixture("rgb.png");
  hugePng = patched(hugePng, 16, {0x00, 0x01, 0x86, 0xA0});  // width 100000 (the CRC fails as well)

  Bytes pkm = fixture("rgb.pkm");
  Bytes pvr = fixture("rgba8888.pvr");
  Bytes dds = fixture("rgba_dxt5.dds");

  Bytes paletteTga = tga(1, 8, 2, 1, 3 * 2 + 2, 1);
  paletteTga[5] = 2;   // two palette entries
  paletteTga[7] = 24;  // of 24 bits
  paletteTga[18 + 6] = 0, paletteTga[18 + 7] = 5;  // second pixel's index is past the palette

  Bytes rleTga = tga(10, 24, 2, 2, 1 + 3);
  rleTga[18] = 0x80 | 9;  // a run of 10 pixels into a 4-pixel image

  const BadCase cases[] = {
      {"empty", {}},
      {"one byte", {0x42}},
      {"random bytes", text("this is not an image at all, just words")},
      {"JPEG header only", cut(fixture("rgb.jpg"), 40)},
      {"JPEG of 65520 x 65520", hugeJpeg},
      {"PNG signature only", cut(fixture("rgb.png"), 8)},
      {"PNG cut in its data", cut(fixture("rgb.png"), 100)},
      {"PNG of width 100000", hugePng},
      {"JPEG XR cut short", cut(fixture("rgb.jxr"), 60)},
      {"JPEG XR header only", cut(fixture("rgb.jxr"), 3)},
      {"PKM shorter than its blocks", cut(pkm, pkm.size() - 1)},
      {"PKM header only", cut(pkm, 16)},
      {"PVR with 9 mip levels in the bytes of 2", patched(pvr, 44, {9})},
      {"PVR with an unknown pixel format", patched(pvr, 8, {'x'})},
      {"PVR with metadata past the end", patched(pvr, 48, {0xFF, 0xFF, 0xFF, 0x7F})},
      {"DDS cut in its blocks", cut(dds, dds.size() - 1)},
      {"DDS not DXT", patched(dds, 84, {'A', 'T', 'I', '2'})},
      {"DDS header only", cut(dds, 100)},
      {"TGA of an unknown type", tga(7, 24, 2, 2, 12)},
      {"TGA of 12 bits", tga(2, 12, 2, 2, 12)},
      {"TGA shorter than its pixels", tga(2, 24, 4, 4, 47)},
      {"TGA of size 0", tga(2, 24, 0, 4, 0)},
      {"TGA run past the image", rleTga},
      {"TGA palette index out of range", paletteTga},
      {"TGA true colour with a palette flag", tga(2, 24, 1, 1, 3, 1)},
      {"LUT without points", text("#LUT\nLUT_3D_SIZE 2\n")},
      {"LUT with too few points", lut(2, 7)},
      {"LUT of size 1", lut(1, 1)},
      {"LUT of size 65", lut(65, 0)},
      {"LUT data before its size", text("#LUT\n#LUT data points\n1 2 3\n")},
      {"LUT with a bad line", lut(2, 8, "1 two 3")},
  };
  for (const BadCase& c : cases) {
    Image image;
    image.setSeparateAlphaFollows(true);
    image.setReduceTo16Bit(true);
    EXPECT_FALSE(image.initWithImageData(c.bytes.data(), c.bytes.size())) << c.what;
    EXPECT_EQ(image.getWidth(), 0) << c.what;
    EXPECT_EQ(image.getDataLen(), 0u) << c.what;
  }
}

TEST(ImageMalformed, LibraryErrorsAreLoggedNotFatal) {
  test::LogCapture logs;
  const Bytes jpeg = cut(fixture("rgb.jpg"), 40);
  const Bytes png = cut(fixture("rgb.png"), 100);
  Image image;
  EXPECT_FALSE(image.initWithImageData(jpeg.data(), jpeg.size()));
  EXPECT_FALSE(image.initWithImageData(png.data(), png.size()));
  EXPECT_TRUE(logs.contains("Image: JPEG error:"));
  EXPECT_TRUE(logs.contains("Image: PNG error:"));
  // The process is still here, and the decoders still work.
  const Bytes good = fixture("rgb.jpg");
  EXPECT_TRUE(image.initWithImageData(good.data(), good.size()));
}

TEST(ImageMalformed, UncompressedLevelsStayConsistentThroughConversion) {
  // Found by the fuzzer: the 16-bit conversion of an RGBA8888 PVR with two
  // mip levels kept the levels of the 32-bit bytes it replaced.
  const Bytes pvr = fixture("rgba8888.pvr");
  Image image;
  ASSERT_TRUE(image.initWithImageData(pvr.data(), pvr.size()));
  ASSERT_EQ(image.getNumberOfMipmaps(), 2);
  image.convert16bit();
  EXPECT_EQ(image.getPixelFormat(), PixelFormat::RGBA4444);
  EXPECT_EQ(image.getDataLen(), size_t(image.getWidth()) * image.getHeight() * 2);
  for (const auto& level : image.getMipmaps()) EXPECT_LE(level.offset + level.length, image.getDataLen());
}

TEST(ImageMalformed, LutValuesAreClampedToBytes) {
  const Bytes bytes = lut(4, 64, "-20 300 128");
  Image image;
  ASSERT_TRUE(image.initWithImageData(bytes.data(), bytes.size()));
  EXPECT_EQ(image.getWidth(), 8);  // 2 x 2 tiles of 4 x 4
  EXPECT_EQ(image.getData()[0], 0);
  EXPECT_EQ(image.getData()[1], 255);
  EXPECT_EQ(image.getData()[2], 128);
}

}  // namespace
}  // namespace kiln
