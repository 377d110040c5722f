// The game scene's script interface through the engine's Lua state on the
// fixed clock: conversions against their formulas, computed here in Lua
// from the camera state, the visible rectangle under both projections,
// camera edge cases and refused input.
#include <gtest/gtest.h>

#include <string>

#include "engine/app/Director.h"
#include "support/TestSupport.h"

namespace kiln::test {
namespace {

// Helpers the checks share: the expected conversions written out from the
// camera state the script sees, and a tolerance check that raises.
const char* const kHelpers = R"(
function near(a, b, tol, what)
  if math.abs(a - b) > (tol or 1e-3) * math.max(1, math.abs(b)) then
    error(string.format("%s: got %.6f, wanted %.6f", what or "value", a, b))
  end
end
function expected()
  local size = Director:getInstance():getVisibleSize()
  local e, s = scene:getCamera():getEye(), scene:getCamera():getScale()
  local u = scene:getUICamera():getEye()
  return {hx = size.width / 2, hy = size.height / 2, cx = e.x, cy = e.y, s = s, ux = u.x, uy = u.y}
end
-- A deterministic generator, so a failure repeats.
local seed = 12345
function rnd(lo, hi)
  seed = (seed * 1103515245 + 12345) % 2147483648
  return lo + (hi - lo) * seed / 2147483648
end
)";

struct SizeCase {
  int width, height;
};

// EngineFixture is already a gtest fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class GameSceneScriptTest : public EngineFixture, public ::testing::WithParamInterface<SizeCase> {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    writeScript("main", "function Start() end function Update() end function Stop() end");
    launch(GetParam().width, GetParam().height);
    // The helpers and scene are Lua globals because every runLua call is a chunk of its own and
    // loses its locals. The seed stays local to the helper chunk and lives on inside rnd, so the
    // sequence continues from call to call.
    runLua(kHelpers);
    runLua("scene = GameScene:create() Director:getInstance():runWithScene(scene)");
    // One frame gives the scene its matrices and visible rectangle before a test converts
    // anything.
    step();
  }
  void TearDown() override {
    // The director outlives a single test and the rectangle test leaves it on k3D, so the kind is
    // put back here.
    Director::getInstance()->setProjectionKind(Director::Projection::k2D);
    EngineFixture::TearDown();
  }
};

TEST_P(GameSceneScriptTest, WorldAndScreenConversionsFollowTheCamera) {
  // Each round moves the camera and checks 20 points, 160 for each screen size.
  for (int round = 0; round < 8; ++round) {
    runLua(R"(
      scene:getCamera():setEyeXY(rnd(-3000, 3000), rnd(-3000, 3000))
      scene:getCamera():setScale(rnd(0.25, 4))
    )");
    // The conversions are checked after a frame has taken up the new eye and scale.
    step();
    // The expected value is the distance from the screen centre times the scale, plus the eye; y
    // is flipped. The tolerance in near is relative above 1, and the round trip gets a wider one
    // because errors of two conversions add up.
    runLua(R"(
      local x = expected()
      for i = 1, 20 do
        local px, py = rnd(-100, 2000), rnd(-100, 1500)
        local w = scene:screenToWorld(px, py)
        near(w.x, (px - x.hx) * x.s + x.cx, 1e-4, "screenToWorld x")
        near(w.y, (x.hy - py) * x.s + x.cy, 1e-4, "screenToWorld y")
        local back = scene:worldToScreen(w.x, w.y)
        near(back.x, px, 1e-3, "round trip x")
        near(back.y, py, 1e-3, "round trip y")
      end
    )");
  }
}

TEST_P(GameSceneScriptTest, AtScaleTwoTenPixelsAreTwentyUnits) {
  // The centre pixel shows the eye itself, so 10 pixels to its right is 250 + 10 * 2 = 270, with y
  // unchanged.
  runLua("scene:getCamera():setEyeXY(250, -75) scene:getCamera():setScale(2)");
  step();
  runLua(R"(
    local x = expected()
    local c = scene:screenToWorld(x.hx, x.hy)
    near(c.x, 250, 1e-5, "centre x") near(c.y, -75, 1e-5, "centre y")
    local r = scene:screenToWorld(x.hx + 10, x.hy)
    near(r.x, 270, 1e-5, "right x") near(r.y, -75, 1e-5, "right y")
  )");
}

