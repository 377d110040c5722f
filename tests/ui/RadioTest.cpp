// Radio groups: exclusion under one parent, independence under two, group
// moves, removal at destruction and after the manager is gone; touches of
// both radios through the dispatcher and the script classes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/app/Director.h"
#include "engine/core/AutoreleasePool.h"
#include "engine/app/GLView.h"
#include "engine/scene/Scene.h"
#include "support/TestSupport.h"
#include "ui/ControlFactoryManager.h"
#include "ui/ControlPropertyManager.h"
#include "ui/ControlRadioButton.h"
#include "ui/ControlRadioButtonExListener.h"
#include "ui/ControlRadioButtonManager.h"

namespace kiln {
namespace {

// Tests exclusive selection among the two kinds of radio button. The shared manager keeps a list
// for each group id, and selecting a button resets the others that are in its list and have the
// same parent. The first tests drive the buttons directly, with listeners that count or destroy;
// the later ones go through touches and Lua in a running engine. Lists are checked with
// validate(), which must return an empty string. The manager outlives a single test, so the tests
// without the engine fixture release it at their end.
ControlRadioButtonManager* manager() { return ControlRadioButtonManager::sharedRadioManager(); }

// Returns a copy, so a list taken before a change can be compared with the one after it. A group
// that does not exist gives an empty list.
std::vector<ControlRadioProtocal*> groupList(int id) {
  const auto* g = manager()->group(id);
  return g ? *g : std::vector<ControlRadioProtocal*>{};
}

TEST(RadioGroups, ScenarioTable) {
  AutoreleasePool pool;  // the check button's title is autoreleased
  // Made with new (no autorelease pool here): the test holds one reference each.
  Node* left = new Node;
  Node* right = new Node;
  auto* a = new ControlRadioButton;
  auto* b = new ControlRadioButton;
  auto* c = new ControlRadioButton;
  auto* e = new ControlRadioButtonEx;
  auto* loose = new ControlRadioButton;  // no parent
  left->addChild(a);
  left->addChild(b);
  right->addChild(c);
  left->addChild(e);
  EXPECT_EQ(manager()->validate(), "");
  // Every button starts in group 1, in the order of construction. The loose one is listed too, so
  // it is the constructor and not addChild that joins the group.
  EXPECT_EQ(groupList(1), (std::vector<ControlRadioProtocal*>{a, b, c, e, loose}));

  // Asks all five buttons, so it must not run once b is null; the last step therefore gives no
  // expected string.
  auto selection = [&] {
    std::string s;
    for (Control* n : std::initializer_list<Control*>{a, b, c, e, loose}) s += n->isSelected() ? '1' : '0';
    return s;
  };
  // Each step starts from the selection the one before it left, so steps cannot be reordered or
  // dropped on their own.
  struct Step {
    const char* name;
    std::function<void()> act;
    const char* selected;  // a b c e loose
  };
  const std::vector<Step> steps = {
      {"select a", [&] { a->setSelected(true); }, "10000"},
      {"select b resets a (same parent)", [&] { b->setSelected(true); }, "01000"},
      {"select c keeps b (other parent)", [&] { c->setSelected(true); }, "01100"},
      {"select b again: nothing", [&] { b->setSelected(true); }, "01100"},
      {"loose button excludes nobody", [&] { loose->setSelected(true); }, "01101"},
      {"same group id: lists unchanged",
       [&] {
         const auto before = groupList(1);
         a->setGroupID(1);
         EXPECT_EQ(groupList(1), before);
       },
       "01101"},
      {"a moves to group 2 and is selected beside b",
       [&] {
         // Leaving group 1 closes the gap without disturbing the order of the others. Once a is in
         // another group, selecting it leaves b selected although both have the same parent:
         // "11101".
         a->setGroupID(2);
         EXPECT_EQ(groupList(2), (std::vector<ControlRadioProtocal*>{a}));
         EXPECT_EQ(groupList(1), (std::vector<ControlRadioProtocal*>{b, c, e, loose}));
         a->setSelected(true);
       },
       "11101"},
      {"Ex selected: state 8, resets b", [&] {
         // Resets b, which has the same group and parent, and no other: a is in group 2, c has
         // another parent and loose has none, giving "10111".
         e->setSelected(true);
         EXPECT_EQ(e->getState(), Control::kStateSelected);
       },
       "10111"},
      {"reset Ex: state 1", [&] {
         e->resetRadioButton();
         EXPECT_EQ(e->getState(), Control::kStateNormal);
       },
       "10101"},
      {"a back to group 1 appended", [&] {
         // Coming back puts a at the end and not at its old first place, and does not touch any
         // selection. Group 2 loses its only member and disappears, so group(2) is null.
         a->setGroupID(1);
         EXPECT_EQ(groupList(1).back(), a);
         EXPECT_EQ(manager()->group(2), nullptr);
       },
       "10101"},
      {"b destroyed leaves its list", [&] {
         // b has two owners, the parent and this test; both references must go before the
         // destructor runs and takes it off the list. Four of the five members remain.
         b->removeFromParent();
         b->release();
         b = nullptr;
         const auto g = groupList(1);
         EXPECT_EQ(g.size(), 4u);
       },
       nullptr},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.act();
    EXPECT_EQ(manager()->validate(), "");
    if (s.selected) {
      EXPECT_EQ(selection(), s.selected);
    }
  }

  // Buttons alive when the manager goes (the application's shutdown order).
  ControlRadioButtonManager::releaseInstance();
  // Changing group and selection must still work without a manager, and must not bring a new one
  // into being. hasInstance() asks without creating one.
  c->setGroupID(5);
  a->setSelected(false);
  a->setSelected(true);
  EXPECT_FALSE(ControlRadioButtonManager::hasInstance());
  // Ends the test's own references: loose is destroyed here, the others when their parents are
  // released. The check at the end covers their destructors, which must not recreate the manager
  // either.
  for (Control* n : std::initializer_list<Control*>{a, c, e, loose}) n->release();
  left->release();
  right->release();
  EXPECT_FALSE(ControlRadioButtonManager::hasInstance());
}

// Destroying the parent takes every member out of its list.
TEST(RadioGroups, DestroyedWithTheirParent) {
  AutoreleasePool pool;  // the check button's title is autoreleased
  Node* parent = new Node;
  for (int i = 0; i < 3; ++i) {
    Control* r = new ControlRadioButton;
    parent->addChild(r);
    // Leaves the parent as the only owner, so releasing the parent later destroys the button.
    r->release();
  }
  Control* ex = new ControlRadioButtonEx;
  parent->addChild(ex);
  ex->release();
  EXPECT_EQ(groupList(1).size(), 4u);
  // Selects the second button so that a selected member is among those destroyed.
  static_cast<Control*>(parent->getChildren()[1])->setSelected(true);
  EXPECT_EQ(manager()->validate(), "");
  parent->release();
  EXPECT_EQ(manager()->validate(), "");
  // A list goes away with its last member, so no empty group stays behind.
  EXPECT_EQ(manager()->groupCount(), 0u);
  ControlRadioButtonManager::releaseInstance();
}

// A reset whose listener destroys a later member of the walk: the walk skips it.
class DroppingListener : public ControlRadioButtonExListener {
 public:
  void onSizeChanged() override {
    if (!victim) return;
    Node* v = victim;
    // Cleared before the removal, since the node may be destroyed by it; a later size change then
    // finds null and does nothing instead of using a dead pointer.
    victim = nullptr;
    v->removeFromParent();  // its last reference
  }
  Node* victim = nullptr;
};

TEST(RadioGroups, ResetThatDestroysALaterMember) {
  AutoreleasePool pool;
  Node* parent = new Node;
  auto* a = new ControlRadioButton;
  auto* b = new ControlRadioButtonEx;
  auto* c = new ControlRadioButtonEx;
  for (Node* n : std::initializer_list<Node*>{a, b, c}) {
    parent->addChild(n);
    // With the parent as the only owner, the listener's removeFromParent is enough to destroy its
    // victim.
    n->release();
  }
  // b and c both selected in group 1 under one parent: c was selected elsewhere, then moved back.
  c->setGroupID(2);
  c->setSelected(true);
  b->setSelected(true);
  // Joining a group does not reset anybody, so b and c are now both selected. c is also appended
  // after b, so the walk resets b first and c is still ahead of it when it dies.
  c->setGroupID(1);
  EXPECT_EQ(groupList(1), (std::vector<ControlRadioProtocal*>{a, b, c}));
  auto* dropper = new DroppingListener;
  dropper->victim = c;
  b->registerListener(dropper);
  a->setSelected(true);  // resets b, whose layout destroys c
  // The walk finished its work on b and c has left the list, so the reset neither stopped early
  // nor kept a stale entry.
  EXPECT_FALSE(b->isSelected());
  EXPECT_EQ(groupList(1), (std::vector<ControlRadioProtocal*>{a, b}));
  EXPECT_EQ(manager()->validate(), "");
  // Drops the test's reference only; b holds its own until the parent's release destroys it.
  dropper->release();
  parent->release();
  EXPECT_EQ(manager()->groupCount(), 0u);
  ControlRadioButtonManager::releaseInstance();
}

// Counts calls and nothing else. Its free() does not end the object, whose life depends on its
// reference count alone, so the counters can still be read after the button has let go.
class CountingListener : public ControlRadioButtonExListener {
 public:
  void onSizeChanged() override { ++sized; }
  void free() override { ++freed; }
  int sized = 0, freed = 0;
};

TEST(RadioGroups, ExListener) {
  AutoreleasePool pool;  // the check button's title is autoreleased
  auto* e = new ControlRadioButtonEx;
  auto* first = new CountingListener;
  auto* second = new CountingListener;
  e->registerListener(first);
  // One reference comes from new and one from the button.
  EXPECT_EQ(first->getReferenceCount(), 2u);
  e->registerListener(first);  // the one held: nothing
  EXPECT_EQ(first->freed, 0);
  EXPECT_EQ(first->getReferenceCount(), 2u);
  e->layout();
  EXPECT_EQ(first->sized, 1);
  e->registerListener(nullptr);  // nothing registered
  // Registering null does not unregister; only removeListener or another listener replaces the one
  // held.
  EXPECT_EQ(e->getListener(), first);
  e->registerListener(second);
  // A replaced listener gets free() once and then loses the button's reference, which takes its
  // count from 2 to 1.
  EXPECT_EQ(first->freed, 1);
  EXPECT_EQ(first->getReferenceCount(), 1u);  // the caller's own reference survives
  e->removeListener();
  EXPECT_EQ(second->freed, 1);
  e->removeListener();
  // With nothing registered, a second removal must not call free() again.
  EXPECT_EQ(second->freed, 1);
  e->registerListener(second);
  e->release();  // destruction frees the listener first
  // One call came from removeListener and one from the button's destruction.
  EXPECT_EQ(second->freed, 2);
  EXPECT_EQ(second->getReferenceCount(), 1u);
  first->release();
  second->release();
  ControlRadioButtonManager::releaseInstance();
}

// Through the dispatcher and real Lua.
class RadioTouchTest : public test::EngineFixture {
 protected:
  void SetUp() override {
    test::EngineFixture::SetUp();
    // Written before launch, which runs it. RadioBtnTouchDown is a global the engine calls by
    // name; the script counts the calls and records how many arguments the last one had.
    writeScript("main",
                "function Start() end\nfunction Update() end\nfunction Stop() end\n"
                "downs = 0\nfunction RadioBtnTouchDown(...) downs = downs + 1; downArgs = select('#', ...) end\n");
    launch(1136, 640);
    Director::getInstance()->runWithScene(Scene::create());
    steps(2);
  }
  void TearDown() override {
    // The managers go while the engine is still up; the base class shuts it down afterwards.
    ControlPropertyManager::releaseInstance();
    ControlFactoryManager::releaseInstance();
    test::EngineFixture::TearDown();
  }
  // Turns scene coordinates into window coordinates: scale, add the viewport's offset, then flip
  // y, because the scene counts from the bottom and touches from the top. With scale 1, no offset
  // and a frame 640 high, y = 310 becomes 330.
  Vec2 frame(float x, float y) {
    GLView* v = Director::getInstance()->getOpenGLView();
    const Rect vp = v->getViewportRect();
    return Vec2(x * v->getScaleX() + vp.origin.x, v->getFrameSize().height - (y * v->getScaleY() + vp.origin.y));
  }
  void tap(float x, float y, float endX, float endY) {
    // A little inside each button's origin corner, whatever its anchor.
    const Vec2 p = frame(x + 20, y + 10), q = frame(endX + 20, endY + 10);
    // Both touches carry the same id, so the second ends the first. Separate end coordinates let a
    // case release outside the button, and a frame runs after each touch.
    touch("began", id_, p.x, p.y);
    step();
    touch("ended", id_, q.x, q.y);
    step();
  }
  void valid() { EXPECT_EQ(ControlRadioButtonManager::getInstance()->validate(), ""); }
  std::string lua(const std::string& e) { return luaString(e); }
  int id_ = 1;
};

TEST_F(RadioTouchTest, ScriptRadiosAndTouches) {
  // Two panels that take no touches hold the buttons. The right one sits at x = 600, so r3 at 100
  // inside it is tapped at 700. Each handler appends its name and the event number to heard, and
  // events() returns that list and empties it, so a case sees only its own events.
  runLua(R"(
    heard = {}
    local scene = Director:getInstance():getRunningScene()
    local function panel(x)
      local p = Control:create()
      p:setContentSize(10, 10) p:setPosition(x, 0) p:setTouchEnabled(false)
      scene:addChild(p, 0, -1)
      return p
    end
    left, right = panel(0), panel(600)
    local function radio(cls, parent, x, y, name)
      local r = cls:create()
      r:setContentSize(100, 50) r:setPosition(x, y)
      parent:addChild(r, 0, -1)
      r:registerControlEventHandler(function(ctl, e) heard[#heard + 1] = name .. e end, 0x1FF)
      return r
    end
    r1 = radio(ControlRadioButton, left, 100, 300, "r1:")
    r2 = radio(ControlRadioButton, left, 300, 300, "r2:")
    r3 = radio(ControlRadioButton, right, 100, 300, "r3:")
    ex = radio(ControlRadioButtonEx, left, 300, 500, "ex:")
    loose = ControlRadioButton:new()
    function sel() return (r1:isSelected() and "1" or "0") .. (r2:isSelected() and "1" or "0")
      .. (r3:isSelected() and "1" or "0") .. (ex:isSelected() and "1" or "0") end
    function events() local s = table.concat(heard, " ") heard = {} return s end
  )");
  // A check button sizes itself from its background: give each a 100x50 one.
  for (Node* panel : Director::getInstance()->getRunningScene()->getChildren())
    for (Node* child : panel->getChildren())
      if (auto* r = dynamic_cast<ControlRadioButton*>(child)) {
        Node* bg = Node::create();
        bg->setContentSize(Size(100, 50));
        r->setBackgroundForState(bg, Control::kStateNormal);
      }
  step();
  valid();
  EXPECT_EQ(luaNumber("r1:getGroupID()"), 1);
  EXPECT_EQ(lua("ex:getAudioOnTouchDown()"), "true");

  // Cases share one scene and build on each other: selected is the state after all taps so far,
  // and downs is a running total, not the count for one tap.
  struct Case {
    const char* name;
    const char* before;  // Lua run first, "" for none
    float x, y, endX, endY;
    const char* events;
    const char* selected;  // r1 r2 r3 ex
    int downs;
  };
  // Plain radios report one event, 256, and none when already selected. The Ex kind reports 1 on
  // the press, then 32 for a release inside or 64 outside, and only the inside release selects it.
  // The press calls the sound function even if the release is outside, so downs reaches 2 there
  // and stays at 2 once sound is off. In the last two cases r1, now in group 2, leaves ex
  // selected, while r2 in group 1 resets ex but not r1: "1011" becomes "1110".
  const Case cases[] = {
      {"tap r1 selects it", "", 100, 300, 100, 300, "r1:256", "1000", 0},
      {"re-touching selected r1: no event", "", 100, 300, 100, 300, "", "1000", 0},
      {"tap r2 resets r1", "", 300, 300, 300, 300, "r2:256", "0100", 0},
      {"r3 under the other parent keeps r2", "", 700, 300, 700, 300, "r3:256", "0110", 0},
      {"ex down and up inside", "", 300, 500, 300, 500, "ex:1 ex:32", "0011", 1},
      {"ex up outside", "ex:resetRadioButton()", 300, 500, 900, 100, "ex:1 ex:64", "0010", 2},
      {"ex with sound off", "ex:setAudioOnTouchDown(false)", 300, 500, 300, 500, "ex:1 ex:32", "0011", 2},
      {"disabled r1 ignores", "r1:setEnabled(false)", 100, 300, 100, 300, "", "0011", 2},
      {"hidden parent ignores", "r1:setEnabled(true) left:setVisible(false)", 100, 300, 100, 300, "", "0011",
       2},
      {"r1 moved to group 2 leaves ex", "left:setVisible(true) r1:setGroupID(2)", 100, 300, 100, 300, "r1:256",
       "1011", 2},
      {"same group id: r2 still resets ex", "r2:setGroupID(1)", 300, 300, 300, 300, "r2:256", "1110", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (*c.before) {
      runLua(c.before);
      step();  // the dispatcher lists what the last frame drew
    }
    valid();
    tap(c.x, c.y, c.endX, c.endY);
    valid();
    EXPECT_EQ(lua("events()"), c.events);
    EXPECT_EQ(lua("sel()"), c.selected);
    EXPECT_EQ(luaNumber("downs"), c.downs);
  }
  EXPECT_EQ(luaNumber("downArgs"), 0);
  // No tap may leave the button pressed, including the one that was released outside it.
  EXPECT_EQ(lua("ex:isPressed()"), "false");
}

TEST_F(RadioTouchTest, ScriptListener) {
  runLua(R"(
    sized = 0
    ex = ControlRadioButtonEx:create()
    l = ControlRadioButtonExListener:create(function() sized = sized + 1 end)
    ex:registerListener(l)
    ex:registerListener(l)
    ex:layout()
    l:onSizeChanged()
    ex:registerListener(nil)
    ex:layout()
    ex:removeListener()
    ex:layout()
    l:free()
  )");
  // One call comes from the first layout, although the listener was registered twice, one from the
  // direct call, and one from the layout after registering nil, which keeps the listener. The
  // layout after removeListener adds nothing.
  EXPECT_EQ(luaNumber("sized"), 3);
  // The script's listener outlives the button's hold; collecting both is clean.
  runLua("ex:registerListener(l) ex = nil collectgarbage() collectgarbage() l:onSizeChanged()");
  // Only the direct call adds to the count; collecting the button does not report a size change.
  EXPECT_EQ(luaNumber("sized"), 4);
  runLua("l = nil collectgarbage() collectgarbage()");
  valid();
}

// The fixed table's and the slider's script methods.
TEST_F(RadioTouchTest, TableAndSliderScriptMethods) {
  runLua(R"(
    t = TableView:create({width = 100, height = 200}, {width = 100, height = 40}, 20)
    n0 = t:getCellNum()
    shown0 = t:visibleCellCount()
    t:setDirection(1)
    shownSame = t:visibleCellCount()
    t:setCellNum(-1)
    n1 = t:getCellNum()
    t:setCellNum(3)
    n2 = t:getCellNum()
    t:setCellSize({width = 100, height = 50})
    h = t:getCellSize().height
    u = TableView:new()
    u:initControScrollView({width = 50, height = 50}, {width = 50, height = 10}, 7)
    n3 = u:getCellNum()
    shown3 = u:visibleCellCount()
    s = ControlSlider:create()
    s:setContentSize(80, 20)
    r = s:getLocalRect()
  )");
  EXPECT_EQ(luaNumber("n0"), 20);
  // The view is 200 high and cells are 40, so 5 of the 20 cells are visible. Setting the direction
  // to 1 must leave that as it is.
  EXPECT_EQ(luaNumber("shown0"), 5);
  EXPECT_EQ(luaNumber("shownSame"), 5);
  // A negative count changes nothing, so the earlier 20 stays.
  EXPECT_EQ(luaNumber("n1"), 20);  // refused, logged
  EXPECT_TRUE(logs().contains("TableView:setCellNum: negative cell count -1"));
  EXPECT_EQ(luaNumber("n2"), 3);
  EXPECT_EQ(luaNumber("h"), 50);
  EXPECT_EQ(luaNumber("n3"), 7);
  // A table made with new and then initialised behaves like a created one: 50 / 10 = 5 visible
  // cells out of 7.
  EXPECT_EQ(luaNumber("shown3"), 5);
  EXPECT_EQ(luaString("r.x .. ' ' .. r.y .. ' ' .. r.width .. ' ' .. r.height"), "0 0 80 20");
}

// Buttons still owned by the script when the application shuts down.
TEST_F(RadioTouchTest, ButtonsAliveAtShutdown) {
  // keep is a global, so Lua holds the buttons until the fixture's teardown closes the engine. The
  // mix covers both classes, new and create, a selected button and one outside group 1.
  runLua("keep = { ControlRadioButton:new(), ControlRadioButtonEx:new(), ControlRadioButton:create() }\n"
         "keep[1]:setSelected(true) keep[2]:setGroupID(3)");
  // Confirms that the lists are in order before the shutdown, which happens after the test body
  // and is what this test is about.
  valid();
}

}  // namespace
}  // namespace kiln
