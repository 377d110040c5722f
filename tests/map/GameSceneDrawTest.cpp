// The game scene drawn for real: kiln-host's runner plays a script on Mesa,
// saves chosen frames as PNG files and the test reads their pixels back.
// The frame is 480x480, so the visible size is 480x480 and, with the world
// camera at (0, 0), world (x, y) is pixel (240 + x, 240 - y) from the top.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "HostRunner.h"
#include "engine/image/Image.h"
#include "engine/render/RenderTypes.h"
#include "support/SavedFrames.h"
#include "support/TestSupport.h"

namespace kiln::test {
namespace {

constexpr int kSize = 480;

// Holds a copy of one saved frame's pixels. An undecoded image leaves the vector empty, and at()
// then returns a default colour instead of reading past the end.
struct Frame {
  int width = 0, bpp = 4;
  std::vector<uint8_t> pixels;  // top row first
  // The pixel at (x, y) from the top left, RGB.
  Color4B at(int x, int y) const {
    // Rows are packed without padding: with width 480 and 4 bytes per pixel, (2, 1) starts at (1 *
    // 480 + 2) * 4 = 1928.
    const size_t i = (static_cast<size_t>(y) * width + x) * bpp;
    if (i + 3 > pixels.size()) return {};
    return {pixels[i], pixels[i + 1], pixels[i + 2], 255};
  }
  // World y points up while rows count down, so world (-125, 100) is pixel (115, 140). This holds
  // only while the world camera is at the origin with scale 1.
  Color4B atWorld(float x, float y) const { return at(static_cast<int>(240 + x), static_cast<int>(240 - y)); }
};

::testing::AssertionResult near(Color4B got, Color4B want, int tolerance = 6) { return colourNear(got, want, tolerance); }

// Runs `script` as main.lua; the frames listed in `saveAt` come back in order.
std::vector<Frame> runScript(const std::string& script, std::vector<uint64_t> saveAt, bool projection3d) {
  // Script, output and saved frames all sit under this one directory. The pixels are copied into
  // the returned frames, so callers do not need the files afterwards.
  TempDir dir;
  writeFile(dir.file("assets") + "/scripts/main.lua", script);
  host::HostOptions options;
  options.assets = dir.file("assets");
  options.external = dir.file("external");
  options.writable = dir.file("writable");
  options.width = kSize;
  options.height = kSize;
  // Both scripts call quit well before this number, at their fourth and ninth update.
  options.frames = 200;
  options.fixedDt = 0.016;
  options.failOnLuaError = true;
  options.saveFramesDir = dir.file("frames");
  options.saveAt = saveAt;
  options.projection3d = projection3d;
  host::HostRunner runner(options);
  // EXPECT is used because the ASSERT macros need a function returning void. After a failed run
  // the loop still goes on and reports each frame it cannot decode.
  EXPECT_EQ(runner.run(), 0);
  std::vector<Frame> frames;
  for (uint64_t n : saveAt) {
    char name[64];
    // The number is padded to six digits, so frame 3 is read from /frame_000003.png. The cast
    // makes the argument match %llu on platforms where uint64_t is another type.
    std::snprintf(name, sizeof name, "/frame_%06llu.png", static_cast<unsigned long long>(n));
    const std::string bytes = readFile(dir.file("frames") + name);
    Image image;
    EXPECT_TRUE(image.initWithImageData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) << name;
    EXPECT_EQ(image.getWidth(), kSize);
    Frame f;
    f.width = image.getWidth();
    // Anything other than RGB888 is taken to have four bytes per pixel, with red, green and blue
    // first.
    f.bpp = image.getPixelFormat() == PixelFormat::RGB888 ? 3 : 4;
    if (image.getData()) f.pixels.assign(image.getData(), image.getData() + image.getDataLen());
    frames.push_back(std::move(f));
  }
  return frames;
}

// Children are placed relative to their holder: blue at (-400, -100) under a holder at (300, 0)
// lands on world (-100, -100), well inside the frame. The holder itself is past the right edge at
// 240, so only culling of the holder can hide blue.
const char* const kGroupsAndCulling = R"(
local f = 0
function Start()
  local size = Director:getInstance():getVisibleSize()
  assert(size.width == 480 and size.height == 480, "visible size")
  local scene = GameScene:create()
  Director:getInstance():runWithScene(scene)
  -- Red in group 40 with a high z, green in group 60 with a low one: green on top.
  local red = QuadNode:create(80, 80) red:setColor(255, 0, 0, 255) red:setPosition(-100, 100)
  scene:addToRenderGroup(red, 40, 100)
  local green = QuadNode:create(80, 80) green:setColor(0, 255, 0, 255) green:setPosition(-60, 100)
  scene:addToRenderGroup(green, 60, -100)
  -- A pickable holder outside the visible world: its child (on screen) is not drawn.
  local culled = Node:create() culled:setContentSize(10, 10) culled:setPosition(300, 0) culled:setPickType(1)
  local blue = QuadNode:create(60, 60) blue:setColor(0, 0, 255, 255) blue:setPosition(-400, -100)
  culled:addChild(blue, 0, -1)
  scene:addToRenderGroup(culled, 30)
  -- The same without a pick type: drawn.
  local kept = Node:create() kept:setContentSize(10, 10) kept:setPosition(300, 0)
  local yellow = QuadNode:create(60, 60) yellow:setColor(255, 255, 0, 255) yellow:setPosition(-400, -200)
  kept:addChild(yellow, 0, -1)
  scene:addToRenderGroup(kept, 30)
end
function Update() f = f + 1 if f >= 4 then Director:getInstance():quit() end end
function Stop() end
)";

TEST(GameSceneDraw, GroupOrderAndCulling) {
  const std::vector<Frame> frames = runScript(kGroupsAndCulling, {3}, false);
  ASSERT_EQ(frames.size(), 1u);
  const Frame& f = frames[0];
  const Color4B red(255, 0, 0, 255), green(0, 255, 0, 255), yellow(255, 255, 0, 255), black(0, 0, 0, 255);
  // Red covers x from -140 to -60 and green from -100 to -20, so -125 is red alone and -80 lies in
  // both.
  EXPECT_TRUE(near(f.atWorld(-125, 100), red));
  EXPECT_TRUE(near(f.atWorld(-80, 100), green));  // the overlap: group 60 over group 40
  EXPECT_TRUE(near(f.atWorld(-100, -100), black));  // culled with its holder
  EXPECT_TRUE(near(f.atWorld(-100, -200), yellow));
}

// The world camera scrolls to (50, 20) and zooms to 2 at the fifth frame; the
// UI group stays put.
const char* const kScrollAndZoom = R"(
local f, scene = 0, nil
function Start()
  scene = GameScene:create()
  Director:getInstance():runWithScene(scene)
  local world = QuadNode:create(40, 40) world:setColor(255, 255, 255, 255) world:setPosition(100, 0)
  scene:addToRenderGroup(world, 30)
  local ui = QuadNode:create(40, 40) ui:setColor(255, 0, 255, 255) ui:setPosition(-150, 150)
  scene:addToRenderGroup(ui, 100)
end
function Update()
  f = f + 1
  if f == 5 then
    scene:getCamera():setEyeXY(50, 20)
    scene:getCamera():setScale(2)
  end
  if f >= 9 then Director:getInstance():quit() end
end
function Stop() end
)";

