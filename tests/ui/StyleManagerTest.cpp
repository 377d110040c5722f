// The style manager on documents in memory: which definition stays, the
// order values are applied in, what is skipped, and the cycle guard.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/AutoreleasePool.h"
#include "engine/ui/Control.h"
#include "engine/ui/ControlButton.h"
#include "support/TestSupport.h"
#include "ui/ControlFactoryManager.h"
#include "ui/ControlPropertyManager.h"
#include "ui/StyleManager.h"
#include "ui/UIBaseFactory.h"
#include "ui/UIBindings.h"

namespace kiln {
namespace {

// Type numbers the tests compare with StyleInfo::guiType and pass to applyStyle. 0 has no constant
// here: it is what a style gets when its control name is missing or unknown.
constexpr int kControl = 1, kButton = 5, kEditBox = 9;

// Each test starts with no styles loaded: the managers are shared instances, fetched on use and
// released again in TearDown, so nothing a test loads reaches the next one.
class StyleManagerTest : public ::testing::Test {
 protected:
  AutoreleasePool pool_;
  void SetUp() override { installUIHooks(); }
  // The pool goes first, so the nodes it holds are let go while the three managers still exist.
  void TearDown() override {
    pool_.clear();
    StyleManager::releaseInstance();
    ControlPropertyManager::releaseInstance();
    ControlFactoryManager::releaseInstance();
  }
  StyleManager* mgr() { return StyleManager::sharePropManger(); }
  // Checks the manager's own consistency after every load, a failed one included, and hands the
  // load's result back for the test to judge.
  bool load(const std::string& xml) {
    const bool ok = mgr()->loadStyleByData(xml.data(), xml.size(), "test.xml");
    EXPECT_TRUE(mgr()->validate());
    return ok;
  }
  // Reads through the property set of the type number the node carries, not of its class, so
  // changing that number with setGUIType changes which set answers. The type must have a set
  // registered, as the lookup is not checked for null.
  static std::string get(Node* n, const char* name) {
    return ControlPropertyManager::sharePropManger()->getPropertySet(n->getGUIType())->getProperty(n, name);
  }
};

// Keeps the order of the value list, so comparing the result checks the order values are applied
// in as well as their text.
std::vector<std::string> names(const StyleInfo* info) {
  std::vector<std::string> out;
  for (const auto& [n, v] : info->values) out.push_back(std::string(n.c_str()) + "=" + v.c_str());
  return out;
}

// How documents become styles: one table of documents and the list each gives.
TEST_F(StyleManagerTest, DocumentsReadAsTable) {
  struct Case {
    const char* what;
    std::string xml;
    const char* style;
    int type;
    std::vector<std::string> values;  // empty with type -1: no style
  };
  // Values are listed by ascending name, whatever their order in the file, and equal names come
  // out reversed: Opacity 1 then 2 gives 2, 1, which leaves 1 as the last one applied.
  const std::vector<Case> cases = {
      {"ascending names, Position listed first", R"(<R><Style CtrlName="Control" StyleName="s">
        <Property Name="Position" Value="{1, 2}"/><Property Name="AnchorPoint" Value="{0, 0}"/></Style></R>)",
       "s", kControl, {"AnchorPoint={0, 0}", "Position={1, 2}"}},
      {"a name twice: the first in the file goes last", R"(<R><Style CtrlName="Control" StyleName="s">
        <Property Name="Opacity" Value="1"/><Property Name="Opacity" Value="2"/></Style></R>)",
       "s", kControl, {"Opacity=2", "Opacity=1"}},
      {"entities translated, whitespace kept", R"(<Any><Style CtrlName="ControlButton" StyleName="s">
        <Property Name="Title" Value=" a&amp;b "/></Style></Any>)",
       "s", kButton, {"Title= a&b "}},
      {"other elements ignored, missing attributes empty", R"(<R><X StyleName="x"/><Style StyleName="s">
        <Value Name="A" Value="1"/><Property Value="v"/></Style></R>)",
       "s", 0, {"=v"}},
      {"an unknown control type gives type 0", R"(<R><Style CtrlName="Nope" StyleName="s"/></R>)", "s", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(load(c.xml));
    const StyleInfo* info = mgr()->getStyleInfo(c.style);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->guiType, c.type);
    EXPECT_EQ(names(info), c.values);
    EXPECT_TRUE(mgr()->HasStyleByType(c.type));
    // Every row reuses the style name "s" and the first definition of a name stays, so without
    // clearing, the second row would still see the first row's style.
    mgr()->Clear();
    EXPECT_FALSE(mgr()->HasStyleByType(c.type));
  }
}

