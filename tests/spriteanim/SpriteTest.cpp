// The engine sprite: the quad it builds from textures, rectangles and
// frames (positions, texture coordinates, flips, trims, rotated and
// mirrored frames), its colour and blending, clearing, and what it hands
// the renderer, draw extension included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SpriteAnimTestSupport.h"
#include "engine/core/AutoreleasePool.h"
#include "engine/render/GLProgramCache.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrame.h"

namespace kiln::test {
namespace {

struct Corner {
  float x, y, u, v;
};
struct QuadCase {
  const char* name;
  Rect rect;
  bool rotated;
  Vec2 offset;
  Size original;
  bool mirrored;
  bool flipX, flipY;
  // bl, br, tl, tr
  Corner corners[4];
};

// A 64 x 32 texture throughout; v counts from the top row.
const QuadCase kQuadCases[] = {
    {"whole texture", {0, 0, 64, 32}, false, {}, {64, 32}, false, false, false,
     {{0, 0, 0, 1}, {64, 0, 1, 1}, {0, 32, 0, 0}, {64, 32, 1, 0}}},
    {"rectangle", {16, 8, 32, 16}, false, {}, {32, 16}, false, false, false,
     {{0, 0, .25f, .75f}, {32, 0, .75f, .75f}, {0, 16, .25f, .25f}, {32, 16, .75f, .25f}}},
    {"flipped x", {16, 8, 32, 16}, false, {}, {32, 16}, false, true, false,
     {{0, 0, .75f, .75f}, {32, 0, .25f, .75f}, {0, 16, .75f, .25f}, {32, 16, .25f, .25f}}},
    {"flipped y", {16, 8, 32, 16}, false, {}, {32, 16}, false, false, true,
     {{0, 0, .25f, .25f}, {32, 0, .75f, .25f}, {0, 16, .25f, .75f}, {32, 16, .75f, .75f}}},
    // Trimmed: centred in the untrimmed 40 x 20 box, moved by the offset.
    {"trimmed with offset", {16, 8, 32, 16}, false, {2, -3}, {40, 20}, false, false, false,
     {{6, -1, .25f, .75f}, {38, -1, .75f, .75f}, {6, 15, .25f, .25f}, {38, 15, .75f, .25f}}},
    // A mirrored twin's frame is the flipped picture, offset mirrored too.
    {"mirrored frame", {16, 8, 32, 16}, false, {2, -3}, {40, 20}, true, false, false,
     {{2, -1, .75f, .75f}, {34, -1, .25f, .75f}, {2, 15, .75f, .25f}, {34, 15, .25f, .25f}}},
    {"mirrored and flipped x cancel", {16, 8, 32, 16}, false, {}, {32, 16}, true, true, false,
     {{0, 0, .25f, .75f}, {32, 0, .75f, .75f}, {0, 16, .25f, .25f}, {32, 16, .75f, .25f}}},
    // A 16 x 8 picture stored turned clockwise: 8 x 16 pixels at the origin.
    {"rotated", {0, 0, 16, 8}, true, {}, {16, 8}, false, false, false,
     {{0, 0, 0, 0}, {16, 0, 0, .5f}, {0, 8, .125f, 0}, {16, 8, .125f, .5f}}},
    {"rotated and flipped x", {0, 0, 16, 8}, true, {}, {16, 8}, false, true, false,
     {{0, 0, 0, .5f}, {16, 0, 0, 0}, {0, 8, .125f, .5f}, {16, 8, .125f, 0}}},
};

class SpriteTest : public ::testing::Test {
 protected:
  AutoreleasePool pool_;
};

TEST_F(SpriteTest, QuadFromFramesRectanglesAndFlips) {
  for (const QuadCase& c : kQuadCases) {
    SCOPED_TRACE(c.name);
    Texture2D* texture = colourTexture(64, 32);
    RefPtr<SpriteFrame> frame = adopt(SpriteFrame::create(texture, c.rect, c.rotated, c.offset, c.original));
    frame->setMirrored(c.mirrored);
    Sprite* sprite = Sprite::createWithSpriteFrame(frame.get());
    ASSERT_NE(sprite, nullptr);
    sprite->setFlippedX(c.flipX);
    sprite->setFlippedY(c.flipY);
    EXPECT_EQ(sprite->getContentSize(), c.original);
    const V3F_C4B_T2F_Quad& q = sprite->getQuad();
    const V3F_C4B_T2F* got[4] = {&q.bl, &q.br, &q.tl, &q.tr};
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE("corner " + std::to_string(i));
      EXPECT_FLOAT_EQ(got[i]->vertices.x, c.corners[i].x);
      EXPECT_FLOAT_EQ(got[i]->vertices.y, c.corners[i].y);
      EXPECT_FLOAT_EQ(got[i]->texCoords.u, c.corners[i].u);
      EXPECT_FLOAT_EQ(got[i]->texCoords.v, c.corners[i].v);
    }
  }
}

TEST_F(SpriteTest, ColourOpacityAndBlendFollowTheTexture) {
  Texture2D* plain = colourTexture(4, 4);
  Texture2D* premultiplied = colourTexture(4, 4);
  premultiplied->setPremultipliedAlpha(true);

  Sprite* sprite = Sprite::createWithTexture(plain);
  sprite->setColor(Color3B(200, 100, 50));
  sprite->setOpacity(128);
  EXPECT_EQ(sprite->getBlendFunc(), BlendFunc::alphaNonPremultiplied());
  EXPECT_EQ(sprite->getQuad().tl.colors, Color4B(200, 100, 50, 128));

  // Premultiplied pictures: the opacity scales the colour, blending with ONE.
  sprite->setTexture(premultiplied);
  EXPECT_TRUE(sprite->isOpacityModifyRGB());
  EXPECT_EQ(sprite->getBlendFunc(), BlendFunc::alphaPremultiplied());
  EXPECT_EQ(sprite->getQuad().br.colors, Color4B(100, 50, 25, 128));

  // A blend chosen by hand stays through texture changes.
  sprite->setBlendFunc(BlendFunc::additive());
  sprite->setTexture(plain);
  EXPECT_EQ(sprite->getBlendFunc(), BlendFunc::additive());
}

// Records the order of draws: the extension's, then the sprite's own.
class RecordingExtension : public DrawProtocol {
 public:
  explicit RecordingExtension(RecordingRenderer& r) : renderer_(r) {}
  void onDraw(Renderer& renderer) override {
    EXPECT_EQ(&renderer, &renderer_);
    drawsBefore.push_back(renderer_.draws.size());
  }
  std::vector<size_t> drawsBefore;