TEST_P(GameSceneScriptTest, UiConversionsInvertEachOtherWithAMovedUiCameraAndZoom) {
  // The world camera is moved and zoomed only to show that screenToUI ignores it: the formulas
  // below use the UI eye and no scale. worldToUI and uiToWorld go through both cameras and are
  // checked as a round trip.
  runLua(R"(
    scene:getUICamera():setEyeXY(37, -21)
    scene:getCamera():setEyeXY(400, 300)
    scene:getCamera():setScale(1.75)
  )");
  step();
  runLua(R"(
    local x = expected()
    for i = 1, 20 do
      local px, py = rnd(0, 1500), rnd(0, 900)
      local u = scene:screenToUI(px, py)
      near(u.x, px - x.hx + x.ux, 1e-4, "screenToUI x")
      near(u.y, x.hy + x.uy - py, 1e-4, "screenToUI y")
      local back = scene:uiToScreen(u.x, u.y)
      near(back.x, px, 1e-4, "ui round trip x") near(back.y, py, 1e-4, "ui round trip y")
      local wx, wy = rnd(-500, 900), rnd(-500, 900)
      local ui = scene:worldToUI(wx, wy)
      local w = scene:uiToWorld(ui.x, ui.y)
      near(w.x, wx, 1e-3, "world-ui round trip x") near(w.y, wy, 1e-3, "world-ui round trip y")
    end
  )");
}