TEST_F(StyleManagerTest, FirstDefinitionWinsAndTypesStaySorted) {
  ASSERT_TRUE(load(R"(<R><Style CtrlName="ControlButton" StyleName="a"><Property Name="Opacity" Value="1"/></Style>
    <Style CtrlName="Control" StyleName="b"/></R>)"));
  // The second "a" is dropped although it names another control type: a style name is unique
  // across all types. "c" from the same document still gets in.
  ASSERT_TRUE(load(R"(<R><Style CtrlName="Control" StyleName="a"><Property Name="Opacity" Value="2"/></Style>
    <Style CtrlName="Control" StyleName="c"/></R>)"));
  EXPECT_EQ(mgr()->getStyleInfo("a")->guiType, kButton);
  EXPECT_EQ(names(mgr()->getStyleInfo("a")), std::vector<std::string>{"Opacity=1"});
  // Ascending by type number, although the button style was read first.
  EXPECT_EQ(mgr()->styledTypes(), (std::vector<int32_t>{kControl, kButton}));
  std::vector<std::string> control = mgr()->GetStyleNameByType(kControl);
  // Sorted here so that the check does not depend on the order in which the names are returned.
  std::sort(control.begin(), control.end());
  EXPECT_EQ(control, (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(mgr()->getStyleInfo("A"), nullptr);  // names compare exactly
}

TEST_F(StyleManagerTest, BrokenDocumentsAreLoggedAndNotCounted) {
  test::LogCapture logs;
  EXPECT_FALSE(load("<R><Style"));
  EXPECT_FALSE(load("  <!-- nothing -->  "));
  EXPECT_FALSE(load(std::string(5000, '<')));
  // Called directly because load() takes a std::string, which cannot carry a null pointer with a
  // length of 10.
  EXPECT_FALSE(mgr()->loadStyleByData(nullptr, 10, "null"));
  EXPECT_TRUE(logs.contains("cannot parse style file [test.xml]"));
  EXPECT_EQ(mgr()->styleCount(), 0u);
}

TEST_F(StyleManagerTest, ApplyTable) {
  // In name order "ctl" holds NoSuchProperty, Opacity, Position, so the unknown name comes first
  // and the other two show that skipping it does not end the application.
  ASSERT_TRUE(load(R"(<R>
    <Style CtrlName="Control" StyleName="ctl"><Property Name="Opacity" Value="40"/>
      <Property Name="NoSuchProperty" Value="1"/><Property Name="Position" Value="{3, 4}"/></Style>
    <Style CtrlName="ControlButton" StyleName="btn"><Property Name="Opacity" Value="50"/></Style>
    <Style CtrlName="Control" StyleName="A"><Property Name="Style" Value="B"/><Property Name="Opacity" Value="10"/></Style>
    <Style CtrlName="Control" StyleName="B"><Property Name="Opacity" Value="99"/></Style>
    <Style CtrlName="Nope" StyleName="zero"><Property Name="Opacity" Value="7"/></Style>
  </R>)"));
  struct Case {
    const char* what;
    const char* style;
    int type;
    // Separate from type, so a row can hand applyStyle a type that differs from the node's real
    // class.
    int kind;  // 0 a plain control, 1 a button, 2 a plain node (not a control), 3 an edit box
    // What applyStyle returns. True means the style matched the type, not that a value took
    // effect: the plain node gives true and still reads "".
    bool applied;
    const char* opacity;
  };
  // An opacity of 255 marks a control the style left untouched. In the "A" row, Opacity 10 is set
  // first, then Style applies B, whose 99 overwrites it.
  const std::vector<Case> cases = {
      {"unknown property skipped", "ctl", kControl, 0, true, "40"},
      {"button style on an edit box", "btn", kEditBox, 3, false, "255"},
      {"button style on a button given the edit box's type", "btn", kEditBox, 1, false, "255"},
      {"button style on a node of another class given the button's type", "btn", kButton, 2, true, "255"},
      {"button style on a button", "btn", kButton, 1, true, "50"},
      {"A names B: B's value comes last", "A", kControl, 0, true, "99"},
      {"missing style", "none", kControl, 0, false, "255"},
      {"type 0 never applies", "zero", 0, 0, false, "255"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Node* node = c.kind == 0 ? static_cast<Node*>(Control::create())
                 : c.kind == 1 ? static_cast<Node*>(ControlButton::create())
                 : c.kind == 2 ? Node::create()
                               : ControlFactoryManager::shareControlFactoryMgr()->getFactory(kEditBox)->CreateControl();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(mgr()->applyStyle(c.style, c.type, node), c.applied);
    // Read through the set the style used: a node of another class reads "".
    node->setGUIType(c.type == kEditBox || c.type == 0 ? node->getGUIType() : c.type);
    // The plain node now carries the button's type, whose set answers "" for it, so its table
    // value is not used. The button given the edit box's type keeps its own type and is read as a
    // button.
    EXPECT_EQ(get(node, "Opacity"), c.kind == 2 ? "" : c.opacity);
  }
  Control* plain = Control::create();
  ASSERT_TRUE(mgr()->applyStyle("ctl", kControl, plain));
  // The text differs from the "{3, 4}" in the document because the value is read back from the
  // node's position, not from the style.
  EXPECT_EQ(get(plain, "Position"), "{3.0, 4.0}");
  // The control's own route: setStyle records the name and applies it.
  Control* viaControl = Control::create();
  viaControl->setStyle("A");
  EXPECT_EQ(get(viaControl, "Opacity"), "99");
  // Applying A reaches its Style value, which sets the control's style to B in turn, so the inner
  // name replaces the recorded "A".
  EXPECT_STREQ(viaControl->getStyle(), "B");
}

TEST_F(StyleManagerTest, SelfAndTwoStyleCyclesAreCut) {
  // Opacity sorts before Style, so each style sets its own value before it goes on to the next.
  // From X: 30, then Y sets 31, then Y asks for X again and is cut, leaving 31.
  ASSERT_TRUE(load(R"(<R>
    <Style CtrlName="Control" StyleName="self"><Property Name="Opacity" Value="20"/><Property Name="Style" Value="self"/></Style>
    <Style CtrlName="Control" StyleName="X"><Property Name="Opacity" Value="30"/><Property Name="Style" Value="Y"/></Style>
    <Style CtrlName="Control" StyleName="Y"><Property Name="Opacity" Value="31"/><Property Name="Style" Value="X"/></Style>
  </R>)"));
  struct Case {
    const char* style;
    const char* cutLine;
    const char* opacity;
  };
  for (const Case& c : {Case{"self", "style 'self' is already being applied to control 'c', cut", "20"},
                        Case{"X", "style 'X' is already being applied to control 'c', cut", "31"}}) {
    SCOPED_TRACE(c.style);
    test::LogCapture logs;
    Control* control = Control::create();
    control->setName("c");
    // Only the repeated inner application is cut; the outer one carries on and still reports
    // success.
    EXPECT_TRUE(mgr()->applyStyle(c.style, kControl, control));
    EXPECT_TRUE(logs.contains(c.cutLine));
    EXPECT_EQ(get(control, "Opacity"), c.opacity);
    // The guard is per application: the same style applies again later.
    EXPECT_TRUE(mgr()->applyStyle(c.style, kControl, control));
  }
}

TEST_F(StyleManagerTest, RefusalsWithoutScripts) {
  test::LogCapture logs;
  EXPECT_FALSE(mgr()->loadStyleByFiles({}, 0));
  EXPECT_TRUE(logs.contains("StyleManager: no style files given, refused"));
  // A refused call does not count as a finished load, even though no file is left waiting.
  EXPECT_FALSE(mgr()->isLoadFinish());
}

}  // namespace
}  // namespace kiln