 private:
  RecordingRenderer& renderer_;
};

TEST_F(SpriteTest, DrawsItsQuadAfterItsExtensionAndNothingWhenCleared) {
  Texture2D* texture = colourTexture(8, 8);
  Texture2D* alpha = colourTexture(8, 8);
  texture->setAlphaTexture(alpha);
  Sprite* sprite = Sprite::createWithTexture(texture);
  sprite->setPosition(100, 50);  // anchored at its centre: the quad starts at (96, 46)
  RecordingRenderer renderer;
  RecordingExtension extension(renderer);
  sprite->setDrawExtension(&extension);

  sprite->visit(renderer, Mat4());
  ASSERT_EQ(renderer.draws.size(), 1u);
  EXPECT_EQ(extension.drawsBefore, std::vector<size_t>{0});
  const RecordedDraw& d = renderer.draws[0];
  EXPECT_EQ(d.texture, texture->getHandle());
  EXPECT_EQ(d.alphaTexture, alpha->getHandle());
  EXPECT_EQ(d.programState, GLProgramCache::getInstance()->getGLProgramState(
                                GLProgramCache::SHADER_NAME_POSITION_TEXTURE_COLOR_ALPHA_TEXTURE));
  ASSERT_EQ(d.quads.size(), 1u);
  const Vec3 world = d.modelView.transformPoint(d.quads[0].bl.vertices);
  EXPECT_FLOAT_EQ(world.x, 96);
  EXPECT_FLOAT_EQ(world.y, 46);
  EXPECT_EQ(sprite->getModelViewTransform(), d.modelView);

  // Cleared: nothing of its own, the extension still runs; a frame brings it back.
  sprite->clearSpriteFrame();
  EXPECT_TRUE(sprite->isPictureCleared());
  sprite->visit(renderer, Mat4());
  EXPECT_EQ(renderer.draws.size(), 1u);
  EXPECT_EQ(extension.drawsBefore.size(), 2u);
  RefPtr<SpriteFrame> frame = adopt(SpriteFrame::create(texture, Rect(0, 0, 4, 4), false, Vec2(), Size(4, 4)));
  sprite->setSpriteFrame(frame.get());
  EXPECT_FALSE(sprite->isPictureCleared());
  EXPECT_TRUE(sprite->isFrameDisplayed(frame.get()));
  sprite->setDrawExtension(nullptr);
  sprite->visit(renderer, Mat4());
  EXPECT_EQ(renderer.draws.size(), 2u);
  EXPECT_EQ(extension.drawsBefore.size(), 2u);

  // No texture, or an empty rectangle: nothing drawn.
  Sprite* empty = Sprite::create();
  empty->visit(renderer, Mat4());
  Sprite* zero = Sprite::createWithTexture(texture, Rect(0, 0, 0, 4));
  zero->visit(renderer, Mat4());
  EXPECT_EQ(renderer.draws.size(), 2u);
  EXPECT_EQ(Sprite::createWithTexture(nullptr), nullptr);
  EXPECT_EQ(Sprite::createWithSpriteFrame(nullptr), nullptr);
}

}  // namespace
}  // namespace kiln::test
