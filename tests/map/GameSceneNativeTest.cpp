// The game scene natively, drawn into a recording renderer: matrices around
// camera groups, depth keys, culling, the hit list and the pick callback's
// lifetime. Script-level picking runs through the director's frame.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/app/Director.h"
#include "engine/render/Renderer.h"
#include "engine/scene/QuadNode.h"
#include "map/Camera.h"
#include "map/GameScene.h"
#include "map/RenderGroup.h"
#include "support/TestSupport.h"

namespace kiln::test {
namespace {

// Remembers every matrix set and, for each quad drawn, the node's colour
// with the matrices current at the time.
class RecordingRenderer : public Renderer {
 public:
  // The matrices are held by value, since the renderer's current ones are replaced by later
  // groups.
  struct Draw {
    int red;
    Mat4 projection, view, modelView;
  };
  // One entry per call in order: P and V for a matrix set, D and the red value for a draw, such as
  // D30.
  std::vector<std::string> calls;
  std::vector<Draw> draws;
  void setProjectionMatrix(const Mat4& p) override {
    // The base class must store the matrix too, because drawQuads reads the current ones back
    // through its getters.
    Renderer::setProjectionMatrix(p);
    calls.push_back("P");
  }
  void setViewMatrix(const Mat4& v) override {
    Renderer::setViewMatrix(v);
    calls.push_back("V");
  }
  // Nothing is forwarded to the base class, so no drawing happens. The red value of the first
  // quad's bottom left corner identifies the node; quad() puts the test's number there.
  void drawQuads(GLID*, GLProgramState*, const BlendFunc&, const Mat4& modelView, GLID*, uint32_t,
                 const V3F_C4B_T2F_Quad* quads, bool) override {
    draws.push_back({quads[0].bl.colors.r, getProjectionMatrix(), getViewMatrix(), modelView});
    calls.push_back("D" + std::to_string(quads[0].bl.colors.r));
  }
  std::vector<int> drawOrder() const {
    std::vector<int> out;
    for (const Draw& d : draws) out.push_back(d.red);
    return out;
  }
};

::testing::AssertionResult sameMatrix(const Mat4& a, const Mat4& b) {
  // The tolerance is relative for elements above 1 and absolute below, so large translations are
  // not failed for float rounding.
  for (int i = 0; i < 16; ++i)
    if (std::fabs(a.m[i] - b.m[i]) > 1e-5f * std::max(1.0f, std::fabs(b.m[i])))
      return ::testing::AssertionFailure() << "element " << i << ": " << a.m[i] << " vs " << b.m[i];
  return ::testing::AssertionSuccess();
}

// The red value doubles as the node's identity in drawOrder(), so it has to fit a colour byte and
// differ between nodes of one test.
QuadNode* quad(int red, float x, float y, float size = 20) {
  QuadNode* q = QuadNode::create(size, size);
  q->setColor(red, 0, 0, 255);
  q->setPosition(x, y);
  return q;
}

// The scene is driven by hand through frame() and is not run by the director. The engine is still
// launched, because the tests use the director's projection, visible size and renderer.
class GameSceneNativeTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    writeScript("main", "function Start() end function Update() end function Stop() end");
    launch();
    scene_ = GameScene::create();
    // The fixture holds its own reference, since no director or parent keeps this scene. A test
    // that releases it early must set scene_ to null, or TearDown would release it again.
    scene_->retain();
  }
  void TearDown() override {
    // The scene goes before the engine is torn down, as its release also removes its pick callback
    // from the director's renderer.
    if (scene_) scene_->release();
    EngineFixture::TearDown();
  }
  // One frame as the director draws it.
  void frame(RecordingRenderer& r) {
    // The order matters: the visit collects the hits and afterDraw then drops them and ends the
    // query. A test that wants to look at the hits has to make these calls itself and check in
    // between.
    r.beginFrame({});
    scene_->visit(r, Mat4());
    scene_->afterDraw();
  }
  GameScene* scene_ = nullptr;
};

