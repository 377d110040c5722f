// Names from outside become paths under a base directory only when they
// cannot leave it.
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>

#include "support/TestSupport.h"
#include "update/SafePath.h"

namespace kiln {
namespace {

// Every name goes through all three functions and each must refuse it. One refusal line is
// expected from the three calls together, so the check fails if a second function starts to log or
// the one that logs stops.
TEST(SafePath, RefusesHostileNames) {
  using namespace std::string_literals;
  // The s suffix on the names with a NUL keeps the bytes after it. Without it "a\0b" would shrink
  // to "a", an ordinary name that is accepted.
  const std::string hostile[] = {
      "",
      "/etc/passwd",
      "\\etc\\passwd",
      "\\\\server\\share\\f",
      "..",
      "../x",
      "a/../../x",
      "a/..",
      "a\\..\\..\\x",
      "..\\x",
      "a/b/../../../etc/passwd",
      ".",
      "./a",
      "a/./b",
      "a//b",
      "a\\\\b",
      "a/",
      "C:\\Windows\\x",
      "c:x",
      "a/D:/b",
      "a\0b"s,
      "\0"s,
      "a\nb",
      "a\rb",
      "a/\tb",
      "a\x7f",
      "\x1b[2Jx",
  };
  for (const std::string& name : hostile) {
    SCOPED_TRACE(testing::PrintToString(name));
    // A new capture for each name, so the count of 1 below covers just this name's three calls.
    test::LogCapture logs;
    EXPECT_FALSE(IsSafeRelativePath(name));
    EXPECT_FALSE(normalizeSafeRelativePath(name).has_value());
    EXPECT_FALSE(safeJoinPath("/data/ext/patchs", name).has_value());
    ASSERT_EQ(logs.count("unsafe path refused: "), 1u);
    // The log line is one printable line, whatever the name held.
    const std::string line = logs.lines()[0];
    // The unsigned type matters: bytes from 0x80 up would be negative in a signed char and fail
    // the comparison with 0x20.
    for (unsigned char c : line) EXPECT_FALSE(c < 0x20 && c != '\n') << int(c);
  }
}

TEST(SafePath, JoinsOrdinaryNames) {
  struct Case {
    const char* base;
    const char* name;
    const char* joined;
  };
  // Dots are refused just as whole components, so "..a", "b.." and "..." pass, and "ab:c" passes
  // because its colon is not the second character. An empty base adds no leading slash.
  const Case cases[] = {
      {"/data/ext/patchs", "a.csprite", "/data/ext/patchs/a.csprite"},
      {"/data/ext/patchs/", "media/ui/a.csprite", "/data/ext/patchs/media/ui/a.csprite"},
      {"/data/ext/patchs", "media\\ui\\b.png", "/data/ext/patchs/media/ui/b.png"},
      {"/data/ext", "..a/b..", "/data/ext/..a/b.."},
      {"/data/ext", "...", "/data/ext/..."},
      {"/data/ext", "name with spaces/ü.txt", "/data/ext/name with spaces/ü.txt"},
      {"/data/ext", "ab:c", "/data/ext/ab:c"},
      {"", "map/1.map", "map/1.map"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto joined = safeJoinPath(c.base, c.name);
    ASSERT_TRUE(joined.has_value());
    EXPECT_EQ(*joined, c.joined);
    EXPECT_TRUE(IsSafeRelativePath(c.name));
  }
}

// Whatever a name holds, an accepted one stays below the base: checked on
// many random names built from the characters that matter.
TEST(SafePath, AcceptedNamesNeverLeaveTheBase) {
  using namespace std::string_literals;
  // Ten characters. Without the s suffix the alphabet would end at the NUL and hold six.
  const std::string alphabet = "a./\\:C\0\n \x7f"s;
  // The fixed seed gives the same names in each run, so a failure can be repeated.
  std::mt19937 rng(11);
  size_t accepted = 0;
  for (int i = 0; i < 200000; ++i) {
    std::string name(rng() % 10, 'a');
    for (char& c : name) c = alphabet[rng() % alphabet.size()];
    const auto relative = normalizeSafeRelativePath(name);
    if (!relative) continue;
    ++accepted;
    ASSERT_FALSE(relative->empty());
    ASSERT_NE((*relative)[0], '/') << name;
    ASSERT_EQ(relative->find('\\'), std::string::npos);
    size_t start = 0;
    // Walks the components: "a/b" gives "a" from 0 to 1, then "b" from 2 to the end. A trailing
    // slash would give an empty last component and fail.
    for (;;) {
      const size_t end = relative->find('/', start);
      const std::string component = relative->substr(start, end == std::string::npos ? end : end - start);
      ASSERT_NE(component, "") << name;
      ASSERT_NE(component, ".") << name;
      ASSERT_NE(component, "..") << name;
      ASSERT_FALSE(component.size() >= 2 && component[1] == ':' && std::isalpha(static_cast<unsigned char>(component[0])))
          << name;
      for (unsigned char c : component) ASSERT_TRUE(c >= 0x20 && c != 0x7f) << name;
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  EXPECT_GT(accepted, 1000u);  // the check saw real names, not only refusals
}

}  // namespace
}  // namespace kiln