TEST_P(GameSceneScriptTest, VisibleRectangleUnderBothProjections) {
  // The same formulas are used for both kinds, so the perspective view must show the same world
  // area as the flat one.
  for (auto kind : {Director::Projection::k2D, Director::Projection::k3D}) {
    Director::getInstance()->setProjectionKind(kind);
    for (int round = 0; round < 4; ++round) {
      runLua("scene:getCamera():setEyeXY(rnd(-2000, 2000), rnd(-2000, 2000)) scene:getCamera():setScale(rnd(0.5, 3))");
      step();
      // The size is the visible size times the scale: a half width of 400 at scale 2 gives 1600.
      // The eye then moves with no frame in between, and GetNewVisibleRect must already follow it
      // by (100, -50) with the size unchanged.
      runLua(R"(
        local x = expected()
        local r = scene:GetVisibleWorldRect()
        near(r.width, 2 * x.hx * x.s, 1e-3, "width") near(r.height, 2 * x.hy * x.s, 1e-3, "height")
        near(r.x, x.cx - x.hx * x.s, 1e-3, "x") near(r.y, x.cy - x.hy * x.s, 1e-3, "y")
        scene:getCamera():setEyeXY(x.cx + 100, x.cy - 50)
        local n = scene:GetNewVisibleRect()
        near(n.x, x.cx + 100 - r.width / 2, 1e-3, "new x") near(n.y, x.cy - 50 - r.height / 2, 1e-3, "new y")
        near(n.width, r.width, 1e-6, "new width")
      )");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, GameSceneScriptTest,
                         ::testing::Values(SizeCase{1136, 640}, SizeCase{800, 480}, SizeCase{1920, 1080},
                                           SizeCase{160, 90}, SizeCase{2560, 1440}),
                         [](const auto& info) {
                           // Names each run after its size, such as 800x480; gtest accepts only
                           // letters, digits and underscores here.
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// Runs no scene by itself, so each test makes the scene or camera it needs and sees its state
// before any frame.
class GameSceneScriptEdgeTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    writeScript("main", "function Start() end function Update() end function Stop() end");
    launch();
    runLua(kHelpers);
  }
};

TEST_F(GameSceneScriptEdgeTest, RectangleBeforeTheFirstFrame) {
  // Until a frame has been drawn the rectangle is a fixed one from the origin and still marked for
  // update, so code that needs the real area must wait for a frame.
  runLua("scene = GameScene:create() r = scene:GetVisibleWorldRect()");
  EXPECT_EQ(luaNumber("r.x"), 0);
  EXPECT_EQ(luaNumber("r.y"), 0);
  EXPECT_EQ(luaNumber("r.width"), 16383);
  EXPECT_EQ(luaNumber("r.height"), 16383);
  EXPECT_EQ(luaString("scene:isCullDirty()"), "true");
  EXPECT_EQ(luaString("scene:isInQuery()"), "false");
}

TEST_F(GameSceneScriptEdgeTest, SetEyeXYBelowTheThresholdKeepsTheCameraClean) {
  // The threshold lies between 2^-24 and 2^-22, about 0.00000006 and 0.00000024. The flag is
  // cleared first because setEye may have set it. Powers of two are exact in a float, which is why
  // e.y can be compared without a tolerance.
  runLua(R"(
    cam = Camera:new()
    cam:init()
    cam:setEye({x = 0, y = 0, z = 500})
    cam:setDirty(false)
    cam:setEyeXY(2^-24, -2^-24)
    small = cam:isDirty()
    cam:setEyeXY(0, 2^-22)
    big = cam:isDirty()
    e = cam:getEye()
  )");
  EXPECT_EQ(luaString("small"), "false");
  EXPECT_EQ(luaString("big"), "true");
  // setEyeXY leaves z as it was.
  EXPECT_EQ(luaNumber("e.z"), 500);
  EXPECT_EQ(luaNumber("e.y"), 1.0 / (1 << 22));
}

TEST_F(GameSceneScriptEdgeTest, CameraScriptMethods) {
  // The 13th to 15th numbers are the translation, and the eye is their negation: -5, -6, -7 gives
  // (5, 6, 7). Setting the matrix raises the update flag and leaves the camera clean, while the
  // turns after it make it dirty again.
  runLua(R"(
    cam = Camera:new()
    cam:init()
    z0 = cam:getEye().z
    dirty0 = cam:isDirty()
    cam:setUpdateFlag(false)
    cam:setViewMatrix({1,0,0,0, 0,1,0,0, 0,0,1,0, -5,-6,-7,1})
    e = cam:getEye()
    flag = cam:getUpdateFlag()
    dirty1 = cam:isDirty()
    cam:roll(0.5) cam:yaw(0.1) cam:pitch(-0.2)
    dirty2 = cam:isDirty()
    cam:setOffset({x = 3, y = 4})
  )");
  // init places the eye at the director's own distance.
  EXPECT_NEAR(luaNumber("z0"), Director::getInstance()->getZEye(), 1e-3);
  EXPECT_EQ(luaString("dirty0"), "true");
  EXPECT_EQ(luaNumber("e.x"), 5);
  EXPECT_EQ(luaNumber("e.y"), 6);
  EXPECT_EQ(luaNumber("e.z"), 7);
  EXPECT_EQ(luaString("flag"), "true");
  EXPECT_EQ(luaString("dirty1"), "false");
  EXPECT_EQ(luaString("dirty2"), "true");
}

TEST_F(GameSceneScriptEdgeTest, RefusedScalesKeepTheOldOne) {
  runLua("cam = Camera:new() cam:init() cam:setScale(1.5)");
  struct Case {
    const char* code;
    const char* log;  // null: the binding layer drops the call silently
  };
  // Zero, negative and infinite values reach the camera, which logs the refusal. NaN and a missing
  // argument are stopped earlier, in the binding layer.
  const Case cases[] = {{"cam:setScale(0)", "Camera: refused scale 0"},
                        {"cam:setScale(-2)", "Camera: refused scale -2"},
                        {"cam:setScale(1/0)", "Camera: refused scale inf"},
                        {"cam:setScale(0/0)", nullptr},
                        {"cam:setScale()", "setScale has wrong number of arguments: 0, was expecting 1"}};
  for (const Case& c : cases) {
    // The log is emptied for each case, so a message from the one before cannot satisfy the check.
    logs().clear();
    runLua(c.code);
    EXPECT_EQ(luaNumber("cam:getScale()"), 1.5) << c.code;
    if (c.log) {
      EXPECT_TRUE(logs().contains(c.log)) << c.code;
    }
  }
}

TEST_F(GameSceneScriptEdgeTest, BadArgumentsDoNothing) {
  // After one good setEye come a NaN, a table without z and a matrix of three numbers. Each must
  // be dropped as a whole: a partly applied call would leave 9 in e.x or change e.z.
  runLua(R"(
    scene = GameScene:create()
    cam = scene:getCamera()
    cam:setEye({x = 1, y = 2, z = 3})
    cam:setEye({x = 0/0, y = 2, z = 3})
    cam:setEye({x = 9, y = 9})
    cam:setViewMatrix({1, 2, 3})
    e = cam:getEye()
    node = Node:create()
  )");
  EXPECT_EQ(luaNumber("e.x"), 1);
  EXPECT_EQ(luaNumber("e.z"), 3);
  logs().clear();
  runLua("scene:addChild(node) scene:addChild(node, 1) scene:addChild(node, 1, 2)");
  // Each of the three argument forms is refused with its own message, and the node stays free to
  // be added to a group next.
  EXPECT_EQ(logs().count("adding children directly is not available"), 3u);
  // Group 77 is not among those a scene starts with; the node still receives the given z of 5.
  runLua("scene:addToRenderGroup(node, 77, 5) z = node:getLocalZOrder()");
  EXPECT_EQ(luaNumber("z"), 5);
  logs().clear();
  // Type 0 has no bits that could match a node, so no query is started. No frame runs between the
  // calls, so the query of type 1 below is still open when it is checked.
  runLua("scene:asyncIntersectQuery(10, 10, 0)");
  EXPECT_EQ(luaString("scene:isInQuery()"), "false");
  runLua("scene:asyncIntersectQuery(10, 10, 1) q = scene:getQueryPoint()");
  EXPECT_EQ(luaString("scene:isInQuery()"), "true");
  runLua("scene:setPickHandler(42)");
  EXPECT_TRUE(logs().contains("setPickHandler takes a function or nil"));
}

}  // namespace
}  // namespace kiln::test
