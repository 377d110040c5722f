// Rich label items and line layout on fixed metrics (ASCII advance = half the
// pixel size, line height = the pixel size), label 200 high; the expected
// positions are worked out by hand. Fragments are written "text@x,y" with
// y the bottom edge in the label's space.
#include <gtest/gtest.h>

#include <string>

#include "csprite/SpriteUI.h"
#include "engine/app/Director.h"
#include "engine/core/AutoreleasePool.h"
#include "engine/render/Renderer.h"
#include "engine/text/FontMetrics.h"
#include "engine/ui/ControlButton.h"
#include "support/TestSupport.h"
#include "ui/ControlRichLabel.h"

namespace kiln {
namespace {

class RichLabelTest : public ::testing::Test {
 protected:
  void SetUp() override { FontMetrics::getInstance()->setFixedMetrics(true); }
  void TearDown() override {
    ControlRichLabel::clearPalette();
    pool_.clear();
    FontMetrics::destroyInstance();
  }
  static std::string fragments(const ControlRichLabel* l) {
    std::string out;
    auto num = [](float v) { return std::to_string(static_cast<int>(v)); };
    for (const SubCtrlInfo* item : l->items()) {
      for (const Label* f : item->fragments) {
        if (!out.empty()) out += " ";
        out += f->getString() + "@" + num(f->getPosition().x) + "," + num(f->getPosition().y);
      }
      if (item->node) {
        if (!out.empty()) out += " ";
        out += "[" + std::to_string(item->kind) + "]@" + num(item->node->getPosition().x) + "," +
               num(item->node->getPosition().y);
      }
    }
    return out;
  }
  AutoreleasePool pool_;
};

TEST_F(RichLabelTest, LayoutTable) {
  const struct {
    const char* markup;
    float width;
    const char* want;
    Size size;
    Vec2 cursor;
  } cases[] = {
      {"a<br/>b", 100, "a@0,180 b@0,160", {10, 40}, {10, -40}},
      {"a<br/><br/>b", 100, "a@0,180 b@0,140", {10, 60}, {10, -60}},  // the empty line takes 20
      {"<f size='40'>A<f size='10'>b</f>C</f>", 200, "A@0,160 b@20,175 C@25,160", {45, 40}, {45, -40}},
      {"hello world", 100, "hello @0,180 world@0,160", {60, 40}, {50, -40}},
      {"abcdefghijklmnopqrstuvwxyzabcd", 100, "abcdefghij@0,180 klmnopqrst@0,160 uvwxyzabcd@0,140", {100, 60},
       {100, -60}},
      {"<f size='40'>A</f>", 15, "", {0, 20}, {0, -20}},  // first character too wide: dropped
      {"xy<f size='40'>A</f>", 25, "xy@0,180 A@0,140", {20, 60}, {20, -60}},
      {"<f size='10'>abcdefghijklmnopqrstuvwxyz</f>", 100, "abcdefghijklmnopqrst@0,190 uvwxyz@0,180", {100, 20},
       {30, -20}},
      {"<a href=''>e</a>", 100, "e@0,180", {10, 20}, {10, -20}},  // empty target: plain text
      {"<i name='' image='x' width='30' height='10'/>t", 100, "[2]@0,185 t@30,180", {40, 20}, {40, -20}},
      {"aaaa bb", 60, "aaaa b@0,180 b@0,160", {60, 40}, {10, -40}},  // two bytes after the space: no word cut
      {"\xE4\xBD\xA0\xE5\xA5\xBD\xE5", 50, "\xE4\xBD\xA0\xE5\xA5\xBD@0,180 \xE5@0,160", {40, 40}, {20, -40}},  // a cut byte is one character
  };
  // The same breaks at content scale 2 (a frame 1440 high): glyphs are made
  // twice as large and measured against twice the width.
  for (float scale : {1.0f, 2.0f}) {
    Director::getInstance()->setContentScaleFactor(scale);
    for (const auto& c : cases) {
      SCOPED_TRACE(scale);
      ControlRichLabel* l = ControlRichLabel::create();
      l->setContentSize(Size(c.width, 200));
      l->setString(c.markup);
      EXPECT_TRUE(l->isLayoutDirty());
      Size s = l->getRichTextSize();
      EXPECT_EQ(fragments(l), c.want) << c.markup;
      EXPECT_EQ(s.width, c.size.width) << c.markup;
      EXPECT_EQ(s.height, c.size.height) << c.markup;
      EXPECT_EQ(l->getCursorPos().x, c.cursor.x) << c.markup;
      EXPECT_EQ(l->getCursorPos().y, c.cursor.y) << c.markup;
    }
  }
  Director::destroyInstance();
}

// A layout again keeps the fragments it makes again byte for byte and
// replaces the rest: the result matches a label laid out once at that width,
// pixels included, and no old fragment stays behind as a child.
TEST_F(RichLabelTest, RelayoutMatchesAFreshLayout) {
  const char* markup = "hello world <b color='FF0000FF'>outlined words</b> <u uLineColor='00FF00'>under</u><br/>end";
  auto pixelsOf = [](const ControlRichLabel* l) {
    std::vector<std::vector<uint8_t>> out;
    for (const SubCtrlInfo* item : l->items())
      for (const Label* f : item->fragments) out.push_back(f->getPixels());
    return out;
  };
  ControlRichLabel* l = ControlRichLabel::create();
  l->setContentSize(Size(300, 200));
  l->setString(markup);
  l->layout();
  std::vector<const Label*> first;
  for (const SubCtrlInfo* item : l->items()) first.insert(first.end(), item->fragments.begin(), item->fragments.end());
  l->layout();
  std::vector<const Label*> again;
  for (const SubCtrlInfo* item : l->items()) again.insert(again.end(), item->fragments.begin(), item->fragments.end());
  EXPECT_EQ(again, first);  // nothing to make again
  for (float width : {90.0f, 300.0f, 55.0f}) {
    SCOPED_TRACE(width);
    l->setContentSize(Size(width, 200));
    l->layout();
    ControlRichLabel* fresh = ControlRichLabel::create();
    fresh->setContentSize(Size(width, 200));
    fresh->setString(markup);
    fresh->layout();
    EXPECT_EQ(fragments(l), fragments(fresh));
    EXPECT_EQ(l->getChildren().size(), fresh->getChildren().size());
    EXPECT_TRUE(pixelsOf(l) == pixelsOf(fresh));
    EXPECT_EQ(l->getRichTextSize(), fresh->getRichTextSize());
  }
}

TEST_F(RichLabelTest, FittingLimits) {
  const struct {
    const char* text;
    float width, size;
    size_t want;
  } cases[] = {
      {"abc", 1, 20, 0},      {"abc", 1.5f, 1, 3},  // size 1: each character 10 against 1.5 x 20
      {"abc", 100, 0.5f, 0},  {"abc", 100, 129, 0}, {"abc", 25, 20, 2},
      {"abc", 25, 10, 3},     {"ab cdefgh", 80, 20, 8},  // "ab" is not longer than "cdefg": no cut
      {"abcde fg", 70, 20, 7}, // "fg" is 1 byte in the fit: no cut
      {"abcdef ghi", 90, 20, 7},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ControlRichLabel::fittingLength(c.text, c.width, c.size), c.want) << c.text << " " << c.width;
}

TEST_F(RichLabelTest, TagsIntoItems) {
  ASSERT_TRUE(ControlRichLabel::addColor(5, 0x112233));
  EXPECT_FALSE(ControlRichLabel::addColor(-1, 0));
  EXPECT_FALSE(ControlRichLabel::addColor(4096, 0));
  ControlRichLabel* l = ControlRichLabel::create();
  l->setContentSize(Size(400, 200));
  l->setString(
      "<f c='5'>p</f><f c='3'>q</f><f c='6' color='#FF0000'>r</f><f color='#00FF00' size='30'>s</f>"
      "<b color='80FFFFFF'><w>o</w></b><b color=''>e</b><u uLineColor='FF0A0B0C'>u</u><a href='go'>link</a>");
  const auto& items = l->items();
  ASSERT_EQ(items.size(), 8u);
  EXPECT_EQ(items[0]->color, Color3B(0x11, 0x22, 0x33));
  EXPECT_EQ(items[1]->color, Color3B(0, 0, 0));
  EXPECT_EQ(items[2]->color, Color3B(255, 255, 255));  // index outside the palette: unchanged
  EXPECT_EQ(items[3]->color, Color3B(0, 255, 0));
  EXPECT_EQ(items[3]->fontSize, 30);
  EXPECT_TRUE(items[4]->outline);
  EXPECT_TRUE(items[4]->shadow);
  EXPECT_EQ(items[4]->effectColor, Color4B(255, 255, 255, 0x80));
  EXPECT_EQ(items[5]->effectColor, Color4B(255, 255, 255, 255));
  EXPECT_TRUE(items[6]->underline);
  EXPECT_EQ(items[6]->underlineColor, Color3B(0x0A, 0x0B, 0x0C));
  EXPECT_EQ(items[7]->kind, SubCtrlInfo::kLink);
  EXPECT_TRUE(items[7]->underline);
  EXPECT_EQ(items[7]->extraData, "go");
  ASSERT_NE(dynamic_cast<ControlButton*>(items[7]->node), nullptr);
  l->layout();
  // Underlines: the "u" fragment and the link, each from x + 1 to x + width - 1.
  const auto& v = l->underlineVertices();
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0].color, Color4B(0x0A, 0x0B, 0x0C, 255));
  EXPECT_EQ(v[1].pos.x - v[0].pos.x, 8);  // "u" is 10 wide
  EXPECT_EQ(l->getShowMode(), 0);
  l->setShowMode(3);
  EXPECT_EQ(l->getShowMode(), 0);
  // A new string replaces every item and its nodes.
  l->setString("x");
  EXPECT_EQ(l->items().size(), 1u);
  l->layout();
  EXPECT_EQ(l->getChildren().size(), 1u);
}

