// kiln-layout check on style files: what of them never applies, names
// defined twice across files, and layouts checked against the styles read.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "LayoutTool.h"
#include "engine/core/AutoreleasePool.h"
#include "engine/text/FontMetrics.h"
#include "ui/ControlFactoryManager.h"
#include "ui/ControlPropertyManager.h"
#include "ui/StyleManager.h"

namespace kiln {
namespace {

// Checks two style files and then a layout, in the order in which a run of the tool would read
// them. The style check records each name with the file that defined it, and the layout check
// relies on the styles read before it, so the order of the files decides the reports. TearDown
// releases the shared style, property and factory managers, so that no style reaches another test.
class LayoutToolStyleTest : public ::testing::Test {
 protected:
  void SetUp() override { FontMetrics::getInstance()->setFixedMetrics(true); }
  void TearDown() override {
    pool_.clear();
    StyleManager::releaseInstance();
    ControlPropertyManager::releaseInstance();
    ControlFactoryManager::releaseInstance();
    FontMetrics::destroyInstance();
  }
  AutoreleasePool pool_;
};

TEST_F(LayoutToolStyleTest, StyleFilesAndTheLayoutsAfterThem) {
  const std::string first = R"(<Styles>
    <Style CtrlName="ControlButton" StyleName="ok"><Property Name="Opacity" Value="1"/></Style>
    <Style CtrlName="Gadget" StyleName="gadget"/>
    <Style CtrlName="Control" StyleName="typo"><Property Name="Opacityy" Value="1"/></Style></Styles>)";
  const std::string second = R"(<Other><Style CtrlName="Control" StyleName="ok"/></Other>)";
  const std::string layout = R"(<L><W Name="b" Type="ControlButton"><S Name="ok"/><S Name="nope"/></W></L>)";
  EXPECT_TRUE(layouttool::isStyleDocument(first));
  // The name of the root element does not decide the kind of document: this one is called Other
  // and still counts.
  EXPECT_TRUE(layouttool::isStyleDocument(second));
  EXPECT_FALSE(layouttool::isStyleDocument(layout));
  EXPECT_FALSE(layouttool::isStyleDocument("<broken"));

  // Shared by all the style files. It carries ok from the first file to the second, whose report
  // can then name first.xml, although the two styles are for different control types.
  std::map<std::string, std::string> defined;
  struct Case {
    const char* label;
    std::string text;
    bool styles;
    std::string report;
  };
  const Case cases[] = {
      {"first.xml", first, true,
       "first.xml: style 'gadget' never applies: no control type 'Gadget'\n"
       "first.xml: ignored property 'Opacityy' of style 'typo': type Control has no such property\n"},
      {"second.xml", second, true, "second.xml: ignored style 'ok': already defined in first.xml\n"},
      {"layout.xml", layout, false,
       "layout.xml: style 'nope' does not apply: no style of that name for type ControlButton\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string report;
    // Findings do not make a check fail: these calls return true even where the report has lines.
    // Text that does not parse, as in the last case, returns false.
    EXPECT_TRUE(c.styles ? layouttool::checkStyles(c.label, c.text, defined, report)
                         : layouttool::check(c.label, c.text, report));
    // The whole report is compared, so an extra line about a valid style or property would fail
    // too.
    EXPECT_EQ(report, c.report);
  }
  std::string report;
  EXPECT_FALSE(layouttool::checkStyles("bad.xml", "<Styles><Style", defined, report));
  EXPECT_NE(report.find("bad.xml: does not parse"), std::string::npos);
}

}  // namespace
}  // namespace kiln