TEST_F(GameSceneNativeTest, CameraGroupsSetAndRestoreTheMatrices) {
  Director* director = Director::getInstance();
  scene_->getCamera()->setEyeXY(100, 50);
  scene_->getCamera()->setScale(2);
  // The UI camera is moved as well, so its view differs from the world's and a mix-up of the two
  // would show.
  scene_->getUICamera()->setEyeXY(-7, 3);
  scene_->addToRenderGroup(quad(30, 0, 0), 30);
  scene_->addToRenderGroup(quad(100, 0, 0), 100);
  scene_->addToRenderGroup(quad(40, 0, 0), 40);
  scene_->addToRenderGroup(quad(29, 0, 0), 29);
  RecordingRenderer r;
  frame(r);

  // The camera's scale goes into the projection as its reciprocal: scale 2 gives a factor of 0.5,
  // so twice as many world units fit on the screen. The view matrix carries no zoom.
  const Mat4 worldP = director->getProjectionMatrix() * Mat4::scale(0.5f, 0.5f, 1);
  const Mat4 worldV = scene_->getCamera()->getViewMatrix();
  const Mat4 uiV = scene_->getUICamera()->getViewMatrix();
  // The quads were added as 30, 100, 40, 29; the drawing order follows the group ids.
  ASSERT_EQ(r.drawOrder(), (std::vector<int>{29, 30, 40, 100}));
  EXPECT_TRUE(sameMatrix(r.draws[0].view, uiV));
  EXPECT_TRUE(sameMatrix(r.draws[0].projection, director->getProjectionMatrix()));
  EXPECT_TRUE(sameMatrix(r.draws[1].view, worldV));
  EXPECT_TRUE(sameMatrix(r.draws[1].projection, worldP));
  EXPECT_TRUE(sameMatrix(r.draws[2].view, worldV));
  EXPECT_TRUE(sameMatrix(r.draws[3].view, uiV));
  // Every camera group puts both matrices back: the last set pair is the world's.
  EXPECT_TRUE(sameMatrix(r.getProjectionMatrix(), worldP));
  EXPECT_TRUE(sameMatrix(r.getViewMatrix(), worldV));
  // Scene P, V; then per camera group (29, 31, 100, 101, 110): P, V in and P, V out.
  size_t sets = 0;
  for (const std::string& c : r.calls) sets += c == "P" || c == "V";
  // That makes 22 sets, although only groups 29 and 100 hold a quad: empty camera groups switch
  // the matrices too. A further camera group would raise the count by four.
  EXPECT_EQ(sets, 2u + 5u * 4u);
  EXPECT_FALSE(scene_->isCameraDirty());
}

TEST_F(GameSceneNativeTest, GroupsDrawInIdOrderWhateverTheLocalZ) {
  // The z values are chosen against the expected order: sorting by them across groups would put 60
  // first, and sorting inside group 40 would put 42 before 41.
  scene_->addToRenderGroup(quad(60, 0, 0), 60, -1000);
  scene_->addToRenderGroup(quad(41, 0, 0), 40, 1000);
  scene_->addToRenderGroup(quad(42, 0, 0), 40, -5);
  RecordingRenderer r;
  frame(r);
  // Group 40 keeps insertion order (not sorted); 60 comes after it.
  EXPECT_EQ(r.drawOrder(), (std::vector<int>{41, 42, 60}));
  // A group made on demand does sort its children: z -5 comes first, and the two with z 5 keep the
  // order in which they were added, 72 before 73.
  RenderGroup* sorted = scene_->ensureRenderGroup(70);
  sorted->addChild(quad(72, 0, 0), 5);
  sorted->addChild(quad(71, 0, 0), -5);
  sorted->addChild(quad(73, 0, 0), 5);
  r.draws.clear();
  frame(r);
  EXPECT_EQ(r.drawOrder(), (std::vector<int>{41, 42, 60, 71, 72, 73}));
  EXPECT_TRUE(sorted->validate());
}