TEST_F(RichLabelTest, ButtonHeldPastItsLabelReportsNothing) {
  auto* l = new ControlRichLabel;
  l->setString("<a href='t'>go</a>");
  ASSERT_EQ(l->items().size(), 1u);
  RefPtr<Control> button(dynamic_cast<Control*>(l->items()[0]->node));
  ASSERT_TRUE(button);
  l->release();  // the label and its items go; a script could still hold the button
  button->sendActionsForControlEvents(Control::kEventTouchUpInside);
  EXPECT_EQ(button->getParent(), nullptr);
}

// Records the line draws a label makes after its children.
class LineRecorder : public Renderer {
 public:
  void drawDynVBO(GLID*, GLProgramState*, const BlendFunc&, const Mat4&, GLID*, uint32_t vertexCount,
                  const V3F_C4B_T2F* vertices, const uint16_t*, uint32_t indexCount, GLID*, uint32_t mode) override {
    ++calls;
    lastMode = mode;
    lastIndices = indexCount;
    verts.assign(vertices, vertices + vertexCount);
  }
  int calls = 0;
  uint32_t lastMode = 0, lastIndices = 0;
  std::vector<V3F_C4B_T2F> verts;
};

TEST_F(RichLabelTest, UnderlinesDrawnAsLinesAndInvisibleDrawsNothing) {
  ControlRichLabel* l = ControlRichLabel::create();
  l->setContentSize(Size(200, 200));
  l->setString("ab<u uLineColor='00FF00'>cd</u>");
  LineRecorder r;
  l->setVisible(false);
  l->visit(r, Mat4());
  EXPECT_EQ(r.calls, 0);
  EXPECT_TRUE(l->isLayoutDirty());
  l->setVisible(true);
  l->visit(r, Mat4());
  ASSERT_EQ(r.calls, 1);
  EXPECT_EQ(r.lastMode, 1u);  // GL_LINES
  EXPECT_EQ(r.lastIndices, 2u);
  ASSERT_EQ(r.verts.size(), 2u);
  // "cd" is 20 wide at x 20, on the 20-high first line: y 180.
  EXPECT_EQ(r.verts[0].vertices.x, 21);
  EXPECT_EQ(r.verts[1].vertices.x, 39);
  EXPECT_EQ(r.verts[0].vertices.y, 180);
  EXPECT_EQ(r.verts[0].colors, Color4B(0, 255, 0, 255));
}

TEST_F(RichLabelTest, GlobalZOrderReachesPictures) {
  ControlRichLabel* l = ControlRichLabel::create();
  l->setString(
      "<i name='' image='a' width='4' height='4' scale='1'/><s name='' anim='b' width='4' height='4'/>"
      "<i name='' image='c' width='4' height='4'/>");
  ASSERT_EQ(l->items().size(), 3u);
  // No "scale": scale 0, anchored at its corner.
  EXPECT_EQ(l->items()[2]->scale, 0);
  EXPECT_EQ(l->items()[2]->node->getScaleX(), 0);
  EXPECT_EQ(l->items()[2]->node->getAnchorPoint(), Vec2(0, 0));
  EXPECT_FALSE(l->items()[2]->node->isIgnoreAnchorPointForPosition());
  l->setGlobalZOrder(3);
  EXPECT_EQ(l->items()[0]->node->getGlobalZOrder(), 3);
  EXPECT_EQ(l->items()[1]->node->getGlobalZOrder(), 4);
  EXPECT_EQ(l->items()[0]->scale, 1);
  EXPECT_TRUE(l->items()[0]->node->isIgnoreAnchorPointForPosition());
}

}  // namespace
}  // namespace kiln
