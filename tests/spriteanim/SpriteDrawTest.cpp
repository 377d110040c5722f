// Sprites drawn on a real GL context (Mesa, headless EGL): the texture
// rectangle, flips, the separate alpha texture and a cleared picture, read
// back from the frame.
#include <gtest/gtest.h>

#include <vector>

#include "RenderFixture.h"
#include "SpriteAnimTestSupport.h"
#include "engine/scene/Sprite.h"

namespace kiln::test {
namespace {

// 2 x 1 pixels: red | green.
Texture2D* redGreen() {
  const uint8_t pixels[] = {255, 0, 0, 255, 0, 255, 0, 255};
  return Texture2D::createWithData(pixels, sizeof pixels, PixelFormat::RGBA8888, 2, 1);
}

class SpriteDrawTest : public RenderFixture {};

TEST_F(SpriteDrawTest, RectanglesFlipsAlphaTexturesAndClearedPictures) {
  Texture2D* texture = redGreen();
  // The whole texture, 32 x 16 pixels around (16, 48): red left, green right.
  Sprite* whole = Sprite::createWithTexture(texture);
  whole->setPosition(16, 48);
  whole->setScale(16);
  // Flipped: green left, red right.
  Sprite* flipped = Sprite::createWithTexture(texture);
  flipped->setFlippedX(true);
  flipped->setPosition(48, 48);
  flipped->setScale(16);
  // The green half only.
  Sprite* half = Sprite::createWithTexture(texture, Rect(1, 0, 1, 1));
  half->setPosition(48, 16);
  half->setScale(16);
  // White with a separate alpha texture of half coverage over black: grey.
  Texture2D* white = colourTexture(2, 2, {255, 255, 255, 255});
  white->setAlphaTexture(colourTexture(2, 2, {128, 0, 0, 255}));
  Sprite* masked = Sprite::createWithTexture(white);
  masked->setPosition(16, 16);
  masked->setScale(8);
  // A cleared blue picture over the first sprite draws nothing.
  Sprite* cleared = Sprite::createWithTexture(colourTexture(2, 2, {0, 0, 255, 255}));
  cleared->setPosition(16, 48);
  cleared->setScale(16);
  cleared->clearSpriteFrame();

  const CapturedFrame f = frame([&](Renderer& r) {
    for (Sprite* s : {whole, flipped, half, masked, cleared}) s->visit(r, Mat4());
  });
  EXPECT_TRUE(pixelNear(f, 4, 48, {255, 0, 0, 255}));
  EXPECT_TRUE(pixelNear(f, 28, 48, {0, 255, 0, 255}));
  EXPECT_TRUE(pixelNear(f, 36, 48, {0, 255, 0, 255}));
  EXPECT_TRUE(pixelNear(f, 60, 48, {255, 0, 0, 255}));
  EXPECT_TRUE(pixelNear(f, 48, 16, {0, 255, 0, 255}));
  // The framebuffer's alpha blends too: 0.5 x 0.5 + 1 x 0.5.
  EXPECT_TRUE(pixelNear(f, 16, 16, {128, 128, 128, 191}, 6));
  EXPECT_TRUE(pixelNear(f, 16, 26, {0, 0, 0, 255})) << "outside the 16-pixel masked square";
}

}  // namespace
}  // namespace kiln::test