TEST_F(GameSceneNativeTest, DepthKeysDrawLowerNodesLaterAndClampExtremes) {
  RenderGroup* group = scene_->ensureRenderGroup(50);
  // With this type the children are ordered by a key made from their position, not by the order in
  // which they are added here.
  group->setDynamicZOrderType(1);
  const struct {
    int red;
    float x, y;
  } nodes[] = {{1, 0, 10}, {2, 0, 500}, {3, 0, -300}, {4, 0, 20000}, {5, 5, 10}, {6, 0, 16384.6f}, {7, 0, 16384.4f}};
  for (const auto& n : nodes) group->addChild(quad(n.red, n.x, n.y));
  RecordingRenderer r;
  frame(r);
  // Higher y first; equal y: smaller x first.
  EXPECT_EQ(r.drawOrder(), (std::vector<int>{4, 6, 7, 2, 1, 5, 3}));
  EXPECT_TRUE(group->validate());

  // Clamped at [-16383, 49152]; x never reaches the y half.
  EXPECT_EQ(RenderGroup::dynamicZKey(0, -1e6f), RenderGroup::dynamicZKey(0, -16383));
  EXPECT_EQ(RenderGroup::dynamicZKey(0, 1e9f), RenderGroup::dynamicZKey(0, 49152));
  // A huge x saturates the lower half at 65535 and must not carry into the upper half, or a node
  // far to the right would change its place in depth.
  EXPECT_EQ(RenderGroup::dynamicZKey(1e6f, 7) >> 16, RenderGroup::dynamicZKey(0, 7) >> 16);
  EXPECT_EQ(RenderGroup::dynamicZKey(1e6f, 7) & 0xffff, 65535u);
  EXPECT_EQ(RenderGroup::dynamicZKey(-1e6f, 7) & 0xffff, 0u);
  // NaN counts as the lower limit on both axes. Converting NaN to an integer is undefined in C++,
  // and a key without a fixed value would give no stable order.
  EXPECT_EQ(RenderGroup::dynamicZKey(NAN, NAN), RenderGroup::dynamicZKey(-16383, -16383));
  EXPECT_GT(RenderGroup::dynamicZKey(0, -16383), RenderGroup::dynamicZKey(0, 49152));

  // Moving a node re-keys it on the next frame.
  group->getChildren()[0]->setPosition(0, -1000);  // node 4
  r.draws.clear();
  frame(r);
  // With y at -1000 node 4 is now below all the others, so it gets the largest key and moves from
  // first to last.
  EXPECT_EQ(r.drawOrder(), (std::vector<int>{6, 7, 2, 1, 5, 3, 4}));
}

TEST_F(GameSceneNativeTest, DepthKeyOfTypeTwoIsComputedOnce) {
  RenderGroup* group = scene_->ensureRenderGroup(50);
  // The type is set before the children are added, because addChild hands it on to them; a already
  // reports 2 before any frame.
  group->setDynamicZOrderType(2);
  QuadNode* a = quad(1, 0, 100);
  QuadNode* b = quad(2, 0, 0);
  group->addChild(a);
  group->addChild(b);
  EXPECT_EQ(a->getDynamicZOrderType(), 2);
  RecordingRenderer r;
  frame(r);
  // The first frame computes the key and sets the node's type to -1, which ends its re-keying.
  EXPECT_EQ(a->getDynamicZOrderType(), -1);
  EXPECT_EQ(r.drawOrder(), (std::vector<int>{1, 2}));
  // By position, a at y -100 would now be drawn after b at y 0. The order stays 1, 2 because the
  // key from y 100 is kept.
  a->setPosition(0, -100);  // no longer re-keyed
  r.draws.clear();
  frame(r);
  EXPECT_EQ(r.drawOrder(), (std::vector<int>{1, 2}));
}

