// Text labels on fixed metrics (advance 0.5 x size for ASCII, 1 x size
// otherwise, line height = size) and on DejaVu Sans; their property set.
#include <gtest/gtest.h>

#include <array>

#include "engine/core/AutoreleasePool.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture2D.h"
#include "engine/text/FontMetrics.h"
#include "engine/text/Label.h"
#include "support/TestSupport.h"
#include "ui/ControlFactoryManager.h"
#include "ui/ControlPropertyManager.h"

namespace kiln {
namespace {

// Creates labels without a window and checks their measured size, their pixel bytes and the
// texture made from them. The static helper reduces a label's pixels to the box that holds ink,
// which is how alignment, clipping and effects are observed. The font metrics are one shared
// object: each test starts with fixed metrics, and those that need a real font turn them off.
// Clearing the pool comes first in TearDown, so that pooled labels go while the singletons they
// were made with still exist.
class LabelTest : public ::testing::Test {
 protected:
  void SetUp() override { FontMetrics::getInstance()->setFixedMetrics(true); }
  void TearDown() override {
    pool_.clear();
    ControlPropertyManager::releaseInstance();
    ControlFactoryManager::releaseInstance();
    FontMetrics::destroyInstance();
  }
  // Bounding box of the pixels with any alpha: {minX, minY, maxX, maxY}, top-left origin; -1s when none.
  static std::array<int, 4> inked(const Label* l) {
    std::array<int, 4> box{-1, -1, -1, -1};
    for (int y = 0; y < l->getPixelsHigh(); ++y)
      for (int x = 0; x < l->getPixelsWide(); ++x) {
        // Pixels are stored row by row, four bytes each with alpha last. In a label 10 wide, pixel
        // (2, 1) has its alpha at (1 x 10 + 2) x 4 + 3 = 51. The cast makes the product a size_t
        // before it can overflow an int.
        if (!l->getPixels()[(static_cast<size_t>(y) * l->getPixelsWide() + x) * 4 + 3]) continue;
        // The first inked pixel sets all four sides, because a starting -1 would win every later
        // minimum.
        if (box[0] < 0) box = {x, y, x, y};
        box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
      }
    return box;
  }
  AutoreleasePool pool_;
};

// The width is that of the widest line and the height is the number of lines times the size. At
// size 20, ab over cd gives 2 x 10 by 2 x 20. At size 10 the two invalid bytes take 10 each and
// the z takes 5, which makes 25.
TEST_F(LabelTest, FixedMetricsSizes) {
  const struct {
    const char* text;
    float size;
    Size dims;
    Size want;
  } cases[] = {
      {"abcd", 20, {}, {40, 20}},
      {"ab\ncd", 20, {}, {20, 40}},
      {"\xE4\xBD\xA0\xE5\xA5\xBD", 16, {}, {32, 16}},  // two CJK characters: whole advances
      {"", 20, {}, {0, 0}},
      {"abcdefgh", 20, {50, 70}, {50, 70}},            // wraps at 50 and keeps the box
      {"\xFF\xFEz", 10, {}, {25, 10}},                  // invalid bytes: one non-ASCII character each
  };
  for (const auto& c : cases) {
    Label* l = Label::createWithSystemFont(c.text, "Arial", c.size, c.dims);
    EXPECT_EQ(l->getContentSize(), c.want) << c.text;
    // The same number under which the property test below fetches the label's property set and
    // factory.
    EXPECT_EQ(l->getGUIType(), 3);
  }
}

TEST_F(LabelTest, AlignmentColourAndClipping) {
  // The box is 100 x 40 around text of 20 x 20, which leaves 80 free columns and 20 free rows, so
  // that each alignment shows as a position.
  Label* l = Label::createWithSystemFont("ab", "x", 20, Size(100, 40), Label::kRight, Label::kBottom);
  l->setTextColor(Color4B(255, 0, 0, 255));
  auto box = inked(l);
  EXPECT_GE(box[0], 80);   // right-aligned: the two glyphs fill the last 20 pixels
  EXPECT_GE(box[1], 20);   // bottom-aligned
  // Looks at the bottom right corner of the inked box. The 100 is the row length and has to match
  // the width given to the label above.
  const uint8_t* p = &l->getPixels()[(static_cast<size_t>(box[3]) * 100 + box[2]) * 4];
  EXPECT_EQ(p[0], 255);
  EXPECT_EQ(p[1], 0);
  // The same label is aligned again, so these checks also show that the pixels follow a later
  // setter.
  l->setHorizontalAlignment(Label::kLeft);
  l->setVerticalAlignment(Label::kTop);
  box = inked(l);
  EXPECT_EQ(box[0], 0);
  EXPECT_LT(box[3], 20);
  // A box smaller than the text clips it.
  l->setDimensions(Size(5, 5));
  box = inked(l);
  EXPECT_LE(box[2], 4);
  EXPECT_LE(box[3], 4);
  // A negative width is stored as 0. The height of 1e30 checks that a value no bitmap could have
  // can still be set and returned from.
  l->setDimensions(Size(-3, 1e30f));
  EXPECT_EQ(l->getDimensions().width, 0);
}

TEST_F(LabelTest, Effects) {
  Label* plain = Label::createWithSystemFont("a", "x", 20);
  Label* outlined = Label::createWithSystemFont("a", "x", 20);
  outlined->enableOutline(Color4B(0, 0, 255, 255), 1);
  // The letter alone is 10 x 20, and an outline of 1 adds a pixel on every side.
  EXPECT_EQ(outlined->getContentSize(), Size(12, 22));
  Label* underlined = Label::createWithSystemFont("a", "x", 20);
  underlined->setUnderline(true);
  // The underline is drawn below the letter's own ink, so the lowest inked row moves down.
  EXPECT_GT(inked(underlined)[3], inked(plain)[3]);
  outlined->disableEffect();
  EXPECT_EQ(outlined->getOutlineSize(), 0);
  // The 30 x 30 box leaves room for a 10 x 20 letter moved by 4 each way, so the shadow is not
  // clipped.
  Label* shadowed = Label::createWithSystemFont("a", "x", 20, Size(30, 30));
  shadowed->enableShadow(Color4B(0, 255, 0, 255), Size(4, -4));  // right and down
  EXPECT_TRUE(shadowed->isShadowEnabled());
  const auto text = inked(plain), all = inked(shadowed);
  // A negative shadow height means down, while pixel rows count downwards, so both far edges grow
  // by 4 against the plain label.
  EXPECT_EQ(all[2], text[2] + 4);
  EXPECT_EQ(all[3], text[3] + 4);
}

// Setters measure at once; the texture is made at the next draw, from the
// pixels of every setting so far, and only again after a change.
TEST_F(LabelTest, TextureMadeAtTheNextDraw) {
  Renderer r;
  Label* l = Label::createWithSystemFont("abcd", "x", 20);
  l->setTextColor(Color4B(0, 0, 255, 255));
  l->enableOutline(Color4B(255, 255, 0, 255), 2);
  // The text measures 40 x 20 and the outline of 2 adds 4 to each dimension, all before any draw.
  EXPECT_EQ(l->getContentSize(), Size(44, 24));
  EXPECT_EQ(l->getTexture(), nullptr);
  l->draw(r, Mat4());
  Texture2D* t = l->getTexture();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->getPixelsWide(), 44);
  EXPECT_EQ(t->getPixelsHigh(), 24);
  // Making the texture must not change the size that was already measured.
  EXPECT_EQ(l->getContentSize(), Size(44, 24));
  l->draw(r, Mat4());
  EXPECT_EQ(l->getTexture(), t);  // nothing changed: the same texture
  l->setString("ab");
  // Measured at once again: two letters of 10 plus the outline, 20 + 4 = 24.
  EXPECT_EQ(l->getContentSize(), Size(24, 24));
  l->draw(r, Mat4());
  ASSERT_NE(l->getTexture(), t);
  EXPECT_EQ(l->getTexture()->getPixelsWide(), 24);
  // Column 3 lies past the 2 pixel outline. Blue at 255 and red at 0 tell the blue text from the
  // yellow outline, which has the opposite values there.
  const uint8_t* p = &l->getPixels()[(static_cast<size_t>(10) * 24 + 3) * 4];  // inside the first glyph
  EXPECT_EQ(p[2], 255);
  EXPECT_EQ(p[0], 0);
}

TEST_F(LabelTest, DejaVuSans) {
  FontMetrics::getInstance()->setFixedMetrics(false);
  // Fixed metrics stay in use when the font cannot be read, so the test stops here instead of
  // comparing fixed widths.
  ASSERT_FALSE(FontMetrics::getInstance()->usesFixedMetrics()) << "fonts-dejavu-core is needed";
  Label* narrow = Label::createWithSystemFont("iiii", "x", 24);
  Label* wide = Label::createWithSystemFont("WWWW", "x", 24);
  // With fixed metrics both labels would be 4 x 12 = 48 wide, so a difference shows that the
  // font's own advances are used.
  EXPECT_GT(wide->getContentSize().width, narrow->getContentSize().width);
  EXPECT_NE(inked(wide)[0], -1);
  // Kept glyph bitmaps are the rendered glyphs, and go when the metrics change.
  FontMetrics* fm = FontMetrics::getInstance();
  for (uint32_t cp : {uint32_t('W'), uint32_t('g'), uint32_t(0x4F60)}) {
    // This glyph is a copy, while the kept one is a reference into the metrics' store and must not
    // be used after the metrics change below.
    const FontMetrics::Glyph g = fm->glyph(cp, 24, true);
    const FontMetrics::Glyph& kept = fm->glyphBitmap(cp, 24);
    EXPECT_EQ(kept.coverage, g.coverage);
    EXPECT_EQ(kept.advance, g.advance);
    EXPECT_EQ(kept.left, g.left);
    EXPECT_EQ(kept.top, g.top);
  }
  fm->setFixedMetrics(true);
  const FontMetrics::Glyph& box = fm->glyphBitmap('W', 24);
  // The same character and size were kept a moment ago from the font. Getting 0.5 x 24 = 12 now
  // shows that the old entry is gone.
  EXPECT_EQ(box.advance, 12);
  EXPECT_EQ(box.width, 11);
}

TEST_F(LabelTest, UnreadableFontFallsBackOnce) {
  // Captures from the start, so that the message is counted whichever call logs it.
  test::LogCapture logs;
  FontMetrics::getInstance()->setFixedMetrics(false);
  FontMetrics::getInstance()->setFontFile("/nonexistent/font.ttf");
  Label* a = Label::createWithSystemFont("abcd", "x", 20);
  Label::createWithSystemFont("efgh", "x", 20);
  EXPECT_EQ(a->getContentSize(), Size(40, 20));
  // Two labels were made but the failure is logged once, so the font is not reported again for
  // each label.
  EXPECT_EQ(logs.count("cannot read font file [/nonexistent/font.ttf]"), 1u);
}

TEST_F(LabelTest, Properties) {
  PropertySet* set = ControlPropertyManager::sharePropManger()->getPropertySet(3);
  ASSERT_NE(set, nullptr);
  Label* l = static_cast<Label*>(ControlFactoryManager::shareControlFactoryMgr()->getFactory(3)->CreateControl());
  EXPECT_EQ(l->getSystemFontSize(), 24);
  const struct {
    const char* name;
    const char* text;
    const char* want;
  } cases[] = {
      {"String", "Play", "Play"},
      {"HorizontalAlignment", "kTextAlignmentCenter", "kTextAlignmentCenter"},
      {"HorizontalAlignment", "left", "kTextAlignmentCenter"},
      {"VerticalAlignment", "kVerticalTextAlignmentBottom", "kVerticalTextAlignmentBottom"},
      {"Dimensions", "{120.7, -4}", "{120, 0}"},
      {"FontSize", "20", "20.0"},
      {"StrokeColor", "FF0000", "00FF0000"},
      {"StrokeEnable", "true", "true"},
      {"StrokeEnable", "false", "false"},
      {"StrokeColor", "80102030", "80102030"},
      {"UnderLineEnable", "yes", "true"},
      {"Color", "FF0000", "FFFF0000"},
      {"Opacity", "300", "44"},
      {"Type", "", "LabelTTF"},
  };
  // The rows share one label, so unknown text such as left keeps the centre alignment of the row
  // before. Dimensions drop the fraction and turn -4 into 0, and an opacity of 300 wraps at 256 to
  // 44. Setting Type has no effect on what it reads.
  for (const auto& c : cases) {
    set->setProperty(l, c.name, c.text);
    EXPECT_EQ(set->getProperty(l, c.name), c.want) << c.name << " from " << c.text;
  }
  // The text at size 20 is only 40 wide; the width set by the Dimensions row wins.
  EXPECT_EQ(l->getContentSize().width, 120);
}

}  // namespace
}  // namespace kiln
