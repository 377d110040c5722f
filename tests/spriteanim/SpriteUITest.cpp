// Sprite views on a real director loop: pictures that arrive late or are
// there already, waiting callbacks, the script handler told once, image
// names picked again, failures, and the polygon view's geometry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImageEncode.h"
#include "SpriteAnimTestSupport.h"
#include "SpriteSceneFixture.h"
#include "csprite/PolySpriteUI.h"
#include "csprite/ResCsprite.h"
#include "csprite/SpriteUI.h"
#include "engine/core/Data.h"
#include "engine/scene/SpriteFrame.h"

namespace kiln::test {
namespace {

// Adds image files and a frame lookup to the scene fixture. The tests compare frames by pointer: a
// view shows the expected picture when it holds the very frame object of the resource's animation.
class SpriteUITest : public SpriteSceneFixture {
 protected:
  // A w x h PNG of one colour under assets/sprites/.
  std::string writePng(const std::string& name, int w, int h, Color4B c = {}) {
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) pixels[i] = c.r, pixels[i + 1] = c.g, pixels[i + 2] = c.b, pixels[i + 3] = c.a;
    std::vector<uint8_t> png;
    EXPECT_TRUE(sprite::encodePng(pixels, w, h, 4, png));
    return writeSprite(name, png);
  }
  // Gives null for an unknown animation name. An animation that exists must have at least one
  // frame, since front() on an empty list is undefined. The frame is borrowed from the resource.
  SpriteFrame* firstFrame(ResCsprite* res, const char* animation) {
    Animation* a = res->GetAnimationByName(animation);
    return a ? a->getFrames().front()->getSpriteFrame() : nullptr;
  }
};

// Takes one view from a loaded resource to one still to be loaded. The old picture, the anchor
// point and the callbacks are checked before and after the change.
TEST_F(SpriteUITest, PictureArrivingLateReplacesTheOldOneAndRunsWaitingCallbacks) {
  const std::string first = writeSprite("first.csprite", packedSprite({animationOf("a", 0, 1)}, 1));
  // Both animations start at cell 0, so their first pictures look alike; only the frame pointers
  // tell "x" from "y". This file is not preloaded, which forces a real request.
  const std::string later =
      writeSprite("later.csprite", packedSprite({animationOf("x", 0, 2), animationOf("y", 0, 2)}, 2));
  ResCsprite* firstRes = preload(first);
  runLua("calls = {}");
  SpriteUI* view = SpriteUI::createWithFile(first.c_str());
  scene_->addChild(view);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->getRequestId(), 0u) << "already loaded: no request";
  EXPECT_EQ(view->getSpriteFrame(), firstFrame(firstRes, "a")) << "set during creation";

  // The next picture comes from a resource nobody has loaded yet.
  view->setAnchorPoint(Vec2(0, 0));
  // A request id other than 0 marks a load under way; it returns to 0 when the load ends.
  view->setResCsprite(later.c_str(), "y");
  EXPECT_NE(view->getRequestId(), 0u);
  std::vector<int> order;
  // Already loaded once: callbacks run at once.
  view->registerUserCallback([&] { order.push_back(0); });
  EXPECT_EQ(order, std::vector<int>{0});
  EXPECT_EQ(view->getSpriteFrame(), firstFrame(firstRes, "a")) << "keeps its picture meanwhile";
  // The id also returns to 0 after a failed load, so the resource itself is checked next.
  ASSERT_TRUE(frameUntil([&] { return view->getRequestId() == 0; }));
  ResCsprite* laterRes = view->getResource();
  ASSERT_TRUE(laterRes && laterRes->IsLoaded());
  EXPECT_EQ(view->getSpriteFrame(), firstFrame(laterRes, "y"));
  EXPECT_EQ(view->getAnchorPoint(), Vec2(0, 0)) << "the node's own anchor point stays";
  EXPECT_STREQ(view->getResName(), later.c_str());
  EXPECT_STREQ(view->getImageName(), "y");

  // Another image name of a loaded resource: shown at once.
  view->setImageName("x");
  EXPECT_EQ(view->getSpriteFrame(), firstFrame(laterRes, "x"));
}