TEST_F(GameSceneNativeTest, PickableNodeOutsideTheRectangleIsNotDrawnNorItsChildren) {
  RecordingRenderer r;
  // Without this frame the rectangle read below would not yet be the real visible area.
  frame(r);  // the visible world is now known: centred on (0, 0)
  const Rect visible = scene_->GetVisibleWorldRect();
  Node* outside = Node::create();
  outside->setContentSize(Size(10, 10));
  // The node starts 5 units past the right edge. Its child is moved back by more than the distance
  // to the centre and is 50 wide, so alone it would be visible.
  outside->setPosition(visible.getMaxX() + 5, 0);
  outside->setPickType(1);
  outside->addChild(quad(9, -visible.size.width / 2, 0, 50));  // would be on screen
  scene_->addToRenderGroup(outside, 30);
  Node* inside = Node::create();
  inside->setContentSize(Size(10, 10));
  // This one spans the edge, from 5 units inside to 5 units outside; a partial overlap is enough
  // to be drawn.
  inside->setPosition(visible.getMaxX() - 5, 0);
  inside->setPickType(1);
  inside->addChild(quad(8, 0, 0));
  scene_->addToRenderGroup(inside, 30);
  Node* plain = Node::create();  // no pick type: never culled
  plain->setPosition(visible.getMaxX() + 500, 0);
  plain->addChild(quad(7, 0, 0));
  scene_->addToRenderGroup(plain, 30);
  r.draws.clear();
  frame(r);
  EXPECT_EQ(r.drawOrder(), (std::vector<int>{8, 7}));

  // Outside a game scene nothing is culled.
  RecordingRenderer other;
  // This renderer never had a scene visited into it, so its pick state is inactive and the same
  // outside node now draws its child.
  other.beginFrame({});
  EXPECT_FALSE(other.getFramePickState().active);
  outside->visit(other, Mat4());
  EXPECT_EQ(other.drawOrder(), (std::vector<int>{9}));
}

TEST_F(GameSceneNativeTest, WithoutAHandlerHitsFormAMaxHeapForOneFrame) {
  RecordingRenderer r;
  frame(r);
  // The highest value occurs twice and not at either end, so the top of the heap is neither the
  // first nor the last hit, and ties are covered.
  const int zs[] = {3, 7, 1, 9, 5, 9, 2, 8};
  for (int z : zs) {
    Node* n = Node::create();
    n->setContentSize(Size(100, 100));
    n->setPosition(-50, -50);
    // Pick types are compared as bits with the query's type: 5 & 1 is not zero, so these eight
    // nodes match a query for 1. The node of type 2 below does not, as 2 & 1 is 0, even with the
    // highest z.
    n->setPickType(5);
    n->setPickInfo(static_cast<uint32_t>(z * 10));
    scene_->addToRenderGroup(n, 40, z);
  }
  Node* otherType = Node::create();
  otherType->setContentSize(Size(100, 100));
  otherType->setPosition(-50, -50);
  otherType->setPickType(2);
  scene_->addToRenderGroup(otherType, 40, 100);
  const Size visible = Director::getInstance()->getVisibleSize();
  // The query takes screen coordinates. The centre of the screen is world (0, 0), which all the
  // nodes cover from -50 to 50.
  scene_->asyncIntersectQuery(visible.width / 2, visible.height / 2, 1);
  EXPECT_TRUE(scene_->isInQuery());
  // frame() is not used here because its afterDraw would empty the hit list before it can be
  // checked.
  r.beginFrame({});
  scene_->visit(r, Mat4());
  ASSERT_EQ(scene_->getHitList().size(), 8u);
  EXPECT_TRUE(scene_->validate());
  // Only the first element is known to be the largest; the rest of a heap is not sorted.
  EXPECT_EQ(scene_->getHitList()[0]->getLocalZOrder(), 9);
  scene_->afterDraw();
  EXPECT_TRUE(scene_->getHitList().empty());
  EXPECT_FALSE(scene_->isInQuery());
  frame(r);
  EXPECT_TRUE(scene_->getHitList().empty());
}

