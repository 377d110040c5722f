// Decoding real files made with Debian's tools, compared with the reference
// decoders' output after the pixel conversions the image layer applies.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/image/Image.h"
#include "support/ImageFixtures.h"

namespace kiln {
namespace {

using test::convertReference;
using test::firstDifference;
using test::fixtureBytes;
using test::Pixels;

// Tells where the expected pixels come from: a stored Netpbm file, or a fresh decode of the PNG by
// libpng while the test runs.
enum Reference { kNetpbm, kLibpng };

struct DecodeCase {
  const char* file;
  // Asks for 16-bit output. In the table it turns RGB888 into RGB565 and RGBA8888 into RGBA4444,
  // while I8 stays as it is.
  bool reduce;
  // Announces that an alpha image will be merged later, so an image without alpha is decoded into
  // a format that has room for it: rgb.jpg gives RGBA8888 instead of RGB888.
  bool alphaFollows;
  Image::Format fileType;
  PixelFormat format;
  // A Netpbm file holding the expected pixels, or the name of the PNG itself when kind is kLibpng.
  const char* reference;
  Reference kind;
  // Channel count requested from libpngReference; it is 0 in the Netpbm rows, where it is not
  // read.
  int referenceChannels;  // for libpng
};

class DecodeAgainstReference : public ::testing::TestWithParam<DecodeCase> {};

// Decodes one fixture with the row's switches, then converts the reference pixels to the row's
// format and compares the two buffers. The conversion lets one reference file serve several output
// formats.
TEST_P(DecodeAgainstReference, PixelsMatch) {
  const DecodeCase& c = GetParam();
  const std::vector<uint8_t> file = fixtureBytes(c.file);
  // A fixture that cannot be read ends the case here, so it is not mistaken for a decoder failure.
  ASSERT_FALSE(file.empty()) << c.file;
  Image image;
  // Both switches have to be set before initWithImageData, because they decide the format the
  // decoder produces.
  image.setReduceTo16Bit(c.reduce);
  image.setSeparateAlphaFollows(c.alphaFollows);
  ASSERT_TRUE(image.initWithImageData(file.data(), file.size())) << c.file;
  EXPECT_EQ(image.getFileType(), c.fileType);
  // An assertion, not an expectation: the expected bytes below are built for c.format, so
  // comparing them with pixels of another format would tell nothing.
  ASSERT_EQ(image.getPixelFormat(), c.format) << pixelFormatName(image.getPixelFormat());

  const Pixels ref = c.kind == kNetpbm ? test::readNetpbm(c.reference)
                                       : test::libpngReference(c.reference, c.referenceChannels);
  // An unreadable reference stops the case here instead of being compared as an empty image.
  ASSERT_GT(ref.width, 0) << c.reference;
  EXPECT_EQ(image.getWidth(), ref.width);
  EXPECT_EQ(image.getHeight(), ref.height);
  const std::vector<uint8_t> expected = convertReference(ref, c.format);
  // A result of -1 means the buffers agree; on a failure the value printed comes from the first
  // difference, which is more use than a dump of both buffers.
  EXPECT_EQ(firstDifference(image.pixels(), expected), -1) << c.file << " as " << pixelFormatName(c.format);
}

constexpr auto JPG = Image::Format::JPG;
constexpr auto PNG = Image::Format::PNG;
constexpr auto JXR = Image::Format::JXR;
constexpr auto TGA = Image::Format::TGA;

// rgb.jpg runs through all four combinations of the two switches, giving RGB888, RGB565, RGBA8888
// and RGBA4444. A new row needs the format its switches lead to, as well as a reference with the
// same width and height.
INSTANTIATE_TEST_SUITE_P(
    Files, DecodeAgainstReference,
    ::testing::Values(
        // JPEG against djpeg.
        DecodeCase{"rgb.jpg", false, false, JPG, PixelFormat::RGB888, "rgb.jpg.ref.ppm", kNetpbm, 0},
        DecodeCase{"rgb.jpg", true, false, JPG, PixelFormat::RGB565, "rgb.jpg.ref.ppm", kNetpbm, 0},
        DecodeCase{"rgb.jpg", false, true, JPG, PixelFormat::RGBA8888, "rgb.jpg.ref.ppm", kNetpbm, 0},
        DecodeCase{"rgb.jpg", true, true, JPG, PixelFormat::RGBA4444, "rgb.jpg.ref.ppm", kNetpbm, 0},
        DecodeCase{"grey.jpg", false, false, JPG, PixelFormat::I8, "grey.jpg.ref.pgm", kNetpbm, 0},
        DecodeCase{"grey.jpg", true, false, JPG, PixelFormat::I8, "grey.jpg.ref.pgm", kNetpbm, 0},
        DecodeCase{"grey.jpg", false, true, JPG, PixelFormat::RGBA8888, "grey.jpg.ref.pgm", kNetpbm, 0},
        // PNG against libpng's own decode.
        DecodeCase{"rgba.png", false, false, PNG, PixelFormat::RGBA8888, "rgba.png", kLibpng, 4},
        DecodeCase{"rgb.png", false, false, PNG, PixelFormat::RGB888, "rgb.png", kLibpng, 3},
        DecodeCase{"grey.png", false, false, PNG, PixelFormat::I8, "grey.png", kLibpng, 1},
        DecodeCase{"palette.png", false, false, PNG, PixelFormat::RGBA8888, "palette.png", kLibpng, 4},
        DecodeCase{"interlaced.png", false, false, PNG, PixelFormat::RGBA8888, "interlaced.png", kLibpng, 4},
        DecodeCase{"greyalpha.png", false, false, PNG, PixelFormat::RGBA8888, "greyalpha.png", kLibpng, 4},
        // 16-bit channels keep their high byte: the 8-bit source.
        DecodeCase{"rgb16.png", false, false, PNG, PixelFormat::RGB888, "src_rgb.ppm", kNetpbm, 0},
        // JPEG XR against JxrDecApp.
        DecodeCase{"rgb.jxr", false, false, JXR, PixelFormat::RGB888, "rgb.jxr.ref.pnm", kNetpbm, 0},
        DecodeCase{"rgb.jxr", false, true, JXR, PixelFormat::RGBA8888, "rgb.jxr.ref.pnm", kNetpbm, 0},
        DecodeCase{"rgba.jxr", false, false, JXR, PixelFormat::RGBA8888, "rgba.jxr.ref.pam", kNetpbm, 0},
        // TGA is lossless: the sources themselves.
        DecodeCase{"rgba.tga", false, false, TGA, PixelFormat::RGBA8888, "src_rgba.pam", kNetpbm, 0},
        DecodeCase{"rgba_rle.tga", false, false, TGA, PixelFormat::RGBA8888, "src_rgba.pam", kNetpbm, 0},
        DecodeCase{"rgb.tga", false, false, TGA, PixelFormat::RGB888, "src_rgb.ppm", kNetpbm, 0},
        DecodeCase{"grey.tga", false, false, TGA, PixelFormat::I8, "src_grey.pgm", kNetpbm, 0}));

// Checks that detection works from the bytes alone, since detectFormat gets no file name, and pins
// the numeric value of each listed format.
TEST(ImageDecode, DetectionOrderAndCodes) {
  struct Case {
    const char* file;
    Image::Format format;
    int code;
  } cases[] = {
      {"rgb.jpg", Image::Format::JPG, 1},     {"rgb.png", Image::Format::PNG, 2},
      {"rgba8888.pvr", Image::Format::PVR, 5}, {"rgb.jxr", Image::Format::JXR, 6},
      {"rgb.pkm", Image::Format::ETC, 7},     {"rgba_dxt5.dds", Image::Format::S3TC, 8},
      {"lut16.lut", Image::Format::LUT, 11},  {"rgb.tga", Image::Format::TGA, 10},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> file = fixtureBytes(c.file);
    EXPECT_EQ(Image::detectFormat(file.data(), file.size()), c.format) << c.file;
    // Fails if someone reorders the enum or inserts an entry that shifts these values.
    EXPECT_EQ(static_cast<int>(c.format), c.code);
  }
  // A little-endian TIFF starts with "II" too, and is not taken for JPEG XR.
  const std::vector<uint8_t> tiff = fixtureBytes("rgba.tif");
  EXPECT_NE(Image::detectFormat(tiff.data(), tiff.size()), Image::Format::JXR);
  Image image;
  // TIFF is refused altogether, not merely kept away from the JPEG XR decoder.
  EXPECT_FALSE(image.initWithImageData(tiff.data(), tiff.size()));
}

// ETC1 data is handed on as stored: the test compares the image's bytes with the file's and checks
// that neither way of asking for 16 bits touches them.
TEST(ImageDecode, Etc1KeepsTheBlocksOfThePkmFile) {
  const std::vector<uint8_t> file = fixtureBytes("rgb.pkm");
  ASSERT_TRUE(Image::isEtc1(file.data(), file.size()));
  Image image;
  image.setReduceTo16Bit(true);  // compressed data is never reduced
  ASSERT_TRUE(image.initWithImageData(file.data(), file.size()));
  EXPECT_EQ(image.getPixelFormat(), PixelFormat::ETC);
  EXPECT_TRUE(image.isCompressed());
  // 30 x 18 rounded up to whole blocks.
  EXPECT_EQ(image.getWidth(), 32);
  EXPECT_EQ(image.getHeight(), 20);
  // 32 x 20 pixels make 8 x 5 blocks of 4 x 4, and an ETC1 block takes 8 bytes: 320 bytes in all.
  ASSERT_EQ(image.getDataLen(), size_t(8 * 5 * 8));
  // The blocks start after the 16-byte PKM header, so an exact match shows they were neither
  // decoded nor reordered.
  EXPECT_EQ(std::memcmp(image.getData(), file.data() + 16, image.getDataLen()), 0);
  // The explicit conversion has to leave compressed data alone too, just as the switch set before
  // loading did.
  image.convert16bit();
  EXPECT_EQ(image.getPixelFormat(), PixelFormat::ETC);
}

// The byte counts follow from the block sizes. 37 x 23 pixels need 10 x 6 blocks, since partial
// blocks count as whole ones: 960 bytes at 16 per DXT5 block, 480 at 8 per DXT1 block. The
// RGBA8888 file holds 8 x 4 and 4 x 2 pixels at 4 bytes, 128 + 32 = 160. PVRTC at 4 bits per pixel
// gives 128 bytes for 16 x 16.
TEST(ImageDecode, S3tcAndPvrKeepTheirLevels) {
  struct Case {
    const char* file;
    PixelFormat format;
    int width, height, levels;
    size_t bytes;
  } cases[] = {
      {"rgba_dxt5.dds", PixelFormat::S3TC_DXT5, 37, 23, 1, 10 * 6 * 16},
      {"rgb_dxt1.dds", PixelFormat::S3TC_DXT1, 37, 23, 1, 10 * 6 * 8},
      {"rgba8888.pvr", PixelFormat::RGBA8888, 8, 4, 2, 8 * 4 * 4 + 4 * 2 * 4},
      {"pvrtc4.pvr", PixelFormat::PVRTC4A, 16, 16, 1, 128},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> file = fixtureBytes(c.file);
    Image image;
    ASSERT_TRUE(image.initWithImageData(file.data(), file.size())) << c.file;
    EXPECT_EQ(image.getPixelFormat(), c.format) << c.file;
    // Unlike the ETC image above, the DDS images report their true size, 37 x 23, and not the size
    // rounded up to whole blocks.
    EXPECT_EQ(image.getWidth(), c.width) << c.file;
    EXPECT_EQ(image.getHeight(), c.height) << c.file;
    EXPECT_EQ(image.getNumberOfMipmaps(), c.levels) << c.file;
    // The length covers all levels together, not just the largest one.
    EXPECT_EQ(image.getDataLen(), c.bytes) << c.file;
  }
  const std::vector<uint8_t> pvr = fixtureBytes("rgba8888.pvr");
  Image image;
  ASSERT_TRUE(image.initWithImageData(pvr.data(), pvr.size()));
  // The premultiplied state is read from the file; nothing in this test sets it.
  EXPECT_TRUE(image.hasPremultipliedAlpha());
  EXPECT_EQ(image.getData()[0], 0);  // first pixel of the source gradient
  EXPECT_EQ(image.getData()[3], 255);
}

// The value the fixture's table stores at (i, j, k).
uint8_t lutValue(int n, int index) { return static_cast<uint8_t>((index * 255) / (n - 1)); }

// Checks both layouts of a lookup table with n entries per axis: n square slices tiled into one
// flat RGB888 image, and a cube when 3D textures are supported.
TEST(ImageDecode, LookupTableLayouts) {
  struct Case {
    const char* file;
    int n;
    int side;
  } cases[] = {{"lut16.lut", 16, 64}, {"lut17.lut", 17, 85}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> file = fixtureBytes(c.file);
    Image flat;
    ASSERT_TRUE(flat.initWithImageData(file.data(), file.size())) << c.file;
    EXPECT_EQ(flat.getPixelFormat(), PixelFormat::RGB888);
    ASSERT_EQ(flat.getWidth(), c.side) << c.file;
    ASSERT_EQ(flat.getHeight(), c.side);
    // Finds the smallest square grid that holds n slices. 16 slices fill 4 x 4 tiles, a side of
    // 64; 17 need 5 x 5, a side of 85, which leaves 8 tiles without a slice. Those spare tiles are
    // not compared.
    int tiles = 1;
    while (tiles * tiles < c.n) ++tiles;
    for (int i = 0; i < c.n; ++i)
      for (int j = 0; j < c.n; ++j)
        for (int k = 0; k < c.n; ++k) {
          // j picks the tile, counting down a column of tiles before moving right; i is the row
          // and k the column inside it. For n = 16 and (3, 5, 9), j = 5 is tile row 1, tile column
          // 1, so row = 3 + 16 = 19 and column = 16 + 9 = 25.
          const int row = i + c.n * (j % tiles), column = c.n * (j / tiles) + k;
          // Continuing that example, the pixel starts at byte (19 * 64 + 25) * 3 = 3723.
          const uint8_t* px = flat.getData() + (size_t(row) * c.side + column) * 3;
          ASSERT_EQ(px[0], lutValue(c.n, i)) << c.file << " " << i << "," << j << "," << k;
          ASSERT_EQ(px[1], lutValue(c.n, j));
          ASSERT_EQ(px[2], lutValue(c.n, k));
        }
  }

  // This switch is static and so shared by every Image in the process.
  Image::setSupports3DTextures(true);
  const std::vector<uint8_t> file = fixtureBytes("lut16.lut");
  Image cube;
  const bool ok = cube.initWithImageData(file.data(), file.size());
  // Switched back before the result is asserted: a failing ASSERT returns from the test at once
  // and would leave 3D textures on for the tests that follow.
  Image::setSupports3DTextures(false);
  ASSERT_TRUE(ok);
  EXPECT_EQ(cube.getWidth(), 16);
  EXPECT_EQ(cube.getHeight(), 16);
  EXPECT_EQ(cube.getDepth(), 16);
  // One tightly packed block of 16 slices, 12288 bytes, without the tiling of the flat image.
  ASSERT_EQ(cube.getDataLen(), size_t(16 * 16 * 16 * 3));
  // File order: entry (i, j, k) at ((i * 16 + j) * 16 + k).
  const size_t at = ((size_t(3) * 16 + 5) * 16 + 9) * 3;
  // The three values expected are 51, 85 and 153, for example 3 * 255 / 15 = 51.
  EXPECT_EQ(cube.getData()[at], lutValue(16, 3));
  EXPECT_EQ(cube.getData()[at + 1], lutValue(16, 5));
  EXPECT_EQ(cube.getData()[at + 2], lutValue(16, 9));
}

// ------------------------------------------------------------ alpha and 16 bits

std::unique_ptr<Image> decodeFixture(const char* name, bool reduce = false, bool alphaFollows = false) {
  const std::vector<uint8_t> file = fixtureBytes(name);
  auto image = std::make_unique<Image>();
  image->setReduceTo16Bit(reduce);
  image->setSeparateAlphaFollows(alphaFollows);
  // EXPECT and not ASSERT, because a fatal assertion can only be used in a function returning
  // void. The image is therefore returned even when decoding failed, and the caller's own checks
  // have to notice.
  EXPECT_TRUE(image->initWithImageData(file.data(), file.size())) << name;
  return image;
}

// Fills an image with a repeatable pattern that wraps at 256: seed 90 gives 90, 127, 164 and so
// on. As 37 is odd, 256 consecutive bytes are all different, so a wrong offset or stride shows up
// in a comparison.
std::vector<uint8_t> rawImage(PixelFormat format, int w, int h, uint8_t seed) {
  std::vector<uint8_t> v(size_t(w) * h * bytesPerPixel(format));
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(seed + i * 37);
  return v;
}

// Lists which pairs of colour and alpha formats can be merged and what format comes out. Merging
// may change the format of the colour image: RGB888 becomes RGBA8888 with a grey alpha, but
// RGBA4444 with an RGB888 mask.
TEST(ImageAlpha, MergeTable) {
  struct Case {
    const char* what;
    PixelFormat colour;
    PixelFormat alpha;
    // The colour image is 5 pixels wide, so 4 makes the sizes differ.
    int alphaWidth;
    bool merges;
    PixelFormat result;
  } cases[] = {
      {"colour mask", PixelFormat::RGB888, PixelFormat::RGB888, 5, true, PixelFormat::RGBA4444},
      {"grey into RGBA8888", PixelFormat::RGBA8888, PixelFormat::I8, 5, true, PixelFormat::RGBA8888},
      {"grey into RGBA4444", PixelFormat::RGBA4444, PixelFormat::I8, 5, true, PixelFormat::RGBA4444},
      {"mask into RGBA8888", PixelFormat::RGBA8888, PixelFormat::RGB888, 5, true, PixelFormat::RGBA8888},
      {"grey widens RGB888", PixelFormat::RGB888, PixelFormat::I8, 5, true, PixelFormat::RGBA8888},
      {"other size", PixelFormat::RGBA8888, PixelFormat::I8, 4, false, PixelFormat::RGBA8888},
      {"RGB565 takes none", PixelFormat::RGB565, PixelFormat::I8, 5, false, PixelFormat::RGB565},
      {"RGBA alpha image", PixelFormat::RGBA8888, PixelFormat::RGBA8888, 5, false, PixelFormat::RGBA8888},
  };
  for (const Case& c : cases) {
    Image colour, alpha;
    const auto colourBytes = rawImage(c.colour, 5, 3, 1);
    // Seeded differently from the colour bytes, so colour mistakenly read as alpha does not pass.
    const auto alphaBytes = rawImage(c.alpha, c.alphaWidth, 3, 90);
    ASSERT_TRUE(colour.initWithRawData(colourBytes, c.colour, 5, 3));
    ASSERT_TRUE(alpha.initWithRawData(alphaBytes, c.alpha, c.alphaWidth, 3));
    EXPECT_EQ(colour.mergeAlpha(alpha), c.merges) << c.what;
    EXPECT_EQ(colour.getPixelFormat(), c.result) << c.what;
    if (!c.merges) {
      EXPECT_EQ(colour.pixels(), colourBytes) << c.what << ": a failed merge changes nothing";
      continue;
    }
    // Alpha comes from the first byte of each alpha pixel: the grey value of I8, or the red
    // channel of RGB888.
    const size_t stride = bytesPerPixel(c.alpha);
    // 15 is the 5 x 3 pixels of the colour image.
    for (size_t i = 0; i < 15; ++i) {
      const uint8_t a = alphaBytes[i * stride];
      const uint8_t* px = colour.getData() + i * bytesPerPixel(c.result);
      if (c.result == PixelFormat::RGBA8888) {
        ASSERT_EQ(px[3], a) << c.what << " pixel " << i;
        // When RGB888 is widened, its three colour bytes must arrive unchanged beside the new
        // alpha.
        if (c.colour == PixelFormat::RGB888) {
          ASSERT_EQ(std::memcmp(px, &colourBytes[i * 3], 3), 0);
        }
      } else {
        uint16_t v, before;
        // Copied out with memcpy because the byte buffer may not be read directly as uint16_t
        // without breaking the aliasing rules.
        std::memcpy(&v, px, 2);
        if (c.colour == PixelFormat::RGB888) {
          const uint8_t* rgb = &colourBytes[i * 3];
          before = toRGBA4444(rgb[0], rgb[1], rgb[2], a);
          ASSERT_EQ(v, before) << c.what << " pixel " << i;
        } else {
          std::memcpy(&before, &colourBytes[i * 2], 2);
          // RGBA4444 keeps alpha in its low four bits, so only those are replaced, by the high
          // half of the 8-bit alpha. A pixel 0x1234 with alpha 0xAB becomes 0x123A.
          ASSERT_EQ(v, (before & 0xFFF0) | (a >> 4)) << c.what << " pixel " << i;
        }
      }
    }
  }
}

// Runs the whole path for a picture stored as two JPEG files. The colour is decoded straight to
// RGBA4444 with its alpha still to come, then the grey image is merged in. The outcome must equal
// a single conversion of both references, so reducing first and merging later loses nothing more.
TEST(ImageAlpha, JpegColourWithJpegAlphaReducesToRgba4444) {
  auto colour = decodeFixture("rgb.jpg", true, true);
  auto alpha = decodeFixture("alpha.jpg");
  ASSERT_EQ(alpha->getPixelFormat(), PixelFormat::I8);
  ASSERT_TRUE(colour->mergeAlpha(*alpha));
  const Pixels rgb = test::readNetpbm("rgb.jpg.ref.ppm");
  const Pixels a = test::readNetpbm("alpha.jpg.ref.pgm");
  EXPECT_EQ(firstDifference(colour->pixels(), convertReference(rgb, PixelFormat::RGBA4444, &a.bytes)), -1);
}

// Checks which formats convert16bit changes, and that the others keep their bytes exactly.
TEST(ImageAlpha, Convert16BitTable) {
  struct Case {
    PixelFormat from;
    PixelFormat to;
  } cases[] = {{PixelFormat::RGB888, PixelFormat::RGB565},
               {PixelFormat::RGBA8888, PixelFormat::RGBA4444},
               {PixelFormat::I8, PixelFormat::I8},
               {PixelFormat::RGB565, PixelFormat::RGB565}};
  for (const Case& c : cases) {
    Image image;
    const auto bytes = rawImage(c.from, 3, 2, 7);
    ASSERT_TRUE(image.initWithRawData(bytes, c.from, 3, 2));
    image.convert16bit();
    EXPECT_EQ(image.getPixelFormat(), c.to);
    if (c.from == c.to) {
      EXPECT_EQ(image.pixels(), bytes);
      continue;
    }
    test::Pixels src{3, 2, c.from == PixelFormat::RGB888 ? 3 : 4, bytes};
    EXPECT_EQ(image.pixels(), convertReference(src, c.to)) << pixelFormatName(c.from);
    // Six pixels shrink to 12 bytes in both cases: from 18 for RGB888, a factor of 2/3, and from
    // 24 for RGBA8888, a half.
    EXPECT_EQ(image.getDataLen(), c.from == PixelFormat::RGB888 ? bytes.size() * 2 / 3 : bytes.size() / 2);
  }
  // The attached alpha image follows when it is RGB888.
  Image colour;
  ASSERT_TRUE(colour.initWithRawData(rawImage(PixelFormat::RGBA8888, 2, 2, 1), PixelFormat::RGBA8888, 2, 2));
  auto mask = std::make_unique<Image>();
  ASSERT_TRUE(mask->initWithRawData(rawImage(PixelFormat::RGB888, 2, 2, 1), PixelFormat::RGB888, 2, 2));
  // The mask is moved into the colour image, so it is reachable from here on only through
  // getAlphaImage.
  colour.setAlphaImage(std::move(mask));
  colour.convert16bit();
  EXPECT_EQ(colour.getAlphaImage()->getPixelFormat(), PixelFormat::RGB565);
}

}  // namespace
}  // namespace kiln
