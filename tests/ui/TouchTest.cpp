// Touches from the platform through the view and the dispatcher to controls:
// inside, outside, disabled, hidden parent, swallowed, all at once, and the
// events scripts hear.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/app/Director.h"
#include "engine/app/EventDispatcher.h"
#include "engine/app/GLView.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Control.h"
#include "support/TestSupport.h"
#include "ui/ControlFactoryManager.h"
#include "ui/ControlPropertyManager.h"

namespace kiln {
namespace {

// Sends touches in at the platform end, as frame pixels, and checks which event codes reach the
// controls at the other end. SetUp launches the engine and runs an empty scene; each test hangs
// controls in it, sends touches and steps the loop so that they are handled. Controls made by
// addControl append their event codes to a vector the test owns, which must outlive the control.
// Tests think in design points, and frame() turns these into the pixels that touch() takes.
class TouchTest : public test::EngineFixture {
 protected:
  void SetUp() override {
    test::EngineFixture::SetUp();
    // All three functions are empty, so the events a test records come from its touches and not
    // from the script.
    writeScript("main", "function Start() end\nfunction Update() end\nfunction Stop() end\n");
    launch(1136, 640);
    scene_ = Scene::create();
    Director::getInstance()->runWithScene(scene_);
    steps(2);  // the first loop iteration has no time step; the scene runs from the second
  }
  void TearDown() override {
    ControlPropertyManager::releaseInstance();
    ControlFactoryManager::releaseInstance();
    test::EngineFixture::TearDown();
  }
  // A 100x50 control centred at design point (x, y), recording its events.
  Control* addControl(Node* parent, float x, float y, std::vector<int>* events) {
    Control* c = Control::create();
    c->setContentSize(Size(100, 50));
    c->setPosition(x, y);
    // The callback keeps the bare pointer, so the vector has to live as long as the control can
    // still fire. 0x1FF sets bits 0 to 8, so nine event bits are recorded.
    c->addTargetWithActionForControlEvents([events](Control*, int e) { events->push_back(e); }, 0x1FF);
    parent->addChild(c);
    return c;
  }
  // Frame pixel (top-left origin) of a design point.
  Vec2 frame(float x, float y) {
    GLView* v = Director::getInstance()->getOpenGLView();
    const Rect vp = v->getViewportRect();
    // Design y grows upwards and frame y downwards, hence the flip. With scale 1, no viewport
    // offset and a frame 640 high, design (300, 300) becomes pixel (300, 340).
    return Vec2(x * v->getScaleX() + vp.origin.x, v->getFrameSize().height - (y * v->getScaleY() + vp.origin.y));
  }
  // A moved touch is sent even when start and end are equal, which is why cases that stay in place
  // still expect a drag event. Moved and ended follow each other with no step between them.
  void tap(int id, float x, float y, float endX, float endY) {
    const Vec2 a = frame(x, y), b = frame(endX, endY);
    touch("began", id, a.x, a.y);
    step();
    touch("moved", id, b.x, b.y);
    touch("ended", id, b.x, b.y);
    step();
  }
  Scene* scene_ = nullptr;
};

TEST_F(TouchTest, ViewMapsFramePixelsToDesign) {
  GLView* v = Director::getInstance()->getOpenGLView();
  // The frame's bottom left pixel goes to design space and back through frame(), so the helper the
  // other tests rely on is held to the view's own mapping.
  const Vec2 corner = v->frameToDesign(0, v->getFrameSize().height);
  const Vec2 back = frame(corner.x, corner.y);
  EXPECT_NEAR(back.x, 0, 1e-3);
  EXPECT_NEAR(back.y, v->getFrameSize().height, 1e-3);
}

TEST_F(TouchTest, Cases) {
  const int down = Control::kEventTouchDown, upIn = Control::kEventTouchUpInside,
            upOut = Control::kEventTouchUpOutside;
  const int dragIn = Control::kEventTouchDragInside, dragOut = Control::kEventTouchDragOutside,
            exit = Control::kEventTouchDragExit;
  struct Case {
    const char* name;
    // Runs once both controls are in the tree. A plain function pointer is enough because no setup
    // captures anything.
    void (*setup)(Control* front, Control* back, Node* parent);
    float x, y, endX, endY;
    std::vector<int> front, back;
  };
  // Both controls cover x 250 to 350 and y 275 to 325. So (310, 305) is still inside, while (700,
  // 300) has left, and that single move gives both the drag outside and the exit.
  const Case cases[] = {
      {"inside", [](Control*, Control*, Node*) {}, 300, 300, 310, 305, {down, dragIn, upIn}, {}},
      {"outside", [](Control*, Control*, Node*) {}, 600, 100, 600, 100, {}, {}},
      {"dragged out", [](Control*, Control*, Node*) {}, 300, 300, 700, 300, {down, dragOut, exit, upOut}, {}},
      {"disabled front, back hears it", [](Control* f, Control*, Node*) { f->setEnabled(false); }, 300, 300, 300,
       300, {}, {down, dragIn, upIn}},
      {"hidden parent", [](Control*, Control*, Node* p) { p->setVisible(false); }, 300, 300, 300, 300, {}, {}},
      {"front not swallowing", [](Control* f, Control*, Node*) { f->setSwallowsTouches(false); }, 300, 300, 300,
       300, {down, dragIn, upIn}, {down, dragIn, upIn}},
      {"touch disabled", [](Control* f, Control*, Node*) { f->setTouchEnabled(false); }, 300, 300, 300, 300, {},
       {down, dragIn, upIn}},
      {"front all at once hears what the back leaves",
       [](Control* f, Control* b, Node*) {
         // A control in this mode gets only what the one-by-one controls leave, so the back one
         // must stop swallowing first. The next row leaves that out, and the front control hears
         // nothing.
         f->setTouchMode(Control::kTouchesAllAtOnce);
         b->setSwallowsTouches(false);
       },
       300, 300, 300, 300, {down, dragIn, upIn}, {down, dragIn, upIn}},
      {"all at once behind a swallowing control",
       [](Control* f, Control*, Node*) { f->setTouchMode(Control::kTouchesAllAtOnce); }, 300, 300, 300, 300, {},
       {down, dragIn, upIn}},
  };
  int id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node* parent = Node::create();
    scene_->addChild(parent);
    // Declared inside the loop but safe to point at: the parent leaves the scene, controls
    // included, before the vectors are destroyed.
    std::vector<int> backEvents, frontEvents;
    Control* back = addControl(parent, 300, 300, &backEvents);
    Control* front = addControl(parent, 300, 300, &frontEvents);  // added later: drawn later, in front
    c.setup(front, back, parent);
    tap(id++, c.x, c.y, c.endX, c.endY);
    EXPECT_EQ(frontEvents, c.front);
    EXPECT_EQ(backEvents, c.back);
    EXPECT_FALSE(front->isHighlighted());
    parent->removeFromParent();
    step();
  }
  // Each case removed its parent, so a listener left here would mean a control kept its
  // registration after leaving the scene.
  EXPECT_EQ(Director::getInstance()->getEventDispatcher()->touchListenerCount(), 0u);
}

TEST_F(TouchTest, HighlightedWhilePressedAndScriptHandlers) {
  std::vector<int> events;
  Control* c = addControl(scene_, 200, 200, &events);
  const Vec2 p = frame(200, 200);
  touch("began", 7, p.x, p.y);
  step();
  EXPECT_TRUE(c->isHighlighted());
  EXPECT_EQ(c->getState(), Control::kStateHighlighted);
  touch("ended", 7, p.x, p.y);
  step();
  EXPECT_FALSE(c->isHighlighted());
  EXPECT_EQ(c->getState(), Control::kStateNormal);

  // A script handler hears (control, event) for the events in its mask.
  runLua("heard = {}\n"
         "local c = Control:create()\n"
         "c:setContentSize(100, 50) c:setPosition(500, 400)\n"
         "Director:getInstance():getRunningScene():addChild(c, 0, -1)\n"
         "c:registerControlEventHandler(function(ctl, e) heard[#heard + 1] = e; heardSelf = (ctl == c) end, 32)\n"
         "scripted = c");
  const Vec2 q = frame(500, 400);
  touch("began", 8, q.x, q.y);
  touch("ended", 8, q.x, q.y);
  step();
  // The mask of 32 lets one event of this tap through, so the press itself leaves no entry.
  EXPECT_EQ(luaNumber("#heard"), 1);
  EXPECT_EQ(luaNumber("heard[1]"), 32);
  EXPECT_EQ(luaString("heardSelf"), "true");
  // A handler that removes its own control mid-dispatch is safe.
  runLua("scripted:registerControlEventHandler(function(ctl) ctl:removeFromParent() end, 1)");
  touch("began", 9, q.x, q.y);
  step();
  // The control has already left the scene, so the end of this touch adds nothing and the count
  // stays at 1.
  touch("ended", 9, q.x, q.y);
  step();
  EXPECT_EQ(luaNumber("#heard"), 1);
}

}  // namespace
}  // namespace kiln
