// Which names and digests a pack job may carry.
#include <gtest/gtest.h>

#include <string>

#include "update/PackNames.h"

namespace kiln {
namespace {

// 32 hexadecimal digits, a well-formed digest, so a row that uses it and is refused is refused for
// its name.
const std::string kDigest(32, 'a');

// Builds a job with only kind, name and digest set. The digest defaults to a usable one so that a
// test can vary one thing at a time.
DiffPackInfo job(uint32_t kind, const std::string& name, const std::string& md5 = kDigest) {
  DiffPackInfo j{};
  j.kind = kind;
  setPackText(j.info.name, name);
  setPackText(j.info.md5, md5);
  return j;
}

// For the diff and level kinds a name must be a single path component, so any slash or backslash
// is refused. Map names may have segments, but not empty ones, "..", a leading slash, or the
// characters "?", "#" and "%", which have a meaning of their own in a URL.
TEST(PackNames, Table) {
  struct Case {
    uint32_t kind;
    std::string name;
    std::string md5;
    bool usable;
  };
  const std::string long63(63, 'x');
  const Case cases[] = {
      {PackKindDiff, "p001", kDigest, true},
      {PackKindDiff, "v1.2_release-3", kDigest, true},
      {PackKindDiff, long63, kDigest, true},
      {PackKindDiff, "", kDigest, false},
      {PackKindDiff, ".", kDigest, false},
      {PackKindDiff, "..", kDigest, false},
      {PackKindDiff, "../game", kDigest, false},
      {PackKindDiff, "a/b", kDigest, false},
      {PackKindDiff, "a\\b", kDigest, false},
      {PackKindDiff, "a b", kDigest, false},
      {PackKindDiff, "a?x", kDigest, false},
      {PackKindDiff, std::string("a\x01", 2), kDigest, false},
      {PackKindLevel, "lv10", kDigest, true},
      {PackKindRoleLevel, "../../x", kDigest, false},
      // Digests: exactly 32 hexadecimal digits, either case.
      {PackKindDiff, "p1", std::string(32, 'F'), true},
      {PackKindDiff, "p1", "", false},
      {PackKindDiff, "p1", std::string(31, 'a'), false},
      {PackKindDiff, "p1", std::string(33, 'a'), false},
      {PackKindDiff, "p1", std::string(31, 'a') + "g", false},
      // Map packs: the name is only a URL path, so segments are allowed.
      {PackKindMap, "1001.data", kDigest, true},
      {PackKindMap, "maps/1001.data", kDigest, true},
      {PackKindMap, "maps/../x", kDigest, false},
      {PackKindMap, "/abs", kDigest, false},
      {PackKindMap, "a//b", kDigest, false},
      {PackKindMap, "a/b?c", kDigest, false},
      {PackKindMap, "a/b#c", kDigest, false},
      {PackKindMap, "a%2e%2e/b", kDigest, false},
  };
  for (const Case& c : cases) {
    // One of the names holds a control byte, so the trace goes through printablePackText instead
    // of printing the raw name.
    SCOPED_TRACE(printablePackText(c.name) + " / " + c.md5);
    // Declared inside the loop so that the reason given for one row cannot appear in the message
    // of the next.
    std::string why;
    EXPECT_EQ(isUsablePackJob(job(c.kind, c.name, c.md5), &why), c.usable) << why;
  }
}

// Name and digest stay usable throughout, so the URL alone decides. Absolute http and https
// addresses and plain relative paths pass; another scheme, a space, "..", a leading slash or an
// empty URL do not.
TEST(PackNames, ConfigurationUrls) {
  struct Case {
    std::string url;
    bool usable;
  };
  const Case cases[] = {
      {"http://cdn.example/cfg/a.data", true},
      {"https://cdn.example/cfg/a.data", true},
      {"cfg/a.data", true},
      {"ftp://cdn.example/a", false},
      {"http://cdn.example/a b", false},
      {"../cfg", false},
      {"", false},
      {"/etc/passwd", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    DiffPackInfo j = job(PackKindConfig, "cfg1");
    // Storing must succeed even for the URLs to be refused; otherwise the refusal below could come
    // from a job without its URL. As a fatal check it ends the whole test, not just the row.
    ASSERT_TRUE(j.setConfigExtra("second", c.url));
    EXPECT_EQ(isUsablePackJob(j), c.usable);
  }
}

TEST(PackNames, UnterminatedTextIsRefused) {
  DiffPackInfo j = job(PackKindDiff, "p1");
  // Fills the whole array and leaves no terminator. The letter itself is allowed in names, so the
  // refusal cannot be blamed on a bad character.
  std::memset(j.info.name, 'a', sizeof j.info.name);
  EXPECT_FALSE(isUsablePackJob(j));
}

}  // namespace
}  // namespace kiln
