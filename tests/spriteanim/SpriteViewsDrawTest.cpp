// The sprite classes drawn for real: kiln-host's runner plays a script
// that shows a polygon view, an image view and an animated sprite, saves
// the frames as PNG files, and the last saved frame is read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "HostRunner.h"
#include "ImageEncode.h"
#include "SpriteFiles.h"
#include "support/SavedFrames.h"
#include "support/TestSupport.h"

namespace kiln::test {
namespace {

// Builds two pictures in memory, lays them out with a Lua script and compares chosen pixels of the
// final PNG with the expected colours. The script and the C++ side share one geometry: the script
// places things at fractions of the visible size, and polygonPixel and the frame.at calls use
// matching fractions of a 160 by 90 frame. The test writes its files first, runs the host to its
// end, and only then looks into the frames directory. ASSERTs between these stages stop it before
// it reads pixels of a frame that is missing or has another size.
constexpr int kWidth = 160, kHeight = 90;

// Update waits until all three objects return a texture and then lets three more frames pass, so
// that the last saved frame shows the pictures: textures seen at frame 10 mean quit() at frame 13.
// The printed line is what the C++ side looks for in the log.
const char* const kScript = R"(
local frames, seenAt = 0, nil
function Start()
  local size = Director:getInstance():getVisibleSize()
  local W, H = size.width, size.height
  local scene = Scene:create()
  local back = QuadNode:create(W, H)
  back:setColor(40, 40, 40, 255)
  back:setPosition(W / 2, H / 2)
  scene:addChild(back, -1, -1)
  -- The middle of the screen: a kite cut from a picture of red and blue halves.
  poly = PolySpriteUI:create("sprites/halves.png", {x = 0, y = 0}, {x = 1, y = 0}, {x = 0.5, y = 0.5}, {x = 0, y = 1})
  poly:setPosition(W * 0.25, H * 0.25)
  poly:setScaleX(W * 0.5 / 100)
  poly:setScaleY(H * 0.5 / 50)
  scene:addChild(poly, 0, -1)
  -- Top left: an image view (the first cell, red); top right: an animated sprite.
  view = SpriteUI:createWithFile("sprites/cells.csprite")
  view:setPosition(W * 0.125, H * 0.875)
  view:setScale(H * 0.2 / 8)
  scene:addChild(view, 0, -1)
  sprite = Sprite:create()
  sprite:setPosition(W * 0.875, H * 0.875)
  sprite:setScale(H * 0.2 / 8)
  scene:addChild(sprite, 0, -1)
  sprite:runAction(ResSpriteAnimate:create("sprites/cells.csprite", "a"))
  Director:getInstance():runWithScene(scene)
end
function Update()
  frames = frames + 1
  if not seenAt and poly:getTexture() and view:getTexture() and sprite:getTexture() then
    seenAt = frames
    print("views test: pictures at frame " .. frames)
  end
  if seenAt and frames >= seenAt + 3 then Director:getInstance():quit() end
end
function Stop() end
)";

using Png = SavedPng;

Png readPng(const std::string& path) { return readSavedPng(path); }

::testing::AssertionResult near(Color4B got, Color4B want, int tolerance = 4) {
  return colourNear(got, want, tolerance);
}

// The pixel at picture point (u, v) of the polygon (v up), which covers the
// middle half of the frame.
Color4B polygonPixel(const Png& png, float u, float v) {
  const int x = static_cast<int>((0.25f + 0.5f * u) * kWidth);
  // Counted from the bottom, while at() counts from the top, hence the flip below: v = 0.2 gives
  // 0.35 * 90 = 31.5, cut to 31, which is row 58.
  const int yUp = static_cast<int>((0.25f + 0.5f * v) * kHeight);
  return png.at(x, kHeight - 1 - yUp);
}

TEST(SpriteViewsDraw, PolygonImageViewAndAnimatedSpriteInASavedFrame) {
  TempDir dir;
  const std::string assets = dir.file("assets");
  writeFile(assets + "/scripts/main.lua", kScript);
  std::vector<uint8_t> halves(100 * 50 * 4);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) {
      uint8_t* p = &halves[(static_cast<size_t>(y) * 100 + x) * 4];
      p[0] = x < 50 ? 255 : 0, p[1] = 0, p[2] = x < 50 ? 0 : 255, p[3] = 255;
    }
  std::vector<uint8_t> png;
  ASSERT_TRUE(sprite::encodePng(halves, 100, 50, 4, png));
  writeFile(assets + "/sprites/halves.png", std::string(png.begin(), png.end()));
  const std::vector<uint8_t> cells = packedSprite({animationOf("a", 0, 4)}, 4);
  writeFile(assets + "/sprites/cells.csprite", std::string(cells.begin(), cells.end()));

  // Must exist before the run, as it collects only lines logged while it is alive.
  LogCapture logs;
  host::HostOptions options;
  options.assets = assets;
  options.external = dir.file("external");
  options.writable = dir.file("writable");
  options.width = kWidth;
  options.height = kHeight;
  options.frames = 3000;  // the script quits a few frames after its pictures arrived
  options.fixedDt = 0.016;
  options.failOnLuaError = true;
  options.saveFramesDir = dir.file("frames");
  options.saveEvery = 1;
  host::HostRunner runner(options);
  ASSERT_EQ(runner.run(), 0);
  ASSERT_TRUE(logs.contains("views test: pictures at frame"));

  // directory_iterator promises no order, so the greatest path is taken. That is the last frame as
  // long as the file names sort as text in frame order.
  std::string last;
  for (const auto& entry : std::filesystem::directory_iterator(dir.file("frames")))
    if (entry.path().string() > last) last = entry.path().string();
  ASSERT_FALSE(last.empty());
  const Png frame = readPng(last);
  ASSERT_EQ(frame.width, kWidth) << last;
  ASSERT_EQ(frame.height, kHeight);

  const Color4B red(255, 0, 0, 255), blue(0, 0, 255, 255), backdrop(40, 40, 40, 255);
  // The corner (0.5, 0.5) lies on the line from (1, 0) to (0, 1), so a point is inside when u + v
  // is below 1: 0.7 + 0.1 = 0.8 is drawn, 0.6 + 0.45 = 1.05 is not. The colour changes from red to
  // blue at u = 0.5.
  EXPECT_TRUE(near(polygonPixel(frame, 0.2f, 0.2f), red));
  EXPECT_TRUE(near(polygonPixel(frame, 0.7f, 0.1f), blue));
  EXPECT_TRUE(near(polygonPixel(frame, 0.2f, 0.7f), red));
  EXPECT_TRUE(near(polygonPixel(frame, 0.3f, 0.6f), red));
  // Inside the picture's rectangle but outside the kite: not drawn.
  EXPECT_TRUE(near(polygonPixel(frame, 0.6f, 0.45f), backdrop));
  EXPECT_TRUE(near(polygonPixel(frame, 0.9f, 0.9f), backdrop));
  EXPECT_TRUE(near(polygonPixel(frame, 0.45f, 0.9f), backdrop));

  // The image view shows its first cell; the animated sprite one of its four.
  EXPECT_TRUE(near(frame.at(kWidth / 8, kHeight / 8), cellColour(0)));
  const Color4B shown = frame.at(kWidth * 7 / 8, kHeight / 8);
  bool isCell = false;
  for (int i = 0; i < 4; ++i) isCell = isCell || near(shown, cellColour(i));
  EXPECT_TRUE(isCell) << "(" << int(shown.r) << ", " << int(shown.g) << ", " << int(shown.b) << ")";
}

}  // namespace
}  // namespace kiln::test