// Here the resource is not preloaded, so both callbacks are registered before a picture exists. No
// frame runs until frameUntil, which is why the list must still be empty. A callback added after
// the picture runs inside the register call, and none is left waiting.
TEST_F(SpriteUITest, CallbacksWaitForTheFirstPictureInOrder) {
  const std::string path = writeSprite("wait.csprite", packedSprite({animationOf("a", 0, 1)}, 1));
  SpriteUI* view = SpriteUI::createWithFile(path.c_str());
  scene_->addChild(view);
  std::vector<int> order;
  view->registerUserCallback([&] { order.push_back(1); });
  view->registerUserCallback([&] { order.push_back(2); });
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(view->getSpriteFrame(), nullptr);
  ASSERT_TRUE(frameUntil([&] { return view->isUISourceLoaded(); }));
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  view->registerUserCallback([&] { order.push_back(3); });
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(view->waitingCallbackCount(), 0u);
}

// Each handler adds one entry, "tag:ok:has texture", to a shared list, so both the number of calls
// and their order can be checked.
TEST_F(SpriteUITest, ScriptHandlerHearsTheOutcomeOnce) {
  const std::string path = writeSprite("notify.csprite", packedSprite({animationOf("a", 0, 1), animationOf("b", 0, 1)}, 1));
  preload(path);
  // Plain text under a sprite's name, so the file is found but cannot be loaded. It is not
  // preloaded, so its outcome comes in a later frame.
  writeFile(assets() + "/sprites/bad.csprite", "TNES but nothing else");
  // The raw string is closed and reopened around each path to splice it into the Lua code. The
  // entry count is saved before any frame runs, which separates handlers told during creation from
  // those told later. The last view has no handler and must add no entry.
  runLua(R"(
    told = {}
    local function note(tag) return function(sprite, ok) told[#told + 1] = tag .. ":" .. tostring(ok) ..
        ":" .. tostring(sprite:getTexture() ~= nil) end end
    loaded = SpriteUI:createWithResCSpriteLoader(")" + path + R"(", "b", note("loaded"))
    empty = SpriteUI:createWithResCSpriteLoaderNotify("", "", note("empty"))
    unknown = SpriteUI:createWithResCSpriteLoader(")" + path + R"(", "zzz", note("unknown"))
    bad = SpriteUI:createWithResCSpriteLoader("sprites/bad.csprite", "", note("bad"))
    told_at_creation = #told
    plain = SpriteUI:createWithResCSpriteLoader(")" + path + R"(", "a")
    local scene = Director:getInstance():getRunningScene()
    for _, view in ipairs({loaded, empty, unknown, bad, plain}) do scene:addChild(view, 0, -1) end
  )");
  // Loaded ones tell at creation; the failed file later.
  EXPECT_EQ(luaNumber("told_at_creation"), 3);
  // The entries follow the order of creation: the loaded view succeeds, while the empty path and
  // the unknown image name fail at once and leave their views without a texture.
  EXPECT_EQ(luaString("told[1]"), "loaded:true:true");
  EXPECT_EQ(luaString("told[2]"), "empty:false:false");
  EXPECT_EQ(luaString("told[3]"), "unknown:false:false");
  ASSERT_TRUE(frameUntil([&] { return luaNumber("#told") == 4; }));
  EXPECT_EQ(luaString("told[4]"), "bad:false:false");
  // Never twice: a new image name shows without telling again.
  runLua("loaded:setImageName('a')");
  // A few more frames give a wrongly repeated call the chance to show up in the count.
  for (int i = 0; i < 3; ++i) step(kDt);
  EXPECT_EQ(luaNumber("#told"), 4);
  EXPECT_EQ(luaString("plain:getTexture() ~= nil"), "true");
}

// Covers two failures: a file that does not exist, on a view that never had a picture, and an
// unknown image name, on a view that already shows one.
TEST_F(SpriteUITest, FailuresKeepThePictureAndTheWaitingCallbacks) {
  const std::string good = writeSprite("good.csprite", packedSprite({animationOf("a", 0, 1)}, 1));
  ResCsprite* res = preload(good);
  SpriteUI* view = SpriteUI::createWithFile(good.c_str());
  scene_->addChild(view);
  SpriteFrame* before = view->getSpriteFrame();
  ASSERT_EQ(before, firstFrame(res, "a"));
  SpriteUI* fresh = SpriteUI::createWithFile("sprites/absent.csprite");
  scene_->addChild(fresh);
  int ran = 0;
  fresh->registerUserCallback([&] { ++ran; });
  // Waits for the request to end rather than for a picture, because this one never comes.
  ASSERT_TRUE(frameUntil([&] { return fresh->getRequestId() == 0; }));
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(fresh->waitingCallbackCount(), 1u) << "kept, and never run";
  // The resource is loaded but has no such animation, so the view keeps the very frame it had.
  view->setImageName("missing");
  EXPECT_EQ(view->getSpriteFrame(), before);
  EXPECT_EQ(SpriteUI::createWithData(nullptr, "x"), nullptr);
}

// No file is written under the name given, so the picture can only come from the bytes. The Data
// object stays in scope until the load has finished.
TEST_F(SpriteUITest, PictureFromBytesInMemory) {
  const std::vector<uint8_t> bytes = packedSprite({animationOf("a", 0, 2)}, 2);
  Data data(bytes.data(), bytes.size());
  SpriteUI* view = SpriteUI::createWithData(&data, "memory/inline.csprite");
  ASSERT_NE(view, nullptr);
  scene_->addChild(view);
  ASSERT_TRUE(frameUntil([&] { return view->isUISourceLoaded(); }));
  EXPECT_EQ(view->getSpriteFrame(), firstFrame(view->getResource(), "a"));
}

// One polygon and the geometry expected from it. Points are fractions of the picture with y
// upwards; positions are the same points in pixels, so (1, 1) on a 100 x 50 picture becomes (100,
// 50). The anchor is the centre as a fraction: (50, 25) gives (0.5, 0.5).
struct PolygonCase {
  const char* name;
  Vec2 points[4];
  Vec2 positions[4];
  Vec2 center;
  Vec2 anchor;
};

// Both cases cover the same rectangle but start at different corners. Starting from the top right
// puts the centre in the middle, while starting from the bottom left puts it at the origin, so the
// order of the points matters.
TEST_F(SpriteUITest, FourPointPolygonOnTheTexture) {
  const std::string path = writePng("wide.png", 100, 50);
  // With the picture already loaded, positions can be checked right after creation, without
  // running a frame.
  preload(path);
  const PolygonCase cases[] = {
      {"from the top right", {{1, 1}, {0, 1}, {0, 0}, {1, 0}}, {{100, 50}, {0, 50}, {0, 0}, {100, 0}}, {50, 25},
       {0.5f, 0.5f}},
      {"from the bottom left", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{0, 0}, {100, 0}, {100, 50}, {0, 50}}, {0, 0},
       {0, 0}},
  };
  for (const PolygonCase& c : cases) {
    SCOPED_TRACE(c.name);
    PolySpriteUI* poly = PolySpriteUI::create(path.c_str(), c.points[0], c.points[1], c.points[2], c.points[3]);
    ASSERT_NE(poly, nullptr);
    ASSERT_EQ(poly->getVertexCount(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(poly->getPositions()[static_cast<size_t>(i)], c.positions[i]) << i;
    EXPECT_EQ(poly->getCenter(), c.center);
    EXPECT_EQ(poly->getAnchorPoint(), c.anchor);
    // Two triangles share the diagonal from point 0 to point 2; the second runs the opposite way
    // round from the first.
    EXPECT_EQ(poly->getIndices(), (std::vector<uint16_t>{0, 1, 2, 0, 3, 2}));
    // Texture v counts from the top row and the points' y from the bottom, so y = 1 gives v = 0.
    EXPECT_FLOAT_EQ(poly->getTexCoords()[0].v, 1 - c.points[0].y);
  }
}

// Bad input must give null rather than a view. The accepted fan is then drawn into the recorder to
// check the vertices it hands over.
TEST_F(SpriteUITest, PolygonsAreCheckedAndDrawnFromCopies) {
  const std::string path = writePng("square.png", 16, 16);
  preload(path);
  // Four points as u, v pairs. Valid indices are therefore 0 to 3, and the second list breaks this
  // only in its last entry.
  const float uv[] = {0, 0, 1, 0, 1, 1, 0, 1};
  const uint32_t good[] = {0, 1, 2, 0, 2, 3};
  const uint32_t outside[] = {0, 1, 2, 0, 2, 4};
  EXPECT_NE(PolySpriteUI::create(path.c_str(), uv, 4, good), nullptr);
  EXPECT_EQ(PolySpriteUI::create(path.c_str(), uv, 4, outside), nullptr);
  EXPECT_TRUE(logs().contains("PolySpriteUI: index 4 names no point of the 4"));
  // Two points cannot form a triangle. 70000 points are more than the 65536 that a 16-bit index
  // can name, and the array holds only four, so the count has to be refused before any point is
  // read.
  EXPECT_EQ(PolySpriteUI::create(path.c_str(), uv, 2, good), nullptr);
  EXPECT_EQ(PolySpriteUI::create(path.c_str(), uv, 70000, good), nullptr);
  EXPECT_EQ(PolySpriteUI::create(path.c_str(), nullptr, 4, good), nullptr);
  EXPECT_EQ(PolySpriteUI::createFan(path.c_str(), {{0, 0}, {1, 0}}), nullptr);

  // A fan of five points: three triangles from the first.
  PolySpriteUI* fan = PolySpriteUI::createFan(path.c_str(), {{0, 0}, {1, 0}, {1, 1}, {0.5f, 1.5f}, {0, 1}});
  ASSERT_NE(fan, nullptr);
  EXPECT_EQ(fan->getIndices(), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 0, 3, 4}));
  RecordingRenderer renderer;
  fan->visit(renderer, Mat4());
  ASSERT_EQ(renderer.draws.size(), 1u);
  const RecordedDraw& d = renderer.draws[0];
  EXPECT_EQ(d.mode, 4u) << "triangles";
  EXPECT_EQ(d.indices, fan->getIndices());
  ASSERT_EQ(d.vertices.size(), 5u);
  // Point 2 is (1, 1), which on the 16 x 16 picture lies at (16, 16).
  EXPECT_EQ(d.vertices[2].vertices, Vec3(16, 16, 0));
  EXPECT_EQ(d.vertices[3].colors, Color4B(255, 255, 255, 255));
  EXPECT_EQ(d.texture, fan->getTexture()->getHandle());

  // Before its picture a polygon view draws nothing.
  PolySpriteUI* waiting = PolySpriteUI::create("sprites/none.png", uv, 4, good);
  ASSERT_NE(waiting, nullptr);
  waiting->visit(renderer, Mat4());
  EXPECT_EQ(renderer.draws.size(), 1u);
}

