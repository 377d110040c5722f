// Decoded images drawn as textures on a real GL context and read back: the
// GPU's view of the pixels matches the reference decoders' (etc1tool for
// ETC1, djpeg and libpng for the 16-bit reductions).
#include <gtest/gtest.h>

#include <cstring>

#include "RenderFixture.h"
#include "csprite/CspriteContent.h"
#include "engine/image/Image.h"
#include "engine/render/RenderTypes.h"
#include "support/ImageFixtures.h"

namespace kiln::test {
namespace {

class TextureDrawTest : public RenderFixture {};

// Expands an n-bit channel the way GL does (to the nearest 8-bit value).
int expand(int v, int bits) { return (v * 255 + ((1 << bits) - 1) / 2) / ((1 << bits) - 1); }

// The colours the framebuffer should hold, in image order with the top row first.
struct Expected {
  int width, height;
  std::vector<Rgba> pixels;
};

// Applies to the reference the same loss of bits that the texture format causes. The reference
// needs at least three channels, because green and blue are read without a check.
Expected fromReference(const Pixels& ref, PixelFormat format) {
  Expected e{ref.width, ref.height, {}};
  for (int i = 0; i < ref.width * ref.height; ++i) {
    const int r = ref.bytes[i * ref.channels], g = ref.bytes[i * ref.channels + 1], b = ref.bytes[i * ref.channels + 2];
    const int a = ref.channels == 4 ? ref.bytes[i * 4 + 3] : 255;
    switch (format) {
      // Low bits are cut and the rest is widened as GL does: red 130 becomes 16 in five bits, and
      // (16 * 255 + 15) / 31 gives 132. The format has no alpha, so it reads as 255.
      case PixelFormat::RGB565: e.pixels.push_back({expand(r >> 3, 5), expand(g >> 2, 6), expand(b >> 3, 5), 255}); break;
      // Multiplying by 17 maps 0..15 exactly onto 0..255: 200 becomes 12, then 204.
      case PixelFormat::RGBA4444: e.pixels.push_back({(r >> 4) * 17, (g >> 4) * 17, (b >> 4) * 17, (a >> 4) * 17}); break;
      default: e.pixels.push_back({r, g, b, a}); break;
    }
  }
  return e;
}

TEST_F(TextureDrawTest, DecodedTexturesDrawTheReferencePixels) {
  struct Case {
    const char* file;
    bool reduce;
    PixelFormat format;
    const char* reference;
    bool png;
    int tolerance;
  } cases[] = {
      {"rgb.pkm", false, PixelFormat::ETC, "rgb.pkm.ref.ppm", false, 0},
      {"rgb.jpg", true, PixelFormat::RGB565, "rgb.jpg.ref.ppm", false, 1},
      {"rgba.png", true, PixelFormat::RGBA4444, "rgba.png", true, 1},
      {"rgb.jxr", false, PixelFormat::RGB888, "rgb.jxr.ref.pnm", false, 0},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = fixtureBytes(c.file);
    Image image;
    image.setReduceTo16Bit(c.reduce);
    ASSERT_TRUE(image.initWithImageData(bytes.data(), bytes.size())) << c.file;
    // Reduction takes two steps: the flag set before decoding, and this conversion afterwards.
    if (c.reduce) image.convert16bit();
    ASSERT_EQ(image.getPixelFormat(), c.format) << c.file;
    RefPtr<Texture2D> texture = textureFromImage(image);
    ASSERT_TRUE(texture) << c.file;
    const float w = float(image.getWidth()), h = float(image.getHeight());
    const CapturedFrame f = frame([&](Renderer& r) {
      // The quad has the image's own size and touches row 64 at the top, so one texel covers one
      // pixel. Images must therefore be no taller than 64.
      const V3F_C4B_T2F_Quad quad = quadAt(0, 64 - h, w, 64);
      r.drawQuads(texture->getHandle(), textured(), BlendFunc::disable(), Mat4(), nullptr, 1, &quad, true);
    });
    const Expected want = fromReference(c.png ? libpngReference(c.reference, 4) : readNetpbm(c.reference), c.format);
    // A reference that could not be read comes back empty. Without this check the loops would
    // compare nothing and the case would pass.
    ASSERT_GT(want.width, 0) << c.reference;
    // Stops after five wrong pixels per file, so a broken format does not flood the log.
    int bad = 0;
    for (int y = 0; y < want.height && bad < 5; ++y)
      for (int x = 0; x < want.width && bad < 5; ++x) {
        // The framebuffer counts rows from the bottom, so image row 0 is read at y = 63.
        const ::testing::AssertionResult near = pixelNear(f, x, 63 - y, want.pixels[size_t(y) * want.width + x], c.tolerance);
        if (!near) {
          ++bad;
          ADD_FAILURE() << c.file << ": " << near.message();
        }
      }
  }
  EXPECT_FALSE(logs().contains("OpenGL error"));
}

}  // namespace
}  // namespace kiln::test
