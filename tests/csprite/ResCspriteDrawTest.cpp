// A sprite packed by kiln-sprite, loaded through the registry on a real
// director loop with a GL context, and drawn: the saved frame shows the
// frames' pictures where they were put.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "csprite/ResCsprite.h"
#include "csprite/ResCspriteLoader.h"
#include "engine/app/Director.h"
#include "engine/gl/EglHeadlessView.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/PngWriter.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SpriteFrame.h"
#include "platform/PlatformGlue.h"
#include "resource/ResourceProtocol.h"
#include "support/TestSupport.h"

namespace kiln {
namespace {

// Draws one sprite frame at its pixel size (mirrored frames flipped).
class FrameNode : public Node {
 public:
  // The constructor autoreleases the node, so it must be created with new and given to a parent
  // that keeps it, as the test does with addChild. A FrameNode on the stack would be released as
  // if it were on the heap.
  explicit FrameNode(SpriteFrame* frame) : frame_(frame) {
    setContentSize(frame->getRect().size);
    autorelease();
  }
  void draw(Renderer& renderer, const Mat4& transform) override {
    Texture2D* texture = frame_->getTexture();
    const Rect& r = frame_->getRect();
    const float tw = float(texture->getPixelsWide()), th = float(texture->getPixelsHigh());
    // Turns the frame's pixel rectangle into texture coordinates from 0 to 1.
    float u0 = r.getMinX() / tw, u1 = r.getMaxX() / tw;
    const float v0 = r.getMinY() / th, v1 = r.getMaxY() / th;
    // A mirrored frame uses the same texture area as its original; swapping the two u values flips
    // the picture without moving the quad.
    if (frame_->isMirrored()) std::swap(u0, u1);
    const float w = r.size.width, h = r.size.height;
    const Color4B white;
    V3F_C4B_T2F_Quad quad;
    // Node y grows upwards while the rectangle's y grows down the picture, so the top corners take
    // v0, the smaller v.
    quad.tl = {{0, h, 0}, white, {u0, v0}};
    quad.bl = {{0, 0, 0}, white, {u0, v1}};
    quad.tr = {{w, h, 0}, white, {u1, v0}};
    quad.br = {{w, 0, 0}, white, {u1, v1}};
    GLProgramState* state =
        GLProgramCache::getInstance()->getGLProgramState(GLProgramCache::SHADER_NAME_POSITION_TEXTURE_COLOR);
    renderer.drawQuads(texture->getHandle(), state, BlendFunc::alphaNonPremultiplied(), transform, nullptr, 1, &quad,
                       true);
  }