// Runs the same views through their Lua classes: a polygon from four separate points, one from a
// table of points, and a view made empty and given its file afterwards. The picture is 20 x 10, so
// width and height cannot be mistaken for each other. The anchor is 0.5 because the points start
// at the top right.
TEST_F(SpriteUITest, ScriptClasses) {
  const std::string path = writePng("script.png", 20, 10);
  preload(path);
  runLua(R"(
    poly = PolySpriteUI:create(")" + path + R"(", {x = 1, y = 1}, {x = 0, y = 1}, {x = 0, y = 0}, {x = 1, y = 0})
    fan = PolySpriteUI:create(")" + path + R"(", {{x = 0, y = 0}, {x = 1, y = 0}, {x = 0, y = 1}}, 3)
    view = SpriteUI:createWithFile(")" + path + R"(")
    owned = SpriteUI:new()
    owned:setResFile(")" + path + R"(")
    anchor = poly:getAnchorPoint()
  )");
  EXPECT_EQ(luaNumber("anchor.x"), 0.5);
  EXPECT_EQ(luaString("fan ~= nil"), "true");
  EXPECT_EQ(luaString("view:getTexture():getPixelsWide()"), "20");
  EXPECT_EQ(luaString("owned:getTexture():getPixelsHigh()"), "10");
  logs().clear();
  runLua("PolySpriteUI:create('x', 1)");
  EXPECT_TRUE(logs().contains("create has wrong number of arguments: 2, was expecting 5"));
}

}  // namespace
}  // namespace kiln::test
