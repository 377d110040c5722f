// The string hash against a reference written in Python from the rule alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/StringHash.h"
#include "support/TestSupport.h"

namespace kiln {
namespace {

// Compares hashString() and hashStringMeasured() with hashes computed by a Python script, and with
// a few fixed values. inputs() builds the texts, referenceHashes() sends them to the script
// through a file and reads the answers from a pipe, and the tests match the two lists by index. A
// script that fails to run gives a list of the wrong size, which the tests check before they
// compare.
std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // The unsigned type matters: byte 0xC4 must index digits 12 and 4, and as a negative char its
  // shift would index before the table.
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

struct Input {
  std::string text;  // no NUL inside
  unsigned type;
};

// Runs the reference over every input; one hash per input.
std::vector<uint32_t> referenceHashes(const std::vector<Input>& inputs) {
  test::TempDir dir;
  std::string in;
  // Each line is the type, a space and the text in hex, so that newlines, spaces and bytes above
  // 0x7F cannot break the line format.
  for (const Input& i : inputs) in += std::to_string(i.type) + " " + hex(i.text) + "\n";
  test::writeFile(dir.file("in.txt"), in);
  const std::string command = "python3 " + std::string(KILN_TESTS_DIR) + "/timers/hash_reference.py < " + dir.file("in.txt");
  std::vector<uint32_t> out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  unsigned value = 0;
  while (fscanf(pipe, "%x", &value) == 1) out.push_back(value);
  pclose(pipe);
  return out;
}

std::vector<Input> inputs() {
  std::vector<Input> list;
  // The characters @, [, ` and { sit directly beside the ASCII letter ranges, where a wrong bound
  // in the case folding would show.
  const char* texts[] = {"", "a", "A", "game.data", "ui/main/panel.png", "UI/Main/Panel.PNG", "ui\\main\\panel.png",
                         "ZYXWVUTSRQPONMLKJIHGFEDCBA@[`{", "\xC4", "\xE4\xB8\xAD\xE6\x96\x87.png", "\x7F\x80\xFF"};
  for (const char* t : texts)
    for (unsigned type = 0; type < kStringHashTypes; ++type) list.push_back({t, type});
  std::string allBytes;
  for (int c = 1; c < 256; ++c) allBytes += static_cast<char>(c);
  for (unsigned type = 0; type < kStringHashTypes; ++type) list.push_back({allBytes, type});
  // The fixed seed and plain remainders give the same list on each call.
  std::mt19937 random(20240611);
  for (int n = 0; n < 200; ++n) {
    std::string s(random() % 80, ' ');
    for (char& c : s) c = static_cast<char>(1 + random() % 255);
    list.push_back({s, static_cast<unsigned>(random() % kStringHashTypes)});
  }
  return list;
}

TEST(StringHash, MatchesTheReferenceForEveryByteAndType) {
  const std::vector<Input> list = inputs();
  const std::vector<uint32_t> expected = referenceHashes(list);
  ASSERT_EQ(expected.size(), list.size()) << "the Python reference did not run";
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(hashString(list[i].text.c_str(), list[i].type), expected[i])
        << "text " << hex(list[i].text) << " type " << list[i].type;
    EXPECT_EQ(hashString(std::string_view(list[i].text), list[i].type), expected[i]);
  }
}

TEST(StringHash, TheMeasuredFormGivesTheSameHashAndTheTextLength) {
  const std::vector<Input> list = inputs();
  const std::vector<uint32_t> expected = referenceHashes(list);
  ASSERT_EQ(expected.size(), list.size()) << "the Python reference did not run";
  for (size_t i = 0; i < list.size(); ++i) {
    // The measured form takes no type, so only type 0 entries can be compared.
    if (list[i].type != 0) continue;
    // Starting from 99 shows that the length is written even when it is 0.
    size_t length = 99;
    EXPECT_EQ(hashStringMeasured(list[i].text.c_str(), &length), hashString(list[i].text.c_str(), 0));
    EXPECT_EQ(length, std::strlen(list[i].text.c_str())) << hex(list[i].text);
  }
  size_t length = 99;
  EXPECT_EQ(hashStringMeasured(nullptr, &length), 0x7FED7FEDu);
  EXPECT_EQ(length, 0u);
}

TEST(StringHash, KnownValues) {
  struct Case {
    const char* text;
    uint32_t hash;
  } cases[] = {
      {"", 0x7FED7FED},
      {"\xC4", 0xB82C9DCE},  // read as a signed byte it would be 0x6A4450C2
  };
  initStringHashBuffer();  // a no-op kept for start-up code; the table is built at compile time
  for (const Case& c : cases) EXPECT_EQ(hashString(c.text), c.hash) << hex(c.text);
  EXPECT_EQ(hashString(nullptr), 0x7FED7FEDu);
}

TEST(StringHash, FoldsOnlyAsciiLetters) {
  EXPECT_EQ(hashString("UI/Main/Panel.PNG"), hashString("ui/main/panel.png"));
  EXPECT_NE(hashString("ui\\main\\panel.png"), hashString("ui/main/panel.png"));
  EXPECT_NE(hashString("\xC4.png"), hashString("\xE4.png"));  // not Latin-1 folding
  // These two differ only in bit 0x20, as a letter and its other case do, so setting that bit on
  // all characters would make them equal.
  EXPECT_NE(hashString("@"), hashString("`"));
  EXPECT_NE(hashString("a"), hashString("a", 1));
}

TEST(StringHash, RefusesAHashTypeOutsideTheTable) {
  test::LogCapture logs;
  // Types run from 0 to 4, so 5 is the first one refused, with hash 0 and a log line.
  EXPECT_EQ(hashString("abc", 5), 0u);
  EXPECT_EQ(hashString(std::string_view("abc"), 1000), 0u);
  EXPECT_TRUE(logs.contains("hash type 5 is outside 0..4"));
}

}  // namespace
}  // namespace kiln
