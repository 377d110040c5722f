// The user-defaults store: values survive a new instance, any bytes round
// trip, and a store follows the writable directory.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/io/FileUtils.h"
#include "engine/io/UserDefault.h"
#include "support/TestSupport.h"

namespace kiln {
namespace {

// Checks the user-defaults store through both its getters and the file behind it. Each test gets
// its own temporary directory, which SetUp makes the writable path before the first getInstance
// call. Both singletons outlive a test, so TearDown destroys them; otherwise the next test would
// inherit keys and a path from this one. Inside a test, destroyInstance followed by getInstance
// plays the part of a restart.
class UserDefaultTest : public ::testing::Test {
 protected:
  void SetUp() override { FileUtils::getInstance()->setWritablePath(dir.path()); }
  void TearDown() override {
    UserDefault::destroyInstance();
    FileUtils::destroyInstance();
  }
  test::TempDir dir;
};

TEST_F(UserDefaultTest, ValuesPersistAcrossInstances) {
  UserDefault* d = UserDefault::getInstance();
  EXPECT_EQ(d->filePath(), dir.file(UserDefault::kFileName));
  d->setIntegerForKey("mapVersion", 12);
  d->setIntegerForKey("config_save", -3);
  // The value holds the characters that structure the file: the separator, the escape and line
  // breaks. Stored raw, the newline would end the entry early.
  d->setStringForKey("name", "a=b\\c\nd\re");
  d->setBoolForKey("flag", true);
  d->setDoubleForKey("ratio", 0.1);
  UserDefault::destroyInstance();

  d = UserDefault::getInstance();
  EXPECT_EQ(d->getIntegerForKey("mapVersion"), 12);
  EXPECT_EQ(d->getIntegerForKey("config_save"), -3);
  EXPECT_EQ(d->getStringForKey("name"), "a=b\\c\nd\re");
  EXPECT_TRUE(d->getBoolForKey("flag"));
  EXPECT_DOUBLE_EQ(d->getDoubleForKey("ratio"), 0.1);
  EXPECT_EQ(d->getIntegerForKey("missing", 7), 7);
  // Five keys were set; reading "missing" with its fallback of 7 must not add a sixth.
  EXPECT_EQ(d->size(), 5u);
  // No temporary file is left behind.
  EXPECT_FALSE(std::filesystem::exists(d->filePath() + ".tmp"));
}

TEST_F(UserDefaultTest, ClearEmptiesTheFileToo) {
  UserDefault::getInstance()->setIntegerForKey("mapVersion", 1);
  UserDefault::getInstance()->clear();
  // A new instance has to load from disk, so this catches a clear that only emptied memory.
  UserDefault::destroyInstance();
  EXPECT_FALSE(UserDefault::getInstance()->hasKey("mapVersion"));
  EXPECT_EQ(test::readFile(dir.file(UserDefault::kFileName)), "");
}

TEST_F(UserDefaultTest, EditedOrDamagedTextGivesSafeValues) {
  test::writeFile(dir.file(UserDefault::kFileName),
                  "big=99999999999999\nsmall=-99999999999999\nword=abc\n=novalue\nnoseparator\nkey\\=x=1\nflag=yes");
  UserDefault* d = UserDefault::getInstance();
  // Numbers beyond 32 bits stop at the nearest limit instead of wrapping round.
  EXPECT_EQ(d->getIntegerForKey("big"), INT32_MAX);
  EXPECT_EQ(d->getIntegerForKey("small"), INT32_MIN);
  EXPECT_EQ(d->getIntegerForKey("word", 5), 5);
  // The escaped "=" belongs to the key, so the line splits at the second one into "key=x" and "1".
  EXPECT_EQ(d->getIntegerForKey("key=x"), 1);
  EXPECT_FALSE(d->hasKey(""));
  EXPECT_FALSE(d->hasKey("noseparator"));
  EXPECT_TRUE(d->getBoolForKey("flag", true));  // neither "true" nor "false": the fallback
}

TEST_F(UserDefaultTest, FollowsTheWritableDirectory) {
  UserDefault::getInstance()->setIntegerForKey("mapVersion", 4);
  test::TempDir other;
  FileUtils::getInstance()->setWritablePath(other.path());
  // No destroyInstance comes in between: getInstance itself has to notice that the path changed.
  EXPECT_FALSE(UserDefault::getInstance()->hasKey("mapVersion"));
  FileUtils::getInstance()->setWritablePath(dir.path());
  EXPECT_EQ(UserDefault::getInstance()->getIntegerForKey("mapVersion"), 4);
}

TEST_F(UserDefaultTest, SerializeAndParseRoundTrip) {
  const std::map<std::string, std::string> values = {
      {"plain", "1"}, {"with=equals", "x=y"}, {"new\nline", "a\nb"}, {"back\\slash", "\\"}, {"empty", ""}};
  EXPECT_EQ(UserDefault::parse(UserDefault::serialize(values)), values);
}

}  // namespace
}  // namespace kiln