 private:
  // Holds a reference so the frame stays valid for as long as the node can be drawn.
  RefPtr<SpriteFrame> frame_;
};

// Counts calls only; the test reads the outcome from the sprite itself.
class Waiter : public ResourceProtocol {
 public:
  void setResource(ResObj*, void*) override { ++calls; }
  int calls = 0;
};

class ResCspriteDrawTest : public test::EngineFixture {};

TEST_F(ResCspriteDrawTest, LoadedSpriteDrawsItsFrames) {
  writeScript("main", "function Start() end\nfunction Update() end\nfunction Stop() end\n");
  test::writeFile(assets() + "/sprites/hero.csprite",
                  test::readFile(std::string(KILN_SPRITE_FIXTURES) + "/hero.csprite"));
  // Supplies a headless EGL view before launch, so the test draws through a real GL context
  // without a window.
  platform::rendererCreated(1136, 640, [](int w, int h) -> GLView* { return EglHeadlessView::create("test", w, h); });
  launch(1136, 640);
  step();

  // Declared before the loader, which keeps a pointer to it: locals are destroyed in reverse
  // order, so the loader goes first.
  Waiter waiter;
  ResCspriteLoader loader("sprites/hero.csprite", &waiter, 1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Each step runs one frame of the loop, and the short sleep gives the loading threads time to
  // work. After ten seconds the loop gives up, and the state check below reports the failure.
  while (waiter.calls == 0 && std::chrono::steady_clock::now() < deadline) {
    step();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ResCsprite* sprite = loader.get();
  ASSERT_EQ(sprite->GetState(), Loaded);

  // Three frames side by side: walk's first (red), its mirrored twin, and
  // door (brown, a JPEG frame with a black border).
  Scene* scene = Scene::create();
  struct Placed {
    const char* animation;
    float x, y;
  } placed[] = {{"walk", 100, 100}, {"walk_mirror", 200, 100}, {"door", 300, 100}};
  for (const Placed& p : placed) {
    auto* node = new FrameNode(sprite->GetAnimationByName(p.animation)->getFrames()[0]->getSpriteFrame());
    // With the anchor at (0, 0), the position is the frame's bottom-left corner, which the pixel
    // lookups below rely on.
    node->setAnchorPoint(Vec2(0, 0));
    node->setPosition(p.x, p.y);
    scene->addChild(node);
  }
  Director::getInstance()->runWithScene(scene);
  Renderer& renderer = *Director::getInstance()->getRenderer();
  renderer.setCaptureFilter([](uint64_t) { return true; });
  // Throws away frames captured so far, so that frames.front() is not a picture from before this
  // point.
  renderer.takeCapturedFrames();
  step();
  step();
  // Captures are collected only after the pending present has finished; otherwise the frame just
  // drawn might not be among them.
  renderer.waitForPendingPresent();
  std::vector<CapturedFrame> frames = renderer.takeCapturedFrames();
  // Removed before the assertions, so that a failing one does not leave capturing switched on.
  renderer.setCaptureFilter(nullptr);
  ASSERT_FALSE(frames.empty());
  const CapturedFrame& f = frames.front();
  ASSERT_EQ(f.width, 1136);
  std::string error;
  const std::string saved = std::string(KILN_SPRITE_FIXTURES) + "/drawn_frame.png";
  EXPECT_TRUE(writePng(saved, f, error)) << error;

  // The pixel is packed with red in the top byte and alpha in the lowest; the shift drops alpha
  // and leaves 0xRRGGBB.
  auto rgb = [&](int x, int y) { return f.rgbaAt(x, y) >> 8; };
  // Frame pixel (x, y) of a frame placed at (px, py), y counted from the
  // frame's top row; the captured frame counts rows from the bottom.
  auto at = [&](const Placed& p, int x, int y, float height) { return rgb(int(p.x) + x, int(p.y + height) - 1 - y); };
  // With the frame at (100, 100) and 32 rows high, its pixel (12, 16) is read at x = 112, y = 100
  // + 32 - 1 - 16 = 115 in the capture.
  EXPECT_EQ(at(placed[0], 12, 16, 32), 0xDC2828u) << "walk_0's red";
  EXPECT_EQ(at(placed[0], 3, 3, 32), 0xFFFFFFu) << "the white marker near its top-left corner";
  EXPECT_EQ(at(placed[0], 0, 0, 32), 0x000000u) << "its transparent border shows the clear colour";
  // The frame is 24 pixels wide, so the marker at column 3 appears at column 20 of the twin.
  EXPECT_EQ(at(placed[1], 24 - 1 - 3, 3, 32), 0xFFFFFFu) << "the twin shows the marker mirrored";
  EXPECT_EQ(at(placed[1], 12, 16, 32), 0xDC2828u);
  const uint32_t door = at(placed[2], 20, 10, 20);
  // JPEG is lossy, so each channel may be off by up to 6, while the colours of the other two
  // frames are compared exactly.
  EXPECT_NEAR(int(door >> 16), 120, 6) << "door's brown (JPEG)";
  EXPECT_NEAR(int((door >> 8) & 0xFF), 70, 6);
  EXPECT_NEAR(int(door & 0xFF), 20, 6);
  EXPECT_EQ(rgb(600, 400), 0x000000u) << "nothing drawn elsewhere";
  EXPECT_FALSE(logs().contains("OpenGL error"));
}

}  // namespace
}  // namespace kiln