TEST_F(GameSceneNativeTest, IntersectQueryNeedsGroupsWithDepthKeys) {
  RecordingRenderer r;
  frame(r);
  RenderGroup* keyed = scene_->ensureRenderGroup(50);
  // Only groups with depth keys take part: the node in group 30 covers the same point but is
  // missing from the result.
  keyed->setDynamicZOrderType(1);
  Node* low = Node::create();
  low->setContentSize(Size(100, 100));
  low->setPosition(-50, -60);
  Node* high = Node::create();
  high->setContentSize(Size(100, 100));
  high->setPosition(-50, -40);
  keyed->addChild(high);
  keyed->addChild(low);
  Node* plain = Node::create();
  plain->setContentSize(Size(100, 100));
  plain->setPosition(-50, -50);
  scene_->addToRenderGroup(plain, 30);
  // The keys are computed while a frame is visited, so the new nodes need one before the query can
  // order them.
  frame(r);
  const Size visible = Director::getInstance()->getVisibleSize();
  std::vector<Node*> out;
  // Unlike asyncIntersectQuery, this one fills the list at once. At the centre, low reaches from y
  // -60 to 40 and high from -40 to 60, so both are hit.
  scene_->intersectQuery(visible.width / 2, visible.height / 2, out, 0);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], high);  // higher y: smaller key
  EXPECT_EQ(out[1], low);
  out.clear();
  scene_->intersectQuery(0, 0, out, 1);  // the top-left corner: nothing there
  EXPECT_TRUE(out.empty());
}

TEST_F(GameSceneNativeTest, PickCallbackBelongsToTheLiveScene) {
  Renderer* renderer = Director::getInstance()->getRenderer();
  EXPECT_EQ(renderer->getPickCallbackOwner(), scene_);
  // Made with new, so the test holds the only reference and release() destroys the scene at once.
  // Its init takes the callback over from the first scene, as the renderer has one owner at a
  // time.
  auto* second = new GameScene;
  second->init();
  EXPECT_EQ(renderer->getPickCallbackOwner(), second);
  scene_->release();  // not the owner: leaves the callback alone
  scene_ = nullptr;
  EXPECT_EQ(renderer->getPickCallbackOwner(), second);
  second->release();
  EXPECT_EQ(renderer->getPickCallbackOwner(), nullptr);

  // A pick reported now reaches nobody (under ASan a dangling callback fails here).
  Node* n = Node::create();
  n->setContentSize(Size(10, 10));
  n->setPickType(1);
  FramePickState state;
  // The state a scene's visit would set up is filled in by hand, with type and point matching the
  // node, so that the visit really reports a hit.
  state.active = state.pickPending = true;
  state.pickType = 1;
  state.pickPoint = Vec2(5, 5);
  state.visibleRect = Rect(0, 0, 100, 100);
  renderer->setFramePickState(state);
  n->visit(*renderer, Mat4());
  // The renderer belongs to the director, so a state left active would reach whatever is drawn
  // next.
  renderer->setFramePickState({});
}

TEST_F(GameSceneNativeTest, UiConversionsWithoutGroup100AndRefusedChildren) {
  GameScene* bare = new GameScene;  // never initialised: no groups
  EXPECT_EQ(bare->screenToUI(10, 20), Vec2());
  EXPECT_EQ(bare->uiToScreen(10, 20), Vec2());
  EXPECT_EQ(bare->worldToUI(10, 20), Vec2());
  bare->release();

  const size_t groups = scene_->getChildren().size();
  EXPECT_EQ(groups, 8u);
  logs().clear();
  scene_->addChild(Node::create(), 1, 1);
  EXPECT_EQ(scene_->getChildren().size(), groups);
  EXPECT_TRUE(logs().contains("adding children directly is not available"));
  scene_->init();  // a second init makes no second set of groups
  EXPECT_EQ(scene_->getChildren().size(), groups);
  // The eight groups a scene starts with. Each uses its id as local z as well, so ordering the
  // groups by z draws them in id order.
  for (int id : {30, 100, 101, 110, 31, 29, 91, 40}) {
    RenderGroup* g = scene_->getRenderGroup(id);
    ASSERT_NE(g, nullptr) << id;
    EXPECT_EQ(g->getLocalZOrder(), id);
    EXPECT_EQ(g->getTag(), id);
    EXPECT_TRUE(g->isRenderGroup());
    // These five get the UI camera and sort their children by z. The world groups 30, 40 and 91
    // have no camera of their own and keep insertion order.
    const bool ui = id == 100 || id == 101 || id == 110 || id == 31 || id == 29;
    EXPECT_EQ(g->getCamera(), ui ? scene_->getUICamera() : nullptr) << id;
    EXPECT_EQ(g->isSortChildren(), ui) << id;
  }
  EXPECT_EQ(scene_->getRenderGroup(55), nullptr);
}

