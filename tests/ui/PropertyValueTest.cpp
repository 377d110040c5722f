// The text forms of property values: what each kind reads and writes back.
#include <gtest/gtest.h>

#include <climits>

#include "ui/PropertyValue.h"

namespace kiln::ui {
namespace {

// Pins down how property values are read from text and written back, one kind per test: flags,
// integers, reals, points with sizes and rectangles, colours, and image references. Bad input
// never fails; it yields a fixed fallback, which the tables state next to the good cases.
// Formatting is checked apart from parsing, because the written form can be shorter than the value
// held.
TEST(PropertyValue, Flags) {
  const struct {
    const char* text;
    bool want;
  } cases[] = {{"true", true}, {"yes", true},   {"1", true},    {"1abc", true},  {"truely", true},
               {"TRUE", false}, {"", false},    {nullptr, false}, {"false", false}, {"no", false},
               {"0", false},    {" true", false}, {"Yes", false}};
  for (const auto& c : cases) EXPECT_EQ(parseFlag(c.text), c.want) << (c.text ? c.text : "(null)");
  EXPECT_EQ(formatFlag(true), "true");
  EXPECT_EQ(formatFlag(false), "false");
}

TEST(PropertyValue, Integers) {
  const struct {
    const char* text;
    int want;
  } cases[] = {{"42", 42},        {"  -7x", -7},           {"abc", 0},        {"", 0},
               {nullptr, 0},      {"99999999999", INT_MAX}, {"-99999999999", INT_MIN},
               {"300", 300},      {"+5", 5}};
  // Leading blanks are skipped and reading stops at the first character that does not fit, so "
  // -7x" gives -7. No digits or a null pointer gives 0, and values out of range stop at the
  // nearest int limit.
  for (const auto& c : cases) EXPECT_EQ(parseInt(c.text), c.want) << (c.text ? c.text : "(null)");
  bool negative = false;
  EXPECT_EQ(parseUnsigned("-1", &negative), 0u);
  EXPECT_TRUE(negative);
  EXPECT_EQ(parseUnsigned("12", &negative), 12u);
  // The flag was left true by "-1", so this shows that each call writes it and does not only raise
  // it.
  EXPECT_FALSE(negative);
  EXPECT_EQ(parseUnsigned("99999999999"), UINT32_MAX);
}

TEST(PropertyValue, Reals) {
  const struct {
    const char* text;
    float want;
    const char* shown;
  } cases[] = {{"1.25", 1.25f, "1.2"}, {" 3", 3.0f, "3.0"},   {"nan", 0, "0.0"},  {"inf", 0, "0.0"},
               {"-inf", 0, "0.0"},     {"1e40", 0, "0.0"},    {"x", 0, "0.0"},    {"-2.5e1m", -25.0f, "-25.0"}};
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(parseReal(c.text), c.want) << c.text;
    // Only the text is cut to one decimal: "1.25" is held as 1.25 and shown as "1.2". "1e40" is
    // beyond the range of a float and falls to 0, like "nan" and "inf".
    EXPECT_EQ(formatReal(parseReal(c.text)), c.shown) << c.text;
  }
}

TEST(PropertyValue, PointsSizesRects) {
  const struct {
    const char* text;
    Vec2 want;
  } points[] = {{"{0.5, 0.5}", {0.5f, 0.5f}}, {"{1,2}", {1, 2}},   {"1,2", {0, 0}},      {"{1 2}", {0, 0}},
                {"{1,2", {0, 0}},             {"{ 1, 2}", {1, 2}}, {"{nan, 2}", {0, 2}}, {"", {0, 0}}};
  // A missing brace or comma voids the whole point, but a component that is not finite loses only
  // itself: "{nan, 2}" gives (0, 2).
  for (const auto& c : points) EXPECT_EQ(parsePoint(c.text), c.want) << c.text;
  EXPECT_EQ(formatPoint(parsePoint("{1,2}")), "{1.0, 2.0}");
  // Sizes are written as rounded whole numbers, 10.4 as 10 and 20.6 as 21, whereas points keep one
  // decimal.
  EXPECT_EQ(formatSize(parseSize("{10.4, 20.6}")), "{10, 21}");
  EXPECT_EQ(parseRect("{{1, 2},{3, 4}}"), Rect(1, 2, 3, 4));
  EXPECT_EQ(parseRect("{{1, 2},{3, 4}"), Rect());
  EXPECT_EQ(parseRect("{1, 2, 3, 4}"), Rect());
  EXPECT_EQ(formatRect(Rect(1, 2, 3, 4)), "{{1, 2},{3, 4}}");
}

TEST(PropertyValue, Colours) {
  const struct {
    const char* text;
    uint32_t want;
  } cases[] = {{"FF0000", 0x00FF0000u}, {"ff4f2700", 0xFF4F2700u}, {"zz", 0xFF000000u},
               {"", 0xFF000000u},       {"  12", 0x12u},           {"123456789", 0x12345678u}};
  // At most eight hex digits are read, so the ninth of "123456789" is dropped. Six digits leave
  // the top byte at 0, while text without any hex digit gives FF000000.
  for (const auto& c : cases) EXPECT_EQ(parseColor(c.text), c.want) << c.text;
  EXPECT_EQ(formatColor(0x00FF0000u), "00FF0000");
  EXPECT_EQ(formatColor(parseColor("zz")), "FF000000");
}

TEST(PropertyValue, Images) {
  std::string file, image;
  splitImage("ui.csprite:button:a", file, image);
  EXPECT_EQ(file, "ui.csprite");
  // The split is at the first colon, so an image name may itself contain colons.
  EXPECT_EQ(image, "button:a");
  splitImage("plain.png", file, image);
  EXPECT_EQ(file, "plain.png");
  // image still held "button:a" from the call before, so the split has to clear it when there is
  // no colon.
  EXPECT_EQ(image, "");
  EXPECT_EQ(joinImage("a.csprite", "x"), "a.csprite:x");
  EXPECT_EQ(joinImage("a.csprite", ""), "a.csprite");
  // An image name without a file has no text form.
  EXPECT_EQ(joinImage("", "x"), "");
}

}  // namespace
}  // namespace kiln::ui
