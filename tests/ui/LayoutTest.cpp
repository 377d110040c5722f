// Layout documents built natively: structure, what loading skips and logs,
// and the lifetime of the controls the layout records.
#include <gtest/gtest.h>

#include <string>

#include <rapidxml.hpp>

#include "engine/core/AutoreleasePool.h"
#include "engine/scene/Node.h"
#include "support/TestSupport.h"
#include "ui/ControlFactoryManager.h"
#include "ui/ControlLayoutAuxiliary.h"
#include "ui/ControlPropertyManager.h"

namespace kiln {
namespace {

// Builds layouts from XML text and checks which names they know, how the controls are nested,
// which one is the root and what was logged. The load helper returns a layout with a reference
// that the test must release, even when building failed. Clearing the pool in the middle of a test
// drops the pooled references, so that whatever can still be used is held by the layout or by a
// parent. TearDown clears it before the managers and the engine go.
class LayoutTest : public test::EngineFixture {
 protected:
  AutoreleasePool pool_;
  void TearDown() override {
    pool_.clear();
    ControlPropertyManager::releaseInstance();
    ControlFactoryManager::releaseInstance();
    test::EngineFixture::TearDown();
  }
  // A retained layout built from `xml` (released by the test).
  ControlLayoutAuxiliary* load(const std::string& xml, bool* ok = nullptr) {
    auto* layout = ControlLayoutAuxiliary::create();
    // Without this reference the layout would go with the pool when a test clears it.
    layout->retain();
    const bool built = layout->createLayoutAuxiliaryByData(xml.data(), xml.size());
    // The layout is returned whatever the outcome, so a caller that passes no flag has to judge by
    // its contents.
    if (ok) *ok = built;
    return layout;
  }
};

TEST_F(LayoutTest, Documents) {
  const struct {
    const char* name;
    std::string xml;
    bool ok;
    std::vector<std::string> present;  // names the layout must know
    std::vector<std::string> absent;
    const char* root;                  // the root's name, "" for none
    const char* logLine;               // a line loading must log, "" for none
  } cases[] = {
      {"nesting",
       "<Layout><Window Type=\"Node\" Name=\"root\"><Window Type=\"Node\" Name=\"a\"/>"
       "<Window Type=\"Node\" Name=\"b\"><Window Type=\"Node\" Name=\"c\"/></Window></Window></Layout>",
       true, {"root", "a", "b", "c"}, {}, "root", ""},
      {"bom", "\xEF\xBB\xBF<L><W Type=\"Node\" Name=\"root\"/></L>", true, {"root"}, {}, "root", ""},
      {"duplicate skipped with its children",
       "<L><W Type=\"Node\" Name=\"root\"><W Type=\"Node\" Name=\"a\"/>"
       "<W Type=\"Node\" Name=\"a\"><W Type=\"Node\" Name=\"inner\"/></W></W></L>",
       true, {"root", "a"}, {"inner"}, "root", "Parse Layout File Error!WindowName[a]"},
      {"unknown type",
       "<L><W Type=\"Node\" Name=\"root\"><W Type=\"Gadget\" Name=\"g\"><W Type=\"Node\" Name=\"under\"/></W>"
       "</W></L>",
       true, {"root"}, {"g", "under"}, "root", "Parse Layout File Error!WindowName[g]"},
      {"switch has no document name", "<L><W Type=\"ControlSwitch\" Name=\"s\"/></L>", true, {}, {"s"}, "",
       "Parse Layout File Error!WindowName[s]"},
      {"type names are case-sensitive", "<L><W Type=\"node\" Name=\"n\"/></L>", true, {}, {"n"}, "", ""},
      {"other elements ignored with their contents",
       "<L><X><W Type=\"Node\" Name=\"hidden\"/></X><W Type=\"Node\" Name=\"root\"/></L>", true, {"root"},
       {"hidden"}, "root", ""},
      {"several roots: the last stays",
       "<L><W Type=\"Node\" Name=\"one\"/><W Type=\"Node\" Name=\"two\"/></L>", true, {"one", "two"}, {}, "two", ""},
      {"missing attributes read empty", "<L><W Type=\"Node\"/><W Type=\"Node\"/></L>", true, {""}, {}, "",
       "Parse Layout File Error!WindowName[]"},
      {"bad xml", "<L><W Type=\"Node\" Name=\"root\"></L>", false, {}, {"root"}, "", "Parse Layout File Error!"},
      {"empty", "", false, {}, {}, "", "Parse Layout File Error!"},
      {"entities decoded", "<L><W Type=\"Node\" Name=\"a&amp;b&#65;\"/></L>", true, {"a&bA"}, {}, "a&bA", ""},
  };
  // The table fixes the loading rules. A skipped control takes its children with it, whether its
  // name is a duplicate or its type is unknown, and loading still succeeds. Only text that does
  // not parse makes it fail, and then no control is recorded.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each row, so that a line logged by an earlier document cannot satisfy this one.
    logs().clear();
    bool ok = false;
    ControlLayoutAuxiliary* layout = load(c.xml, &ok);
    pool_.clear();  // the layout's references alone keep the controls
    EXPECT_EQ(ok, c.ok);
    for (const auto& n : c.present) EXPECT_NE(layout->getControl(n.c_str()), nullptr) << n;
    for (const auto& n : c.absent) EXPECT_FALSE(layout->isControlPresent(n.c_str())) << n;
    if (*c.root) {
      ASSERT_NE(layout->getRootCtrl(), nullptr);
      EXPECT_EQ(layout->getRootCtrl(), layout->getControl(c.root));
      // The root is also marked as a render group, which the documents do not ask for.
      EXPECT_TRUE(layout->getRootCtrl()->isRenderGroup());
    } else if (c.present.empty()) {
      // A row with neither a root nor names must leave the layout without a root. A row that gives
      // names but no root is not checked for one.
      EXPECT_EQ(layout->getRootCtrl(), nullptr);
    }
    if (*c.logLine) {
      EXPECT_TRUE(logs().contains(c.logLine));
    }
    layout->release();
  }
}

TEST_F(LayoutTest, TreeAndProperties) {
  // The document mixes in an unknown property and a style among the controls, and its last
  // property belongs to the outer element instead of a control.
  ControlLayoutAuxiliary* layout = load(
      "<Layout><Window Type=\"Node\" Name=\"root\">"
      "<Property Name=\"Position\" Value=\"{10, 20}\"/><Property Name=\"NoSuch\" Value=\"1\"/>"
      "<Style Name=\"plain\"/>"
      "<Window Type=\"Node\" Name=\"a\"><Property Name=\"Zorder\" Value=\"5\"/></Window>"
      "<Window Type=\"Node\" Name=\"b\"/></Window>"
      "<Property Name=\"Zorder\" Value=\"9\"/></Layout>");
  Node* root = layout->getControl("root");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->getPosition(), Vec2(10, 20));
  ASSERT_EQ(root->getChildren().size(), 2u);
  EXPECT_EQ(layout->getControl("a")->getParent(), root);
  EXPECT_EQ(layout->getControl("a")->getLocalZOrder(), 5);
  EXPECT_EQ(layout->getControl("b")->getParent(), root);
  // The order 9 was given outside any control, so it must not reach the root built just before it.
  EXPECT_EQ(root->getLocalZOrder(), 0);
  layout->release();
}

