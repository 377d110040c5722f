// Property sets: the registered vocabulary (typed from the tables), the set
// operations and their log lines, and get/set on real nodes.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "csprite/SpriteUI.h"
#include "engine/core/AutoreleasePool.h"
#include "engine/scene/Node.h"
#include "support/TestSupport.h"
#include "ui/ControlFactoryManager.h"
#include "ui/ControlPropertyManager.h"
#include "ui/NodePropertySet.h"
#include "UIVocabulary.h"

namespace kiln {
namespace {

// Checks property sets at three levels: the registered rows against the expected vocabulary, the
// set's own add, remove and lookup operations with their log lines, and values written to and read
// back from real nodes. Values travel as text, so a row passes when the text read back is the
// normal form of what was stored, not the text given. The fixture empties the autorelease pool
// before it releases the managers, so the nodes a test created go first.
class PropertySetTest : public ::testing::Test {
 protected:
  AutoreleasePool pool_;
  void TearDown() override {
    pool_.clear();
    ControlPropertyManager::releaseInstance();
    ControlFactoryManager::releaseInstance();
  }
};

// Every set the manager builds matches the expected rows exactly.
TEST_F(PropertySetTest, VocabularyMatchesTables) {
  ControlPropertyManager* mgr = ControlPropertyManager::sharePropManger();
  for (const ui::VocabularySet& expected : ui::expectedVocabulary()) {
    PropertySet* set = mgr->getPropertySet(expected.type);
    if (!set) continue;  // types whose control is not built have no set yet
    SCOPED_TRACE("GUI type " + std::to_string(expected.type));
    std::set<std::string> want;
    for (const ui::VocabularyRow& row : expected.rows) {
      want.insert(row.name);
      Property* p = set->getPropertyByName(row.name);
      // Asserted rather than expected, because the lines below dereference p.
      ASSERT_NE(p, nullptr) << row.name;
      EXPECT_STREQ(p->getDefault(), row.defaultValue) << row.name;
      EXPECT_EQ(p->isWriteXml(), row.saved) << row.name;
      EXPECT_EQ(p->getShowType(), row.showType) << row.name;
      EXPECT_EQ(p->getClassType(), row.classType) << row.name;
      EXPECT_EQ(p->getHelp(), Property::helpFor(row.name)) << row.name;
    }
    std::set<std::string> got;
    for (const auto& name : set->getPropertyNameArray()) got.insert(name.c_str());
    // The loop above finds missing names only; comparing the whole name sets also catches a
    // property that the vocabulary does not list.
    EXPECT_EQ(got, want);
  }
  // The loop passes over absent sets, so the one for plain nodes is demanded here by number. Type
  // 13 must have none, which NodeValues relies on when it looks for a type name.
  ASSERT_NE(mgr->getPropertySet(16), nullptr);
  EXPECT_EQ(mgr->getPropertySet(16)->size(), 14u);
  EXPECT_EQ(mgr->getPropertySet(13), nullptr);
}

TEST_F(PropertySetTest, HelpTexts) {
  EXPECT_EQ(Property::helpFor("Zorder"), "Property to get/set control Zorder");
  EXPECT_EQ(Property::helpFor("newRenderGroup"), "Property to enableRenderGroup");
  EXPECT_EQ(Property::helpFor("EnabledScale9"), "Property to get/set Scale9Enabled");
}

TEST_F(PropertySetTest, RefusedRegistrationsAreLogged) {
  test::LogCapture logs;
  NodePropertySet set;
  set.Init();
  Property* first = set.getPropertyByName("Zorder");
  set.Init();  // every property again
  // Compares pointers: the refused second registration must leave the first object in place, so a
  // Property pointer obtained earlier stays good. The count stays at 14 for the same reason.
  EXPECT_EQ(set.getPropertyByName("Zorder"), first);
  EXPECT_TRUE(logs.contains("already exists in the PropertySet."));
  EXPECT_FALSE(set.addProperty(nullptr));
  EXPECT_TRUE(logs.contains("The given Property object pointer is invalid."));
  EXPECT_EQ(set.size(), 14u);
  set.removeProperty("Zorder");
  // Once a name is gone, lookups answer with an empty string or false instead of failing.
  EXPECT_FALSE(set.isPropertyPresent("Zorder"));
  EXPECT_EQ(set.getPropertyDefault("Zorder"), "");
  EXPECT_FALSE(set.isPropertyWriteXml("Zorder"));
  set.clearProperties();
  EXPECT_EQ(set.size(), 0u);
}

TEST_F(PropertySetTest, NodeValues) {
  PropertySet* set = ControlPropertyManager::sharePropManger()->getPropertySet(16);
  Node* node = Node::create();
  Node* sized = Node::create();
  // ContentSize set on the node must also reach this child, which is added with -3 as the third
  // argument; its size is checked after the table.
  node->addChild(sized, 0, -3);
  const struct {
    const char* name;
    const char* text;
    const char* want;
  } cases[] = {
      {"Zorder", "3", "3"},
      {"ScaleX", "2.25", "2.2"},
      {"ScaleY", "nan", "0.0"},
      {"Position", "{10, 20.5}", "{10.0, 20.5}"},
      {"Position", "1,2", "{0.0, 0.0}"},
      {"SkewX", "15", "15.0"},
      {"IgnoreAnchorPoint", "yes", "true"},
      {"AnchorPoint", "{0, 1}", "{0.0, 1.0}"},
      {"ContentSize", "{100, 50}", "{100, 50}"},
      {"Visible", "no", "false"},
      {"RotationX", "1e40", "0.0"},
      {"RotationY", "30", "30.0"},
      {"newRenderGroup", "true", "true"},
      {"Type", "Sprite", "Node"},
  };
  // The rows run in order on one node, so a later row overwrites an earlier one: the malformed
  // "1,2" replaces {10, 20.5} with the origin. Reals show one decimal, and 2.25, exactly halfway,
  // ends on the even digit as "2.2". "nan" and the too large "1e40" become 0. Writing Type has no
  // effect, as it reads back "Node" after "Sprite".
  for (const auto& c : cases) {
    set->setProperty(node, c.name, c.text);
    EXPECT_EQ(set->getProperty(node, c.name), c.want) << c.name << " from " << c.text;
  }
  EXPECT_EQ(sized->getContentSize(), Size(100, 50));
  EXPECT_TRUE(node->isRenderGroup());
  EXPECT_EQ(set->getProperty(node, "NoSuch"), "");
  set->setProperty(node, "NoSuch", "1");
  // An unknown name reads as empty and ignores writes, yet it is not reported as being at its
  // default.
  EXPECT_FALSE(set->isPropertyDefault(node, "NoSuch"));
  EXPECT_TRUE(set->isPropertyDefault(Node::create(), "Zorder"));
  // The first row of the table left Zorder at 3, while the fresh node above still has its default.
  EXPECT_FALSE(set->isPropertyDefault(node, "Zorder"));
  // A GUI type without a factory has no type name.
  node->setGUIType(13);
  EXPECT_EQ(set->getProperty(node, "Type"), "");
}

// A node of another class than the property's reads "" and is left alone,
// whatever GUI type a script gave it.
TEST_F(PropertySetTest, WrongClassIsLeftAlone) {
  PropertySet* sprites = ControlPropertyManager::sharePropManger()->getPropertySet(2);
  ASSERT_NE(sprites, nullptr);
  Node* node = Node::create();
  // The number now claims a sprite while the object is still a plain Node, so the property has to
  // look at the real class and not at the GUI type.
  node->setGUIType(2);
  sprites->setProperty(node, "FlipX", "true");
  EXPECT_EQ(sprites->getProperty(node, "FlipX"), "");
  EXPECT_EQ(sprites->getProperty(node, "Image"), "");
  // The node rows still reach it.
  sprites->setProperty(node, "Zorder", "4");
  EXPECT_EQ(node->getLocalZOrder(), 4);
}

TEST_F(PropertySetTest, SpriteValues) {
  PropertySet* set = ControlPropertyManager::sharePropManger()->getPropertySet(2);
  SpriteUI* sprite = SpriteUI::create();
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->getGUIType(), 2);
  const struct {
    const char* name;
    const char* text;
    const char* want;
  } cases[] = {
      {"FlipX", "1abc", "true"},   {"FlipY", "TRUE", "false"}, {"Opacity", "300", "44"},
      {"Color", "FF0000", "FFFF0000"}, {"Color", "zz", "FF000000"}, {"OpacityModifyRGB", "true", "true"},
      {"Type", "", "SpriteUI"},
  };
  // Opacity keeps the low byte, so 300 becomes 300 - 256 = 44. The six-digit colour reads back
  // with FF in front, and unreadable text gives FF000000. "1abc" counts as true, but "TRUE" does
  // not, since flags are case-sensitive.
  for (const auto& c : cases) {
    set->setProperty(sprite, c.name, c.text);
    EXPECT_EQ(set->getProperty(sprite, c.name), c.want) << c.name << " from " << c.text;
  }
  // Asks the sprite itself, after the Color rows have run: setting a colour must not disturb the
  // opacity stored before it.
  EXPECT_EQ(sprite->getOpacity(), 44);
}

}  // namespace
}  // namespace kiln