// The parameter is the projection3d option. The same pixel positions are expected with both
// values, so the projections must agree for these quads.
class GameSceneDrawProjection : public ::testing::TestWithParam<bool> {};

TEST_P(GameSceneDrawProjection, UiGroupStaysWhileTheWorldScrollsAndZooms) {
  // The script changes the camera in its fifth update, so frame 3 shows the state before it and
  // frame 7 the state after it.
  const std::vector<Frame> frames = runScript(kScrollAndZoom, {3, 7}, GetParam());
  ASSERT_EQ(frames.size(), 2u);
  const Color4B white(255, 255, 255, 255), magenta(255, 0, 255, 255), black(0, 0, 0, 255);
  // Before: the world quad around pixel (340, 240), 40 wide.
  EXPECT_TRUE(near(frames[0].at(340, 240), white));
  // The half width is 20 pixels, so 25 from the centre is background.
  EXPECT_TRUE(near(frames[0].at(340 + 25, 240), black));
  EXPECT_TRUE(near(frames[0].at(90, 90), magenta));
  // After: centre ((100 - 50) / 2 + 240, (20 - 0) / 2 + 240) = (265, 250), 20 wide.
  EXPECT_TRUE(near(frames[1].at(265, 250), white));
  // At scale 2 the half width is 10, so 14 from the centre is already outside. At the old size
  // this pixel would still be white.
  EXPECT_TRUE(near(frames[1].at(265 + 14, 250), black));
  EXPECT_TRUE(near(frames[1].at(340, 240), black));
  EXPECT_TRUE(near(frames[1].at(90, 90), magenta));
  // A UI quad shrunk by the zoom would end 10 pixels from its centre; at 15 it is still magenta,
  // so the scale did not reach it.
  EXPECT_TRUE(near(frames[1].at(90 + 15, 90), magenta));  // the UI quad keeps its size
}

INSTANTIATE_TEST_SUITE_P(Projections, GameSceneDrawProjection, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Perspective" : "Orthographic"); });

TEST(GameSceneHostOptions, ProjectionTakesTwoOrThreeD) {
  // For a refused value threeD is false, which also checks that parsing did not switch the option
  // on before failing.
  const struct {
    const char* value;
    bool ok, threeD;
  } cases[] = {{"2d", true, false}, {"3d", true, true}, {"4d", false, false}, {"", false, false}};
  for (const auto& c : cases) {
    // The count of 3 passed below includes the program name. The cast is needed because the parser
    // takes char** like main does.
    const char* argv[] = {"kiln-host", "--projection", c.value};
    host::HostOptions options;
    std::string error;
    bool help = false;
    EXPECT_EQ(host::parseHostOptions(3, const_cast<char**>(argv), options, error, help), c.ok) << c.value;
    EXPECT_EQ(options.projection3d, c.threeD) << c.value;
    if (!c.ok) {
      EXPECT_NE(error.find("--projection takes 2d or 3d"), std::string::npos) << error;
    }
  }
}

}  // namespace
}  // namespace kiln::test
