// The packer: frames land on the atlas where the records say, pixel for
// pixel, and the records carry the description's animations.
#include <gtest/gtest.h>

#include <cstring>

#include "SpritePacker.h"
#include "csprite/CspriteFormat.h"
#include "engine/image/Image.h"
#include "support/ImageFixtures.h"
#include "support/TestSupport.h"

namespace kiln {
namespace {

// A failed decode is recorded as a test failure but the image is still returned, so the caller
// goes on to read its size and format.
std::unique_ptr<Image> decode(const uint8_t* data, size_t size) {
  auto image = std::make_unique<Image>();
  EXPECT_TRUE(image->initWithImageData(data, size));
  return image;
}

// The RGBA pixel of an RGBA8888, RGB888 or I8 image.
void pixelAt(const Image& image, int x, int y, uint8_t out[4]) {
  // Rows are taken as tightly packed: in an RGB888 image 10 pixels wide, pixel (2, 1) starts at
  // byte (1 * 10 + 2) * 3 = 36. Neither x nor y is checked, so the caller must keep both in range.
  const size_t bpp = bytesPerPixel(image.getPixelFormat());
  const uint8_t* p = image.getData() + (size_t(y) * image.getWidth() + x) * bpp;
  // A one-byte pixel repeats its grey in the three colour channels, and a pixel of fewer than four
  // bytes counts as opaque. That lets a JPEG source be compared with an atlas that has alpha.
  out[0] = p[0], out[1] = bpp >= 3 ? p[1] : p[0], out[2] = bpp >= 3 ? p[2] : p[0];
  out[3] = bpp == 4 ? p[3] : 255;
}

TEST(SpritePacker, FramesLandWhereTheRecordsSay) {
  struct Case {
    const char* what;
    std::string description;
    bool separateAlpha;
  } cases[] = {
      {"png", test::fixturePath("hero.json"), false},
      {"png with alpha images", "", true},
  };
  // The second case: the same sprite with separate alpha images.
  std::string json = test::readFile(test::fixturePath("hero.json"));
  // 15 is the length of the replaced text, quotes and space included. The fixture must spell it
  // exactly this way: find would otherwise return npos and replace would throw.
  json.replace(json.find("\"images\": \"png\""), 15, "\"images\": \"png\", \"separateAlpha\": true");
  test::writeFile(test::fixturePath("hero_alpha.json"), json);
  cases[1].description = test::fixturePath("hero_alpha.json");

  for (const Case& c : cases) {
    sprite::PackResult result;
    std::string error;
    ASSERT_TRUE(sprite::packSprite(c.description, {}, result, error)) << error;
    // Six frame records share five packed frames: three for walk, one that idle uses twice, and
    // one for door.
    EXPECT_EQ(result.frameCount, 5) << "walk_0 .. door_0, idle_0 once";
    CspriteFile file;
    ASSERT_TRUE(parseCsprite(result.bytes.data(), result.bytes.size(), file, error)) << error;
    ASSERT_EQ(file.animations.size(), 3u);
    EXPECT_EQ(file.animations[0].name, "walk");
    EXPECT_EQ(file.animations[0].twinName, "walk_mirror");
    EXPECT_EQ(file.animations[0].frames[2].delay, 120u);
    EXPECT_EQ(file.animations[0].frames[2].offsetX, 1.5f);
    EXPECT_EQ(file.animations[1].loopType, 2);
    EXPECT_EQ(file.animations[2].sortX, 20);
    EXPECT_EQ(file.aliases.size(), 2u);
    EXPECT_EQ(file.regions.size(), 2u);
    ASSERT_EQ(file.images.size(), 1u);
    EXPECT_EQ(file.images[0].hasAlpha, c.separateAlpha) << c.what;

    // Image offsets count from the start of the packed bytes, and the range holds a complete image
    // file that decodes by itself.
    auto atlas = decode(result.bytes.data() + file.images[0].colourOffset, file.images[0].colourLength);
    std::unique_ptr<Image> alpha;
    if (c.separateAlpha) {
      alpha = decode(result.bytes.data() + file.images[0].alphaOffset, file.images[0].alphaLength);
      ASSERT_EQ(alpha->getPixelFormat(), PixelFormat::I8);
      // After the merge one read of the atlas gives colour and alpha together, so the pixel loop
      // below serves both cases unchanged.
      ASSERT_TRUE(atlas->mergeAlpha(*alpha));
    }
    // Rows follow the animation order walk, idle, door, and null pads the shorter ones. The loop
    // runs to the parsed frame count, so an animation that grows in the fixture needs more names
    // here.
    const char* sources[3][3] = {{"walk_0.png", "walk_1.png", "walk_2.png"}, {"idle_0.png", "idle_0.png", nullptr},
                                 {"door_0.jpg", nullptr, nullptr}};
    for (size_t a = 0; a < 3; ++a) {
      for (size_t f = 0; f < file.animations[a].frames.size(); ++f) {
        const CspriteFrameRecord& frame = file.animations[a].frames[f];
        const std::vector<uint8_t> bytes = test::fixtureBytes(sources[a][f]);
        auto source = decode(bytes.data(), bytes.size());
        ASSERT_EQ(frame.width, source->getWidth());
        ASSERT_EQ(frame.height, source->getHeight());
        // The loader's rectangle: integer part of pixel size x fraction, in float.
        const int x0 = static_cast<int>(static_cast<float>(atlas->getWidth()) * frame.left);
        const int y0 = static_cast<int>(static_cast<float>(atlas->getHeight()) * frame.top);
        // pixelAt does no bounds check, so the rectangle must be shown to lie inside the atlas
        // before its pixels are read.
        ASSERT_LE(x0 + frame.width, atlas->getWidth());
        ASSERT_LE(y0 + frame.height, atlas->getHeight());
        for (int y = 0; y < frame.height; ++y)
          for (int x = 0; x < frame.width; ++x) {
            uint8_t want[4], got[4];
            pixelAt(*source, x, y, want);
            pixelAt(*atlas, x0 + x, y0 + y, got);
            ASSERT_EQ(std::memcmp(want, got, 4), 0)
                << c.what << " " << sources[a][f] << " at " << x << "," << y;
          }
      }
    }
  }
}

// The cast truncates, so a product just under x would come out as x - 1 and shift a frame by one
// pixel. Sizes up to 77 are tried at every x, the larger ones at every seventh.
TEST(SpritePacker, FractionsRoundTripThroughTheLoadersArithmetic) {
  for (int size : {1, 3, 7, 65, 77, 333, 1000, 2047, 2048, 4095})
    for (int x = 0; x < size; x += (size > 100 ? 7 : 1))
      ASSERT_EQ(static_cast<int>(static_cast<float>(size) * sprite::pixelFraction(x, size)), x) << x << "/" << size;
}

TEST(SpritePacker, BadDescriptionsAreRefused) {
  // The reason is a fragment of the expected message, which ties a refusal to its own cause. For
  // instance, hero.json can be read and so fails only at decoding, while nope.png already fails at
  // reading.
  struct Case {
    const char* what;
    const char* json;
    const char* reason;
  } cases[] = {
      {"not JSON", "{", "not a JSON object"},
      {"no animations", "{}", "no \"animations\""},
      {"missing frame", R"({"animations":[{"name":"a","frames":["nope.png"]}]})", "cannot read"},
      {"frame not an image", R"({"animations":[{"name":"a","frames":["hero.json"]}]})", "cannot decode"},
      {"name too long",
       R"({"animations":[{"name":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","frames":["walk_0.png"]}]})",
       "too long"},
      {"bad rect", R"({"animations":[{"name":"a","frames":["walk_0.png"]}],"regions":[{"animation":"a","rects":[[1,2]]}]})",
       "rect"},
  };
  for (const Case& c : cases) {
    // c has to be a reference: its address minus the start of the array is the case index, which
    // gives bad_0.json to bad_5.json.
    const std::string path = test::fixturePath(std::string("bad_") + std::to_string(&c - cases) + ".json");
    test::writeFile(path, c.json);
    sprite::PackResult result;
    std::string error;
    EXPECT_FALSE(sprite::packSprite(path, {}, result, error)) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
  }
}

}  // namespace
}  // namespace kiln
