// The rich label's markup parser: markup against segments, written as
// "|" between segments, "BR" for a break, text then its tags outermost first
// as {name a=v ...}.
#include <gtest/gtest.h>

#include <string>

#include "support/TestSupport.h"
#include "ui/MiniHtmlParser.h"

namespace kiln {
namespace {

std::string render(const std::vector<MiniHtmlParser::Segment>& segs) {
  std::string out;
  for (const auto& s : segs) {
    if (!out.empty()) out += "|";
    if (s.lineBreak) {
      out += "BR";
      continue;
    }
    out += "'" + std::string(s.text) + "'";
    for (uint32_t i = 0; i < s.tagCount; ++i) {
      const auto& t = s.tags[i];
      out += "{" + std::string(t.name);
      for (uint32_t a = 0; a < t.attrCount; ++a)
        out += " " + std::string(t.attrs[a].name) + "=" + std::string(t.attrs[a].value);
      out += "}";
    }
  }
  return out;
}

TEST(MiniHtmlParser, MarkupAgainstSegments) {
  const struct {
    const char* markup;
    const char* want;
  } cases[] = {
      {"", ""},
      {"plain", "'plain'"},
      {"a<br>b<br/>c", "'a'|BR|'b'|BR|'c'"},
      {"<br><br/>", "BR|BR"},
      {"<br >x", "'<br >x'"},  // a "br" tag opened and never closed is text
      {"x<f size='30'>big</f>y", "'x'|'big'{f size=30}|'y'"},
      {"<f color=\"#FF0000\" size = '12'>r</x>", "'r'{f color=#FF0000 size=12}"},
      {"<f\tsize\t=\t'9'\t>t</f\t>", "'t'{f size=9}"},
      {"<a href=''>e</a>", "'e'{a href=}"},
      {"<f size='1'>o<f size='2'>i</f>o2</f>", "'o'{f size=1}|'i'{f size=1}{f size=2}|'o2'{f size=1}"},
      {"<i c='pic'/>", "''{i c=pic}"},
      {"<u><i name='p' image='x' />t</u>", "''{u}{i name=p image=x}|'t'{u}"},
      {"<a href='q\\'x'>l</a>", "'l'{a href=q\\'x}"},   // escaped quote stays with its backslash
      {"<a href=\"it's\">l</a>", "'l'{a href=it's}"},
      {"<b>a\\</b>c</b>", "'a\\</b>c'{b}"},              // "\</" ends nothing
      {"a < b", "'a < b'"},
      {"<>x", "'<>x'"},
      {"<3 love", "'<3 love'"},
      {"<f size=12>x</f>", "'<f size=12>x</f>'"},         // unquoted value: not a tag
      {"<f size='1'>x", "'<f size='1'>x'"},             // never closed
      {"x</f>y", "'x</f>y'"},                           // nothing open
      {"</>", "'</>'"},
      {"<f a='1'b='2'>x</f>", "'<f a='1'b='2'>x</f>'"},   // attributes need a blank between
      {"<f a='<br>'>x</f>", "'<f a=''|BR|''>x</f>'"},      // values hold no tags
      {"<b><w>x</w></b>", "'x'{b}{w}"},
      {"<b>x<w>y</b>", "'<b>x'|'y'{w}"},                 // closers are not compared: the outer stays open
      {"\xE4\xBD\xA0<br/>\xE5\xA5\xBD", "'\xE4\xBD\xA0'|BR|'\xE5\xA5\xBD'"},
  };
  MiniHtmlParser p;
  for (const auto& c : cases) EXPECT_EQ(render(p.parse(c.markup)), c.want) << c.markup;
}

TEST(MiniHtmlParser, NestingPast64IsText) {
  std::string s;
  for (int i = 0; i < 70; ++i) s += "<f>";
  s += "x";
  for (int i = 0; i < 70; ++i) s += "</f>";
  MiniHtmlParser p;
  const auto& segs = p.parse(s);
  ASSERT_FALSE(segs.empty());
  // The six tags past the limit and their closers stay in the text.
  std::string wantText = "<f><f><f><f><f><f>x</f></f></f></f></f></f>";
  ASSERT_EQ(segs.size(), 1u);
  EXPECT_EQ(segs[0].text, wantText);
  EXPECT_EQ(segs[0].tagCount, 64u);
}

TEST(MiniHtmlParser, StorageBlocksAndReset) {
  MiniHtmlParser p;
  std::string big(5000, 'x');
  p.parse(big);
  EXPECT_GE(p.storageBytes(), 5000u);
  p.parse("small");
  EXPECT_EQ(p.blockCount(), 1u);
  EXPECT_GE(p.storageBytes(), MiniHtmlParser::kBlockSize);
  EXPECT_EQ(render(p.segments()), "'small'");
}

TEST(MiniHtmlParser, HostileTextStaysLinear) {
  // Many unclosed tags with unclosed values: each byte is looked at a bounded
  // number of times, so this finishes at once (a rescan would be quadratic).
  std::string s;
  for (int i = 0; i < 200000; ++i) s += "<a href='";
  MiniHtmlParser p;
  const auto& segs = p.parse(s);
  ASSERT_EQ(segs.size(), 1u);
  EXPECT_EQ(segs[0].text.size(), s.size());
  std::string t;
  for (int i = 0; i < 100000; ++i) t += "<b>";
  const auto& segs2 = p.parse(t);
  ASSERT_EQ(segs2.size(), 1u);
  EXPECT_EQ(segs2[0].text.size(), t.size());
}

// Generated markup against a second reading of the rules
// (richtext_reference.py writes the table: markup, 0x1F, expected).
TEST(MiniHtmlParser, AgreesWithReferenceTable) {
  std::string table = test::readFile(KILN_RICHTEXT_TABLE);
  ASSERT_FALSE(table.empty());
  MiniHtmlParser p;
  size_t lines = 0, pos = 0;
  while (pos < table.size()) {
    size_t nl = table.find('\n', pos);
    if (nl == std::string::npos) nl = table.size();
    std::string line = table.substr(pos, nl - pos);
    pos = nl + 1;
    size_t sep = line.find('\x1f');
    ASSERT_NE(sep, std::string::npos) << line;
    EXPECT_EQ(render(p.parse(line.substr(0, sep))), line.substr(sep + 1)) << line.substr(0, sep);
    ++lines;
  }
  EXPECT_GT(lines, 500u);
}

}  // namespace
}  // namespace kiln
