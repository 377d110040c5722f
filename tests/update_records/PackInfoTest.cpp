// The fixed-size pack and job records: kind numbers, text fields, extra data.
#include <gtest/gtest.h>

#include <string>

#include "update/PackInfo.h"

namespace kiln {
namespace {

// Scripts receive these numbers as the pack type of every event.
static_assert(PackKindDiff == 0 && PackKindLevel == 2 && PackKindConfig == 4 && PackKindExtra == 5 &&
              PackKindMap == 6 && PackKindRoleLevel == 7);

TEST(PackInfo, TextFieldsCutAt63AndStayTerminated) {
  struct Case {
    std::string input;
    std::string stored;
    bool whole;
  } cases[] = {
      {"", "", true},
      {"abc", "abc", true},
      {std::string(63, 'x'), std::string(63, 'x'), true},
      {std::string(64, 'y'), std::string(63, 'y'), false},
      {std::string(300, 'z'), std::string(63, 'z'), false},
      {std::string("ab\0cd", 5), "ab", true},  // a C text ends at its NUL
  };
  for (const auto& c : cases) {
    PackInfo info{};
    std::memset(info.name, 'q', sizeof info.name);  // leftovers must not survive
    EXPECT_EQ(setPackText(info.name, c.input), c.whole) << c.input.size();
    EXPECT_EQ(packText(info.name), c.stored);
    EXPECT_TRUE(packTextsTerminated(info));
    for (size_t i = c.stored.size(); i < sizeof info.name; ++i) ASSERT_EQ(info.name[i], 0);
  }
  PackInfo unterminated{};
  std::memset(unterminated.md5, 'A', sizeof unterminated.md5);
  EXPECT_FALSE(packTextsTerminated(unterminated));
  EXPECT_EQ(packText(unterminated.md5).size(), 64u);  // bounded even so
}

TEST(PackInfo, JobExtraData) {
  PackInfo pack{};
  pack.version = 9;
  setPackText(pack.name, "lvl");
  DiffPackInfo level = makeDiffPack(PackKindLevel, pack);
  EXPECT_EQ(level.kind, PackKindLevel);
  EXPECT_EQ(level.info.version, 9);
  for (uint8_t b : level.extra) ASSERT_EQ(b, 0);
  level.setExtraInt(-77);
  EXPECT_EQ(level.extraInt(), -77);
  DiffPackInfo copy = level;  // jobs travel by value
  EXPECT_EQ(copy.extraInt(), -77);
  EXPECT_EQ(packText(copy.info.name), "lvl");

  DiffPackInfo config = makeDiffPack(PackKindConfig, pack);
  EXPECT_TRUE(config.setConfigExtra("second", "http://cdn/cfg.data"));
  EXPECT_EQ(config.configSecond(), "second");
  EXPECT_EQ(config.configUrl(), "http://cdn/cfg.data");
  // A URL of 255 bytes fits; one of 256 is refused and leaves the job as it was.
  std::string url255(255, 'u');
  EXPECT_TRUE(config.setConfigExtra(std::string(400, 's'), url255));
  EXPECT_EQ(config.configUrl(), url255);
  EXPECT_EQ(config.configSecond(), std::string(255, 's'));
  EXPECT_FALSE(config.setConfigExtra("other", std::string(256, 'v')));
  EXPECT_EQ(config.configUrl(), url255);
  EXPECT_EQ(config.configSecond(), std::string(255, 's'));
}

}  // namespace
}  // namespace kiln