// Script picking through the director's frame.
TEST_F(GameSceneNativeTest, PickHandlerGetsTheBestHitOnce) {
  // The handler stores select('#', ...) next to the arguments, so a call without arguments can be
  // told from no call at all. A hit is passed as the node's type and info.
  runLua(R"(
    picks = {}
    scene = GameScene:create()
    Director:getInstance():runWithScene(scene)
    function pickable(group, z, type, info, x, y)
      local n = Node:create()
      n:setContentSize(100, 100)
      n:setPosition(x or -50, y or -50)
      n:setPickType(type)
      n:setPickInfo(info)
      scene:addToRenderGroup(n, group, z)
      return n
    end
    -- 33 (type 2) comes first in group 30; 44 (type 1, higher z) never replaces it.
    pickable(30, 1, 2, 33, -50, 200)
    pickable(30, 9, 1, 44, -50, 200)
    -- Same type in group 40: the higher local z wins.
    pickable(40, 1, 1, 11)
    pickable(40, 2, 1, 22)
    pickable(40, 0, 1, 5)
    scene:setPickHandler(function(...) picks[#picks + 1] = {n = select('#', ...), ...} end)
  )");
  step();
  step();
  const Size visible = Director::getInstance()->getVisibleSize();
  const double cx = visible.width / 2, cy = visible.height / 2;
  // Starts the query and runs one frame, in which the nodes are tested and the handler is called.
  auto query = [&](double x, double y, int type) {
    runLua("scene:asyncIntersectQuery(" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(type) +
           ")");
    step();
  };
  query(cx, cy, 1);
  EXPECT_EQ(luaNumber("#picks"), 1);
  EXPECT_EQ(luaNumber("picks[1].n"), 2);
  EXPECT_EQ(luaNumber("picks[1][1]"), 1);
  // Three nodes match with z 1, 2 and 0; info 22 belongs to z 2.
  EXPECT_EQ(luaNumber("picks[1][2]"), 22);
  steps(3);
  EXPECT_EQ(luaNumber("#picks"), 1);  // a query lives one frame
  EXPECT_EQ(luaString("scene:isInQuery()"), "false");

  // Screen y counts down, so cy - 250 is world y 250, inside the two nodes from 200 to 300. Type 3
  // has the bits of both 1 and 2.
  query(cx, cy - 250, 3);  // over the two of group 30
  EXPECT_EQ(luaNumber("picks[2][1]"), 2);
  EXPECT_EQ(luaNumber("picks[2][2]"), 33);

  // This is world (300, -200), where no node lies. The handler is still called, with no arguments,
  // so a script can react to a miss.
  query(cx + 300, cy + 200, 1);  // empty ground
  EXPECT_EQ(luaNumber("#picks"), 3);
  EXPECT_EQ(luaNumber("picks[3].n"), 0);

  // A replaced handler is released; nil removes it: no more calls.
  runLua("scene:setPickHandler(function() other = true end) scene:setPickHandler(nil)");
  query(cx, cy, 1);
  EXPECT_EQ(luaNumber("#picks"), 3);
  EXPECT_EQ(luaString("other"), "nil");
}

// The handler drops the running scene, clears the global and collects garbage while the scene is
// still calling it. The scene and the function have to outlast the call, and no second call may
// follow.
TEST_F(GameSceneNativeTest, HandlerMayReplaceItsOwnScene) {
  runLua(R"(
    scene = GameScene:create()
    Director:getInstance():runWithScene(scene)
    scene:setPickHandler(function()
      calls = (calls or 0) + 1
      Director:getInstance():replaceScene(Scene:create())
      scene = nil
      collectgarbage()
    end)
  )");
  step();
  // The point needs no node under it, since a miss also calls the handler.
  runLua("scene:asyncIntersectQuery(1, 1, 1)");
  steps(4);
  EXPECT_EQ(luaNumber("calls"), 1);
}

}  // namespace
}  // namespace kiln::test