// Type 13 takes no document children; the layout still keeps them alive,
// as it does earlier roots and controls a script took out of the tree.
TEST_F(LayoutTest, ControlsOutsideTheTreeStayValid) {
  auto* layout = ControlLayoutAuxiliary::create();
  layout->retain();
  Node* holder = Node::create();
  // An ordinary node given type 13, which makes the walk treat it as a parent that takes no
  // children.
  holder->setGUIType(13);
  // The string is not const because rapidxml parses in place: it writes into this buffer and its
  // nodes point into it, so the buffer has to outlive the document.
  std::string xml = "<x><W Type=\"Node\" Name=\"orphan\"><W Type=\"Node\" Name=\"under\"/></W></x>";
  rapidxml::xml_document<char> doc;
  doc.parse<0>(xml.data());
  // Walks the children of the outer element with the holder as their parent, without going through
  // the layout's own loading call.
  ControlLayoutAuxiliary::ParseLayoutRecursive(layout, doc.first_node(), holder);
  EXPECT_TRUE(holder->getChildren().empty());
  ASSERT_NE(layout->getControl("orphan"), nullptr);
  // Only the direct child is refused a parent. Further down, nesting works as usual.
  EXPECT_EQ(layout->getControl("under")->getParent(), layout->getControl("orphan"));

  const std::string roots =
      "<L><W Type=\"Node\" Name=\"first\"/><W Type=\"Node\" Name=\"second\"><W Type=\"Node\" Name=\"kid\"/></W></L>";
  // A second load into the same layout adds to it: the orphan from the first document is still
  // found below.
  ASSERT_TRUE(layout->createLayoutAuxiliaryByData(roots.data(), roots.size()));
  layout->getControl("kid")->removeFromParent();
  pool_.clear();  // every control now lives on the layout's references
  // Without a parent or a pooled reference, the count of 1 is the layout's record.
  EXPECT_EQ(layout->getControl("orphan")->getReferenceCount(), 1u);
  // The first root was replaced by the second. A count of 1 shows that no extra root reference
  // stayed on it.
  EXPECT_EQ(layout->getControl("first")->getReferenceCount(), 1u);
  EXPECT_EQ(layout->getControl("kid")->getParent(), nullptr);
  // Reading the type touches the removed control itself, which only works while the layout keeps
  // it alive.
  EXPECT_EQ(layout->getControl("kid")->getGUIType(), 16);
  EXPECT_EQ(layout->getRootCtrl(), layout->getControl("second"));
  layout->removeAllControl();
  EXPECT_EQ(layout->getControlCount(), 0u);
  EXPECT_NE(layout->getRootCtrl(), nullptr);  // the root is held on its own
  layout->release();
}

