// The remaining controls through their property rows and touches: edit box
// options, check button toggling, switch, slider limits, radio group ids,
// rich label text.
#include <gtest/gtest.h>

#include <map>

#include "engine/app/Director.h"
#include "engine/app/GLView.h"
#include "engine/scene/Scene.h"
#include "engine/text/FontMetrics.h"
#include "engine/ui/ControlSlider.h"
#include "engine/ui/ControlSwitch.h"
#include "support/TestSupport.h"
#include "ui/ControlCheckButton.h"
#include "ui/ControlLayoutAuxiliary.h"
#include "ui/TableViewFixData.h"
#include "ui/ControlFactoryManager.h"
#include "ui/ControlPropertyManager.h"

namespace kiln {
namespace {

// Makes controls by type number through the shared factory manager, then checks them in a running
// 1136 x 640 scene, either by writing properties as text and reading them back or by tapping them.
// The tap helper converts through the director's view, so the launch in SetUp has to come first.
// Only controls added to the scene can be hit by a tap; the property tests work on controls that
// are never added.
class ControlsTest : public test::EngineFixture {
 protected:
  void SetUp() override {
    test::EngineFixture::SetUp();
    // Fixed metrics are chosen before any control is made, so that text sizes come out as exact
    // numbers.
    FontMetrics::getInstance()->setFixedMetrics(true);
    // The three functions are empty, so the script leaves the scene to the tests.
    writeScript("main", "function Start() end\nfunction Update() end\nfunction Stop() end\n");
    launch(1136, 640);
    scene_ = Scene::create();
    Director::getInstance()->runWithScene(scene_);
    steps(2);
  }
  // Releases the property sets, the factories and the metrics before the engine goes down, so that
  // the next test starts with fresh singletons and not with this one's fixed metrics.
  void TearDown() override {
    ControlPropertyManager::releaseInstance();
    ControlFactoryManager::releaseInstance();
    FontMetrics::destroyInstance();
    test::EngineFixture::TearDown();
  }
  // The factory lookup is not checked, so the type must be one that has a factory. The pointer is
  // not retained here.
  Node* make(int type) { return ControlFactoryManager::shareControlFactoryMgr()->getFactory(type)->CreateControl(); }
  PropertySet* set(int type) { return ControlPropertyManager::sharePropManger()->getPropertySet(type); }
  // Takes a point in scene units with y pointing up and turns it into frame pixels with y pointing
  // down: scale, add the viewport's origin, then flip y against the frame height. At scale 1 with
  // no offset in a 640 high frame, tap(300, 300) touches (300, 340).
  void tap(float x, float y) {
    GLView* v = Director::getInstance()->getOpenGLView();
    const Rect vp = v->getViewportRect();
    const float fx = x * v->getScaleX() + vp.origin.x, fy = v->getFrameSize().height - (y * v->getScaleY() + vp.origin.y);
    // Both touches share id 1 and one point, which makes a press and release without movement. The
    // step after them runs a frame before the caller checks anything.
    touch("began", 1, fx, fy);
    touch("ended", 1, fx, fy);
    step();
  }
  Scene* scene_ = nullptr;
};

// The rows run in order on one control per type, so a row sees what earlier rows left. MaxLength 3
// is why the text abcdef reads abc, and the maximum of 0.5 is why the value 0.9 reads 0.5.
TEST_F(ControlsTest, PropertyRows) {
  const struct {
    int type;
    const char* name;
    const char* text;
    const char* want;
  } cases[] = {
      {9, "InputFlag", "kEditBoxInputFlagInitialCapsWord", "kEditBoxInputFlagInitialCapsWord"},
      {9, "InputFlag", "bogus", "kEditBoxInputFlagPassword"},
      {9, "InputMode", "kEditBoxInputModeNumeric", "kEditBoxInputModeNumeric"},
      {9, "InputMode", "2", "kEditBoxInputModeNumeric"},
      {9, "InputMode", "99", ""},
      {9, "ReturnType", "x", "kKeyboardReturnTypeDefault"},
      {9, "MaxLength", "3", "3"},
      {9, "Text", "abcdef", "abc"},
      {9, "HorizontalMargin", "5", "5"},
      {10, "On", "no", "false"},
      {11, "MaximumAllowedValue", "0.5", "0.5"},
      {11, "Value", "0.9", "0.5"},
      {11, "Value", "nan", "0.0"},
      {11, "AsProgress", "true", "false"},
      {11, "ThumbSprite", "", ""},
      {7, "GroupIDProperty", "4", "4"},
      {8, "GroupIDProperty", "x", "0"},
      {6, "TextInterval", "5", "5"},
      {6, "StateNormalTitleColor", "FF0000", "00FF0000"},
      {6, "StateNormalTitleFont", "", ""},
      {15, "DefaultFontSize", "30", "30.0"},
      {15, "String", "<b>hi</b>", "<b>hi</b>"},
      {1, "Style", "big", "big"},
      {1, "Style", "", ""},
      {1, "TouchMode", "kTouchesAllAtOnce", "kTouchesAllAtOnce"},
      {1, "TouchMode", "whatever", "kTouchesOneByOne"},
      {1, "TouchPriority", "7", "0"},
  };
  std::map<int, Node*> controls;
  for (const auto& c : cases) {
    if (!controls.count(c.type)) controls[c.type] = make(c.type);
    Node* n = controls[c.type];
    EXPECT_EQ(n->getGUIType(), c.type);
    set(c.type)->setProperty(n, c.name, c.text);
    // The text read back is the set's own form of the value, not the input: FF0000 returns with
    // eight digits as 00FF0000, the mode 2 returns as its name, and 99, which has no name, returns
    // empty.
    EXPECT_EQ(set(c.type)->getProperty(n, c.name), c.want) << c.type << " " << c.name << " from " << c.text;
  }
  // A new rich label, because the one in the map still holds the text of its row.
  Node* rich = make(15);
  set(15)->setProperty(rich, "String", "true");
  EXPECT_TRUE(set(15)->isPropertyDefault(rich, "String"));
  EXPECT_EQ(make(9)->getContentSize(), Size(0, 0));
  EXPECT_EQ(ControlFactoryManager::shareControlFactoryMgr()->getTypeByName("EditBox"), 9);
  // Type 12 can be looked up by ControlScrollView but gives its name as TableView, so going from
  // name to type and back need not return the same name.
  EXPECT_EQ(ControlFactoryManager::shareControlFactoryMgr()->getTypeByName("ControlScrollView"), 12);
  EXPECT_EQ(ControlFactoryManager::shareControlFactoryMgr()->getNameByType(12), "TableView");
}

TEST_F(ControlsTest, TogglesOnRelease) {
  auto* check = static_cast<ControlCheckButton*>(make(6));
  check->setTitle("Sound");  // 5 x 6 = 30 wide, 12 high
  check->setPosition(300, 300);
  scene_->addChild(check);
  // Counts events of the check button alone. The final 2 therefore also shows that the taps on the
  // switch and on the empty spot did not reach it.
  int changed = 0;
  check->addTargetWithActionForControlEvents([&](Control*, int) { ++changed; }, Control::kEventValueChanged);
  auto* sw = static_cast<ControlSwitch*>(make(10));
  sw->setContentSize(Size(80, 30));
  sw->setPosition(600, 300);
  scene_->addChild(sw);
  tap(300, 300);
  EXPECT_TRUE(check->isSelected());
  EXPECT_EQ(changed, 1);
  tap(300, 300);
  EXPECT_FALSE(check->isSelected());
  tap(600, 300);
  // For this to show a toggle the new switch has to start in the on state.
  EXPECT_FALSE(sw->isOn());
  tap(900, 300);  // outside both
  EXPECT_FALSE(sw->isOn());
  EXPECT_EQ(changed, 2);
}

// The layout's table view: cells from the fixed data, cell 0 made and kept.
TEST_F(ControlsTest, TableView) {
  auto* table = static_cast<TableViewFixData*>(make(12));
  PropertySet* s = set(12);
  table->setContentSize(Size(100, 100));
  EXPECT_EQ(table->visibleCellCount(), 0u);  // no cell size yet: no cells
  s->setProperty(table, "CellNum", "-1");
  EXPECT_EQ(s->getProperty(table, "CellNum"), "0");
  EXPECT_TRUE(logs().contains("CellNum [-1] below 0 reads 0"));
  s->setProperty(table, "CellSize", "{100, 40}");
  s->setProperty(table, "CellNum", "10");
  // Ten cells of 40 make the container 400 high, four times the height of the view.
  EXPECT_EQ(table->getContainer()->getContentSize(), Size(100, 400));
  // Top-down: cell 0 sits at the top of the container; the view shows the bottom slots first.
  EXPECT_EQ(table->offsetFromIndex(0), Vec2(0, 360));
  // The last cell ends up at the bottom: 400 - 10 x 40 = 0.
  EXPECT_EQ(table->offsetFromIndex(9), Vec2(0, 0));
  // A view 100 high at offset 0 touches the slots 0 to 40, 40 to 80 and 80 to 120, so a partly
  // shown cell counts.
  EXPECT_EQ(table->visibleCellCount(), 3u);
  EXPECT_NE(table->cellAtIndex(9), nullptr);
  // -300 is the view height minus the container height, 100 - 400, which brings the top 100 units
  // into view.
  s->setProperty(table, "ContentOffset", "{0, -300}");  // scrolled to the top
  EXPECT_EQ(table->cellAtIndex(0), table->getFixedCell());
  // Remembered so that the check after the change of fill order can tell the same cell from a
  // rebuilt one.
  Node* zero = table->getFixedCell();
  s->setProperty(table, "VerticalFillOrder", "kTableViewFillBottomUp");
  s->setProperty(table, "VerticalFillOrder", "upwards");  // not an option: unchanged
  EXPECT_EQ(s->getProperty(table, "VerticalFillOrder"), "kTableViewFillBottomUp");
  EXPECT_EQ(table->offsetFromIndex(0), Vec2(0, 0));
  EXPECT_EQ(table->getFixedCell(), zero);
  s->setProperty(table, "CellSize", "{0, 0}");
  EXPECT_EQ(table->visibleCellCount(), 0u);
  s->setProperty(table, "CellNum", "4294967295");  // a huge count allocates nothing per cell
  s->setProperty(table, "CellSize", "{100, 40}");
  // The limit is 4 because a view 100 high can touch four cells of 40 when it is not aligned: from
  // 30 to 130 it crosses the slots starting at 0, 40, 80 and 120.
  EXPECT_LE(table->visibleCellCount(), 4u);

  // Document children of a table view go into cell 0.
  auto* layout = new ControlLayoutAuxiliary;
  const std::string doc =
      "<L><W Type=\"ControlScrollView\" Name=\"list\"><P Name=\"CellSize\" Value=\"{50, 20}\"/>"
      "<W Type=\"Node\" Name=\"row\"/></W></L>";
  ASSERT_TRUE(layout->createLayoutAuxiliaryByData(doc.data(), doc.size()));
  auto* list = static_cast<TableViewFixData*>(layout->getControl("list"));
  // The row is written as a child of the list, yet its parent is the fixed cell.
  EXPECT_EQ(layout->getControl("row")->getParent(), list->getFixedCell());
  // The layout was made with new, so the test owns that reference and drops it after the last use
  // of the list and the row.
  layout->release();
}

}  // namespace
}  // namespace kiln
