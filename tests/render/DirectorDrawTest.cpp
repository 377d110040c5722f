// The director's draw through the threaded renderer on a real context:
// scripts build a scene of quad nodes, frames are drawn, read back and
// saved the way kiln-host saves them.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "HostRunner.h"
#include "engine/app/Director.h"
#include "engine/gl/EglHeadlessView.h"
#include "engine/render/Renderer.h"
#include "platform/PlatformGlue.h"
#include "support/TestSupport.h"

namespace kiln::test {
namespace {

// The script's scene: a red left half, a green right half and a blue square
// in the middle turned by 45 degrees (design size 640 x 640 on a 64 x 64 frame).
const char* const kScene = R"(
function Start()
  local scene = Scene:create()
  local left = QuadNode:create(320, 640)
  left:setColor(255, 0, 0, 255)
  left:setPosition(160, 320)
  scene:addChild(left, 0, -1)
  local right = QuadNode:create(320, 640)
  right:setColor(0, 255, 0, 255)
  right:setPosition(480, 320)
  scene:addChild(right, 0, -1)
  diamond = QuadNode:create(200, 200)
  diamond:setColor(0, 0, 255, 255)
  diamond:setPosition(320, 320)
  diamond:setRotation(45)
  scene:addChild(diamond, 1, -1)
  Director:getInstance():runWithScene(scene)
end
function Update() end
)";

uint32_t rgb(const CapturedFrame& f, int x, int y) { return f.rgbaAt(x, y) >> 8; }

class DirectorDrawTest : public EngineFixture {
 protected:
  void launchWithContext() {
    platform::rendererCreated(64, 64, [](int w, int h) -> GLView* { return EglHeadlessView::create("test", w, h); });
    launch(64, 64);  // the application is already up; this marks it for the teardown
  }
  Renderer& renderer() { return *Director::getInstance()->getRenderer(); }
  CapturedFrame drawAndCapture() {
    renderer().setCaptureFilter([](uint64_t) { return true; });
    renderer().takeCapturedFrames();
    step();
    step();  // the second frame waits until the first has been presented
    std::vector<CapturedFrame> frames = renderer().takeCapturedFrames();
    renderer().setCaptureFilter(nullptr);
    if (frames.empty()) {
      ADD_FAILURE() << "no frame read back";
      return {};
    }
    return std::move(frames.front());
  }
};

TEST_F(DirectorDrawTest, SceneOfQuadNodesIsDrawnInDesignUnits) {
  writeScript("main", kScene);
  launchWithContext();
  step();  // the first frame's delta is 0
  const CapturedFrame f = drawAndCapture();
  ASSERT_EQ(f.width, 64);
  EXPECT_EQ(rgb(f, 3, 60), 0xFF0000u) << "left half";
  EXPECT_EQ(rgb(f, 60, 3), 0x00FF00u) << "right half";
  EXPECT_EQ(rgb(f, 32, 32), 0x0000FFu) << "the diamond's centre";
  // Turned by 45 degrees, a 20-pixel square reaches 14 pixels out along the
  // axes but not to its unturned corner.
  EXPECT_EQ(rgb(f, 32 + 13, 32), 0x0000FFu);
  EXPECT_NE(rgb(f, 32 + 9, 32 + 9), 0x0000FFu);
  EXPECT_EQ(renderer().getLastFrameStatistics().drawCalls, 1u)
      << "three quads of one program, one blend and no texture are one call";
}

TEST_F(DirectorDrawTest, PauseAndResumeKeepDrawing) {
  writeScript("main", kScene);
  launchWithContext();
  step();
  Director::getInstance()->pause();  // the render thread lets the context go
  step();
  Director::getInstance()->resume();  // and takes it again
  step();
  const CapturedFrame f = drawAndCapture();
  EXPECT_EQ(rgb(f, 3, 60), 0xFF0000u);
  EXPECT_EQ(rgb(f, 32, 32), 0x0000FFu);
  EXPECT_FALSE(logs().contains("Gfx command not handled"));
  EXPECT_FALSE(logs().contains("OpenGL error"));
}

// kiln-host's --save-frames: the chosen frames as PNG files, top row first.
TEST(HostFrameSaving, ChosenFramesAreWrittenAsPng) {
  TempDir dir;
  host::HostOptions options;
  options.assets = std::string(KILN_SOURCE_DIR) + "/samples/demo";
  options.external = dir.file("external");
  options.writable = dir.file("writable");
  options.width = 160;
  options.height = 90;
  options.frames = 8;
  options.fixedDt = 0.016;
  options.saveFramesDir = dir.file("frames");
  options.saveAt = {2, 5};
  host::HostRunner runner(options);
  ASSERT_EQ(runner.run(), 0);
  EXPECT_TRUE(readFile(dir.file("frames/frame_000001.png")).empty());
  ASSERT_FALSE(readFile(dir.file("frames/frame_000002.png")).empty());
  ASSERT_FALSE(readFile(dir.file("frames/frame_000005.png")).empty());

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, dir.file("frames/frame_000005.png").c_str()));
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
  ASSERT_EQ(image.width, 160u);
  ASSERT_EQ(image.height, 90u);
  // The demo's backdrop (24, 28, 40) in the top-left corner.
  EXPECT_EQ(pixels[0], 24);
  EXPECT_EQ(pixels[1], 28);
  EXPECT_EQ(pixels[2], 40);
  EXPECT_EQ(pixels[3], 255);
}

}  // namespace
}  // namespace kiln::test
