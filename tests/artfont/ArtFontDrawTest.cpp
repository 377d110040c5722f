// Art-font labels drawn for real: kiln-host's runner plays a script that
// shows labels of every align type under one batch node, a label across
// both images of its sheet, a rotated frame and a label of 40 000
// pictures; the last saved frame is read back at chosen pixels.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ArtFontFixture.h"
#include "HostRunner.h"
#include "support/SavedFrames.h"
#include "support/TestSupport.h"

namespace kiln::test {
namespace {

constexpr int kWidth = 320, kHeight = 240;
constexpr int kHugeCount = 40000;

const char* const kScript = R"(
local SHEET = "sprites/artfont.csprite"
local frames, seenAt = 0, nil
local labels = {}
local function alone(x, y, ...)
  local label = LabelArtFont:createWithSpriteFile(SHEET)
  for _, name in ipairs({...}) do label:addContent(name) end
  label:setAlignType(4)
  label:setPosition(x, y)
  scene:addChild(label, 0, -1)
  labels[#labels + 1] = label
  return label
end
function Start()
  local scene0 = Scene:create()
  Director:getInstance():runWithScene(scene0)
  -- One unit a pixel of the 320x240 frame, whatever the design size.
  local size = Director:getInstance():getVisibleSize()
  scene = Node:create()
  scene:setScaleX(size.width / 320)
  scene:setScaleY(size.height / 240)
  scene0:addChild(scene, 0, -1)
  batch = ArtFontBatchNode:createWithSpriteFile(SHEET)
  scene:addChild(batch, 0, -1)
  alone(40, 80, "big", "p1")   -- the first image, then the second
  alone(200, 80, "rot")        -- stored turned in its image
  huge = alone(10, 20)
  huge:addContent(string.rep("1", 40000), "p")
end
function Update()
  frames = frames + 1
  if not added and batch:getChildByTag(-1) == nil and frames > 1 then
    -- Children only once the batch node's sheet is there.
    local probe = LabelArtFont:create()
    batch:addChild(probe, 0, 99)
    if batch:getChildByTag(99) then
      probe:removeFromParent()
      added = true
      for t = 0, 4 do
        local label = LabelArtFont:create()
        label:addContent("120", "p")
        label:setAlignType(t)
        label:setPosition(40 + 60 * t, 180)
        batch:addChild(label, 0, t)
        labels[#labels + 1] = label
      end
    end
  end
  if added and not seenAt then
    local ready = true
    for _, label in ipairs(labels) do ready = ready and label:getQuadCount() > 0 end
    if ready and huge:getQuadCount() == 40000 then
      seenAt = frames
      print("artfont draw: labels ready at frame " .. frames)
    end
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

TEST(ArtFontDraw, AlignTypesSecondImageRotatedFrameAndAHugeLabelInASavedFrame) {
  TempDir dir;
  const std::string assets = dir.file("assets");
  writeFile(assets + "/scripts/main.lua", kScript);
  std::filesystem::create_directories(assets + "/sprites");
  std::filesystem::copy_file(std::string(KILN_ARTFONT_ASSETS) + "/" + kSheet, assets + "/" + kSheet);

  LogCapture logs;
  host::HostOptions options;
  options.assets = assets;
  options.external = dir.file("external");
  options.writable = dir.file("writable");
  options.width = kWidth;
  options.height = kHeight;
  options.frames = 3000;  // the script quits a few frames after its labels are built
  options.fixedDt = 0.016;
  options.failOnLuaError = true;
  options.saveFramesDir = dir.file("frames");
  options.saveEvery = 1;
  host::HostRunner runner(options);
  ASSERT_EQ(runner.run(), 0);
  ASSERT_TRUE(logs.contains("artfont draw: labels ready at frame"));
  EXPECT_FALSE(logs.contains("refused")) << "the 40 000 pictures are drawn whole";
  EXPECT_FALSE(logs.contains("dropped"));

  std::string last;
  for (const auto& entry : std::filesystem::directory_iterator(dir.file("frames")))
    if (entry.path().string() > last) last = entry.path().string();
  ASSERT_FALSE(last.empty());
  const Png frame = readPng(last);
  ASSERT_EQ(frame.width, kWidth) << last;
  ASSERT_EQ(frame.height, kHeight);

  const Color4B red(255, 0, 0, 255), green(0, 255, 0, 255), blue(0, 0, 255, 255), black(0, 0, 0, 255);
  const Color4B white(255, 255, 255, 255), cyan(0, 255, 255, 255), orange(255, 136, 0, 255);

  // "120": p1 (green, 10x20), p2 (blue, 10x30), p0 (red, 10x20) on a row
  // 30 wide and 30 high; the anchor of each align type puts the row's
  // bottom-left corner at position - anchor x size.
  const float anchors[5][2] = {{0.5f, 1}, {0.5f, 0.5f}, {0.5f, 0}, {1, 0.5f}, {0, 0.5f}};
  for (int t = 0; t < 5; ++t) {
    SCOPED_TRACE("align type " + std::to_string(t));
    const int x0 = 40 + 60 * t - static_cast<int>(anchors[t][0] * 30);
    const int y0 = 180 - static_cast<int>(anchors[t][1] * 30);
    EXPECT_TRUE(near(frame.up(x0 + 5, y0 + 15), green));
    EXPECT_TRUE(near(frame.up(x0 + 15, y0 + 15), blue));
    EXPECT_TRUE(near(frame.up(x0 + 25, y0 + 15), red));
    // The 30-high picture reaches the row's bottom and top; the 20-high
    // ones are centred, 5 above the bottom.
    EXPECT_TRUE(near(frame.up(x0 + 15, y0 + 1), blue));
    EXPECT_TRUE(near(frame.up(x0 + 15, y0 + 28), blue));
    EXPECT_TRUE(near(frame.up(x0 + 5, y0 + 2), black));
    EXPECT_TRUE(near(frame.up(x0 + 5, y0 + 7), green));
    EXPECT_TRUE(near(frame.up(x0 + 25, y0 + 27), black));
    EXPECT_TRUE(near(frame.up(x0 + 25, y0 + 23), red));
    EXPECT_TRUE(near(frame.up(x0 - 3, y0 + 15), black));
    EXPECT_TRUE(near(frame.up(x0 + 33, y0 + 15), black));
  }

  // big (40x40, first image) then p1 (second image), left-middle at (40, 80).
  EXPECT_TRUE(near(frame.up(60, 80), orange));
  EXPECT_TRUE(near(frame.up(42, 62), orange));
  EXPECT_TRUE(near(frame.up(85, 80), green));
  EXPECT_TRUE(near(frame.up(85, 65), black)) << "p1 is centred on the 40-high row";

  // rot: 8x14 upright, white above cyan, left-middle at (200, 80).
  EXPECT_TRUE(near(frame.up(204, 84), white));
  EXPECT_TRUE(near(frame.up(204, 76), cyan));
  EXPECT_TRUE(near(frame.up(201, 86), white));
  EXPECT_TRUE(near(frame.up(206, 74), cyan));
  EXPECT_TRUE(near(frame.up(210, 80), black));

  // The huge label: its first pictures at (10, 10) .. and on to the edge.
  for (int x : {15, 25, 35, 305, 315}) EXPECT_TRUE(near(frame.up(x, 20), green)) << x;
  (void)kHugeCount;
}

}  // namespace
}  // namespace kiln::test