TEST_F(LayoutTest, MissingFileAndDepth) {
  ControlLayoutAuxiliary* missing = ControlLayoutAuxiliary::createLayoutAuxiliaryByFile("ui/none.xml", 0);
  // A missing file still gives a usable layout, only without controls, so the caller gets no null
  // to test for.
  EXPECT_EQ(missing->getControlCount(), 0u);
  EXPECT_TRUE(logs().contains("ui/none.xml"));

  // 300 nested controls: the first 256 levels load, the rest is skipped.
  std::string xml = "<L>";
  for (int i = 0; i < 300; ++i) xml += "<W Type=\"Node\" Name=\"n" + std::to_string(i) + "\">";
  for (int i = 0; i < 300; ++i) xml += "</W>";
  xml += "</L>";
  ControlLayoutAuxiliary* deep = load(xml);
  // Counting starts at n0, so n255 is the control on level 256 and n256 is the first one skipped.
  EXPECT_TRUE(deep->isControlPresent("n255"));
  EXPECT_FALSE(deep->isControlPresent("n256"));
  EXPECT_TRUE(logs().contains("nested deeper than 256"));
  deep->release();

  // Far deeper than the parser may recurse: refused before parsing.
  std::string abyss = "<L>";
  // The tags are never closed, so this text would fail to parse in any case. The log line below is
  // what shows that the depth was the reason.
  for (int i = 0; i < 100000; ++i) abyss += "<a>";
  ControlLayoutAuxiliary* refused = load(abyss);
  EXPECT_EQ(refused->getControlCount(), 0u);
  EXPECT_TRUE(logs().contains("elements nested deeper than"));
  refused->release();
}

}  // namespace
}  // namespace kiln
