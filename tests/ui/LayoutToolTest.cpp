// kiln-layout's work: props against the typed vocabulary, check's reasons,
// save then load keeping every value.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "LayoutTool.h"
#include "UIVocabulary.h"
#include "engine/core/AutoreleasePool.h"
#include "engine/scene/Node.h"
#include "engine/text/FontMetrics.h"
#include "ui/ControlFactoryManager.h"
#include "ui/ControlLayoutAuxiliary.h"
#include "ui/ControlPropertyManager.h"

namespace kiln {
namespace {

// Exercises the layout tool's listing, checking and saving on text held in memory. The listing is
// split back into columns and compared with the expected vocabulary, reports are searched for the
// reason given for each skipped item, and saved text goes through save again before it is loaded
// into a real control tree. The fixture switches to fixed font metrics before a test. Afterwards
// it empties the pool first, then releases the property and factory managers and the metrics, so
// pooled nodes are let go while those still exist and no test inherits another's managers.
class LayoutToolTest : public ::testing::Test {
 protected:
  void SetUp() override { FontMetrics::getInstance()->setFixedMetrics(true); }
  void TearDown() override {
    pool_.clear();
    ControlPropertyManager::releaseInstance();
    ControlFactoryManager::releaseInstance();
    FontMetrics::destroyInstance();
  }
  AutoreleasePool pool_;
};

TEST_F(LayoutToolTest, PropsMatchTheVocabulary) {
  std::map<std::string, std::vector<std::string>> byKey;  // "type/name" -> columns
  std::istringstream lines(layouttool::props(0));
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> cols;
    std::string col;
    std::istringstream split(line);
    while (std::getline(split, col, '\t')) cols.push_back(col);
    // Columns 0 to 6 are read below, but a row must have eight. An empty column in the middle is
    // kept as "", while an empty last one is lost, because getline yields nothing after the final
    // tab.
    ASSERT_GE(cols.size(), 8u) << line;
    byKey[cols[0] + "/" + cols[2]] = cols;
  }
  size_t matched = 0, sets = 0;
  for (const ui::VocabularySet& set : ui::expectedVocabulary()) {
    // A type the manager has no set for is passed over without counting; once a set exists, each
    // of its rows must be in the listing.
    if (!ControlPropertyManager::sharePropManger()->getPropertySet(set.type)) continue;
    ++sets;
    for (const ui::VocabularyRow& row : set.rows) {
      auto it = byKey.find(std::to_string(set.type) + "/" + row.name);
      // Stops the test at a missing row, since the iterator is dereferenced next. It also means
      // that the count comparison after the loop can fail only through extra rows.
      ASSERT_NE(it, byKey.end()) << set.type << " " << row.name;
      const auto& c = it->second;
      EXPECT_EQ(c[1], set.setName);
      EXPECT_EQ(c[3], row.defaultValue) << row.name;
      EXPECT_EQ(c[4], row.saved ? "saved" : "-") << row.name;
      EXPECT_EQ(c[5], std::to_string(row.showType)) << row.name;
      EXPECT_EQ(c[6], std::to_string(row.classType)) << row.name;
      ++matched;
    }
  }
  EXPECT_EQ(matched, byKey.size());  // nothing listed beyond the tables
  // Without a floor, a manager that built no sets would give 0 matches against an empty listing
  // and pass.
  EXPECT_GE(sets, 6u);
  EXPECT_NE(layouttool::props(0).find("kTouchesAllAtOnce,kTouchesOneByOne"), std::string::npos);
}

TEST_F(LayoutToolTest, CheckSaysWhatIsSkipped) {
  std::string report;
  // Skipped content still counts as success; check returns false only for the text below that does
  // not parse. The second "r" repeats the name of the control around it, and the last P stands
  // after the W is closed, so it belongs to no control.
  ASSERT_TRUE(layouttool::check("t.xml",
                                "<L><W Type=\"Node\" Name=\"r\"><W Type=\"Node\" Name=\"r\"/>"
                                "<W Type=\"Gizmo\" Name=\"g\"/><P Name=\"Bogus\" Value=\"1\"/><S Name=\"s\"/>"
                                "<Q/></W><P Name=\"Zorder\" Value=\"1\"/></L>",
                                report));
  for (const char* want : {"t.xml: skipped control 'r' and its contents: the name is already used",
                           "skipped control 'g' and its contents: no control type 'Gizmo'",
                           "ignored property 'Bogus': type Node has no such property",
                           "ignored style 's': no styles for type Node", "ignored element <Q> and its contents",
                           "ignored property 'Zorder': outside any control"})
    EXPECT_NE(report.find(want), std::string::npos) << want << "\n" << report;
  // Emptied so that the search below can match only what the second call wrote.
  report.clear();
  EXPECT_FALSE(layouttool::check("bad.xml", "<L><W></L>", report));
  EXPECT_NE(report.find("bad.xml: does not parse"), std::string::npos);
}

TEST_F(LayoutToolTest, SaveThenLoadKeepsEveryValue) {
  // The text starts with a UTF-8 byte order mark, has two top-level windows, and spells some
  // values differently from how they are written back, such as "no" and "{10, 20}".
  const std::string doc =
      "\xEF\xBB\xBF<Layout><Window Type=\"Node\" Name=\"first\"/>"
      "<Window Type=\"Node\" Name=\"root\"><Property Name=\"Position\" Value=\"{10, 20}\"/>"
      "<Property Name=\"Visible\" Value=\"no\"/><Property Name=\"SkewX\" Value=\"12.5\"/>"
      "<Window Type=\"ControlButton\" Name=\"play\"><Property Name=\"StateNormalTitle\" Value=\"Play &amp; win\"/>"
      "<Property Name=\"HorizontalMargin\" Value=\"5\"/><Property Name=\"Color\" Value=\"FF102030\"/>"
      "<Property Name=\"StateNormalBackgroundSprite\" Value=\"ui.csprite:button\"/></Window>"
      "<Window Type=\"LabelTTF\" Name=\"title\"><Property Name=\"String\" Value=\"Kiln\"/>"
      "<Property Name=\"HorizontalAlignment\" Value=\"kTextAlignmentCenter\"/></Window>"
      "<Window Type=\"Control\" Name=\"pad\"><Property Name=\"TouchMode\" Value=\"kTouchesAllAtOnce\"/></Window>"
      "</Window></Layout>";
  std::string once, twice;
  ASSERT_TRUE(layouttool::save(doc, once));
  ASSERT_TRUE(layouttool::save(once, twice));
  // The first output cannot be compared with doc, because save rewrites values: "no" becomes
  // "false" and "{10, 20}" becomes "{10.0, 20.0}". A second pass over rewritten text must change
  // nothing.
  EXPECT_EQ(once, twice);
  for (const char* want : {"Name=\"Position\" Value=\"{10.0, 20.0}\"", "Name=\"Visible\" Value=\"false\"",
                           "Value=\"Play &amp; win\"", "Name=\"HorizontalMargin\" Value=\"5\"",
                           "Value=\"ui.csprite:button\"", "Value=\"kTextAlignmentCenter\"",
                           "Value=\"kTouchesAllAtOnce\"", "Name=\"first\""})
    EXPECT_NE(once.find(want), std::string::npos) << want << "\n" << once;
  EXPECT_EQ(once.find("ScaleX"), std::string::npos);  // defaults are not written
  EXPECT_LT(once.find("Name=\"first\""), once.find("Name=\"root\""));  // the root stays last
  auto* layout = new ControlLayoutAuxiliary;
  ASSERT_TRUE(layout->createLayoutAuxiliaryByData(once.data(), once.size()));
  // With two top-level windows the later one is the root, so swapping them on save would make
  // "first" the root here.
  EXPECT_EQ(layout->getRootCtrl(), layout->getControl("root"));
  EXPECT_EQ(layout->getControl("play")->getParent(), layout->getControl("root"));
  layout->release();
}

}  // namespace
}  // namespace kiln
