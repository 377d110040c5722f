// The remote JSON pack list: reading rules, resets, order, and hostile input.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "update/PackVersionFile.h"

namespace kiln {
namespace {

// Checks how a JSON pack list is read into a PackVersionFile, both by LoadFromJsonData, which adds
// to the list in place, and by ReplaceFromJsonData, which swaps the content whole or not at all.
// Pack and Header are comparable copies of a record and of the file's other fields: toInfo turns a
// Pack into a record, while packsOf and headerOf read a file back. usedFile supplies a file full
// of old values, so that a reset field can be told from an untouched one. Most rules sit in the
// case table; the later tests cover bad numbers, duplicates, depth and size limits.
struct Pack {
  Pack(int32_t version = 0, std::string md5 = "", std::string name = "", uint32_t size = 0, int32_t skip = 0,
       int32_t cfgVersion = 0, int32_t mapVersion = 0)
      : version(version), md5(std::move(md5)), name(std::move(name)), size(size), skip(skip),
        cfgVersion(cfgVersion), mapVersion(mapVersion) {}
  int32_t version;
  std::string md5;
  std::string name;
  uint32_t size;
  int32_t skip;
  int32_t cfgVersion;
  int32_t mapVersion;
  // Compares every member, so a field added to the struct takes part without further work.
  bool operator==(const Pack&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Pack.
// Without it a failed comparison would not name the fields.
void PrintTo(const Pack& p, std::ostream* os) {
  *os << "{v=" << p.version << " md5=" << p.md5 << " name=" << p.name << " size=" << p.size << " skip=" << p.skip
      << " cfg=" << p.cfgVersion << " map=" << p.mapVersion << "}";
}

PackInfo toInfo(const Pack& p) {
  // Starts zeroed so that no byte of the record is left undefined. setPackText cuts at 63 bytes
  // and its result is ignored here, so a longer text in a case would be stored short without
  // notice.
  PackInfo info{};
  info.version = p.version;
  setPackText(info.md5, p.md5);
  setPackText(info.name, p.name);
  info.size = p.size;
  info.skip = p.skip;
  info.cfgVersion = p.cfgVersion;
  info.mapVersion = p.mapVersion;
  return info;
}

// Keeps the order of the list and its duplicates, so comparing the result also checks the sorting.
// The texts are copied and stay valid when the file changes later.
std::vector<Pack> packsOf(const PackVersionFile& file) {
  std::vector<Pack> out;
  for (const PackInfo& p : file.packList) {
    out.push_back({p.version, std::string(packText(p.md5)), std::string(packText(p.name)), p.size, p.skip,
                   p.cfgVersion, p.mapVersion});
  }
  return out;
}

// The header after a read. A default Header is what a file in use (see
// usedFile) holds after the resets: cfgVersion, mapVersion, localFlag,
// timestamp and firstVersion are not reset.
struct Header {
  int32_t maxVersion = 0;
  int32_t cfgVersion = 51;
  int32_t mapVersion = 52;
  int32_t versionCode = 0;
  int32_t gameSize = 0;
  std::string gameCode;
  std::string gameUrl;
  int32_t localFlag = 57;
  // This field is reset to the text "0", not to an empty one.
  std::string appVersion = "0";
  int32_t level = 0;
  int32_t lastCombinedVersion = 0;
  std::string install;
  int32_t timestamp = 58;
  int32_t firstVersion = 59;

  // Taken from the last pack of the list.
  Header& fromList(int32_t max, int32_t cfg, int32_t map) {
    maxVersion = max;
    cfgVersion = cfg;
    mapVersion = map;
    return *this;
  }
  Header& game(int32_t code, int32_t size, std::string gcode, std::string url) {
    // Sets all four game fields together, so a case has to pass 0 or an empty text for each one
    // its JSON does not give.
    versionCode = code;
    gameSize = size;
    gameCode = std::move(gcode);
    gameUrl = std::move(url);
    return *this;
  }
  Header& local(int32_t flag) {
    localFlag = flag;
    return *this;
  }
  bool operator==(const Header&) const = default;
};

void PrintTo(const Header& h, std::ostream* os) {
  *os << "max=" << h.maxVersion << " cfg=" << h.cfgVersion << " map=" << h.mapVersion << " code=" << h.versionCode
      << " gameSize=" << h.gameSize << " gameCode=" << h.gameCode << " gameUrl=" << h.gameUrl
      << " local=" << h.localFlag << " app=" << h.appVersion << " level=" << h.level
      << " combined=" << h.lastCombinedVersion << " install=" << h.install << " ts=" << h.timestamp
      << " first=" << h.firstVersion;
}

Header headerOf(const PackVersionFile& f) {
  Header h;
  // Every member of Header is overwritten here. A member added to Header but not copied would
  // compare its default with the same default and pass without testing anything.
  h.fromList(f.maxVersion, f.cfgVersion, f.mapVersion).game(f.versionCode, f.gameSize, f.gameCode, f.gameUrl);
  h.local(f.localFlag);
  h.appVersion = f.appVersion;
  h.level = f.level;
  h.lastCombinedVersion = f.lastCombinedVersion;
  h.install = f.install;
  h.timestamp = f.timestamp;
  h.firstVersion = f.firstVersion;
  return h;
}

PackVersionFile usedFile(const std::vector<Pack>& packs) {
  PackVersionFile f;
  // The planted numbers all differ, so a value that lands in the wrong field shows up. 51, 52, 57,
  // 58 and 59 must stay equal to the defaults in Header, which stand for the fields a read does
  // not reset.
  f.maxVersion = 50;
  f.cfgVersion = 51;
  f.mapVersion = 52;
  f.versionCode = 53;
  f.gameSize = 54;
  f.gameCode = "old";
  f.gameUrl = "http://old";
  f.level = 55;
  f.lastCombinedVersion = 56;
  f.appVersion = "5.5";
  f.install = "old";
  f.localFlag = 57;
  f.timestamp = 58;
  f.firstVersion = 59;
  for (const Pack& p : packs) f.packList.push_back(toInfo(p));
  return f;
}

// At 32 characters the digests fit the 63-byte text field and come back uncut.
const std::string kMd5A = "0123456789ABCDEF0123456789ABCDEF";
const std::string kMd5B = "FEDCBA9876543210FEDCBA9876543210";

// The file starts with the packs in before, reads json, must return ok, and must then hold exactly
// packs and header. An empty header means the resets were done and nothing else was set, which is
// also what a failed in-place read leaves behind.
struct JsonCase {
  const char* name;
  std::vector<Pack> before;
  std::string json;
  bool ok;
  std::vector<Pack> packs;
  Header header;
};

TEST(PackVersionJson, ReadCases) {
  // Two rules explain most headers. If the list ends up non-empty, its last pack supplies the
  // maximum, config and map versions; if it is empty, the maximum is 0 and the other two keep 51
  // and 52. For the numbers case, "+3" gives 3, " 12abc" gives 12 and "2147483647" is INT_MAX, so
  // sorting puts the first entry last; its skip of "-99999999999" is held at INT_MIN.
  const JsonCase cases[] = {
      {"full list, sorted, header from the last pack",
       {},
       R"({"gameVersion": {"version": "120", "size": "99999", "code": "GC", "url": "http://g/full.apk"},
           "resVersion": [
             {"version": "3", "code": ")" + kMd5B + R"(", "url": "p3", "size": "300", "skip": "1",
              "cfgVersion": "30", "mapVersion": "31"},
             {"version": "1", "code": ")" + kMd5A + R"(", "url": "p1", "size": "100", "cfgVersion": "10"},
             {"version": "2", "url": "p2", "mapVersion": "21"}],
           "local": 1})",
       true,
       {{1, kMd5A, "p1", 100, 0, 10, 0}, {2, "", "p2", 0, 0, 0, 21}, {3, kMd5B, "p3", 300, 1, 30, 31}},
       Header().fromList(3, 30, 31).game(120, 99999, "GC", "http://g/full.apk").local(1)},
      {"a text that does not parse keeps the list; the resets are done",
       {{1, kMd5A}},
       R"({"resVersion": [{"version": "2"})",
       false,
       {{1, kMd5A}},
       {}},
      {"equal versions keep their input order",
       {},
       R"({"resVersion": [{"version": "2", "code": "X"}, {"version": "1", "code": "Y"},
                          {"version": "2", "code": "Z"}]})",
       true,
       {{1, "Y"}, {2, "X"}, {2, "Z"}},
       Header().fromList(2, 0, 0)},
      {"a numeric version is no positive integer: the list is refused",
       {},
       R"({"resVersion": [{"version": 5, "code": "N", "size": 100}]})",
       false,
       {},
       {}},
      {"game members count only as strings",
       {},
       R"({"gameVersion": {"version": 120, "size": "7", "code": 5, "url": null}})",
       true,
       {},
       Header().game(0, 7, "", "")},
      {"local without resVersion is ignored", {}, R"({"local": 1})", true, {}, {}},
      {"local with a null resVersion is ignored", {}, R"({"resVersion": null, "local": 1})", true, {}, {}},
      {"local with a resVersion that is not an array is read",
       {},
       R"({"resVersion": {"version": "3"}, "local": 1})",
       true,
       {},
       Header().local(1)},
      {"local must be an integer", {}, R"({"resVersion": [], "local": "1"})", true, {}, {}},
      {"local that is not whole is ignored", {}, R"({"resVersion": [], "local": 1.5})", true, {}, {}},
      {"a huge local saturates", {}, R"({"resVersion": [], "local": 99999999999})", true, {}, Header().local(INT_MAX)},
      {"numbers keep the leading digits; other fields saturate",
       {},
       R"({"resVersion": [{"version": "2147483647", "size": "0", "skip": "-99999999999"},
                          {"version": " 12abc", "size": "4294967295"},
                          {"version": "+3", "size": "x", "cfgVersion": "+4"}]})",
       true,
       {{3, "", "", 0, 0, 4}, {12, "", "", 4294967295u}, {INT_MAX, "", "", 0, INT_MIN}},
       Header().fromList(INT_MAX, 0, 0)},
      {"long texts are cut to 63 and a NUL ends them",
       {},
       R"({"resVersion": [{"version": "1", "url": ")" + std::string(80, 'u') + R"(", "code": "AB\u0000CD"}],
           "gameVersion": {"code": "G\u0000H"}})",
       true,
       {{1, "AB", std::string(63, 'u')}},
       Header().fromList(1, 0, 0).game(0, 0, "G", "")},
      {"entries that are not objects are skipped",
       {},
       R"({"resVersion": [1, "x", null, [], {"version": "4"}]})",
       true,
       {{4}},
       Header().fromList(4, 0, 0)},
      {"new entries follow those already in the list",
       {{1, "OLD"}},
       R"({"resVersion": [{"version": "1", "code": "NEW"}]})",
       true,
       {{1, "OLD"}, {1, "NEW"}},
       Header().fromList(1, 0, 0)},
      {"an empty object takes the header from the list it keeps",
       {{6, "K", "", 0, 0, 60, 61}},
       "{}",
       true,
       {{6, "K", "", 0, 0, 60, 61}},
       Header().fromList(6, 60, 61)},
      {"a root that is not an object is no list", {{1, "A"}}, "[1, 2]", false, {{1, "A"}}, {}},
      {"a string root is no list", {}, R"("resVersion")", false, {}, {}},
      {"trailing text does not parse", {}, "{} {}", false, {}, {}},
      {"an HTML error page does not parse", {}, "<html><body>404 Not Found</body></html>", false, {}, {}},
  };
  for (const JsonCase& c : cases) {
    SCOPED_TRACE(c.name);
    PackVersionFile file = usedFile(c.before);
    EXPECT_EQ(file.LoadFromJsonData(c.json.c_str()), c.ok);
    EXPECT_EQ(packsOf(file), c.packs);
    EXPECT_EQ(headerOf(file), c.header);
    // Holds after failed reads too: a refused text must not leave the file in a broken state.
    EXPECT_TRUE(file.validate());

    // The replacing form gives a fresh file's result, or leaves the file alone.
    PackVersionFile replaced = usedFile(c.before);
    EXPECT_EQ(replaced.ReplaceFromJsonData(c.json.data(), c.json.size()), c.ok);
    // Starts without the planted values, so on success the 51, 52, 57, 58 and 59 of the used file
    // must not show through the replacement.
    PackVersionFile fresh;
    fresh.LoadFromJsonData(c.json.c_str());
    // One arm is a named object and the other a temporary, so the expression yields a temporary
    // copy. Binding it to the const reference keeps it alive until the end of the loop body.
    const PackVersionFile& want = c.ok ? fresh : usedFile(c.before);
    EXPECT_EQ(packsOf(replaced), packsOf(want));
    EXPECT_EQ(headerOf(replaced), headerOf(want));
  }
}

// A pack whose version or size cannot be used fails the whole list, with a
// line saying which, instead of saturating or never being fetched.
TEST(PackVersionJson, UnusableVersionsAndSizesFailTheList) {
  // The limits are tested one step past the edge: 2147483648 is one more than a signed 32-bit
  // version holds, and 4294967296 one more than an unsigned 32-bit size. The values just below
  // both are accepted in ReadCases.
  const struct {
    const char* entry;
    const char* why;
  } cases[] = {
      {R"({"version": "0"})", "version is not a positive integer"},
      {R"({"version": "-4"})", "version is not a positive integer"},
      {R"({"version": ""})", "version is not a positive integer"},
      {R"({"version": "abc"})", "version is not a positive integer"},
      {R"({"version": "2147483648"})", "version is not a positive integer"},
      {R"({"version": "99999999999999999999"})", "version is not a positive integer"},
      {R"({"code": "X"})", "version is not a positive integer"},
      {R"({"version": 7})", "version is not a positive integer"},
      {R"({"version": "7", "size": "-1"})", "size is negative"},
      {R"({"version": "7", "size": "4294967296"})", "size does not fit 32 bits"},
      {R"({"version": "7", "size": "99999999999999999999"})", "size does not fit 32 bits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    // A good pack goes first, so the bad one has index 1 and the test can see that the good one is
    // not kept either.
    const std::string json = std::string(R"({"resVersion": [{"version": "1"}, )") + c.entry + "]}";
    // Has to exist before the read, or the line with the reason would be missed.
    test::LogCapture log;
    PackVersionFile file = usedFile({{1, kMd5A}});
    EXPECT_FALSE(file.ReplaceFromJsonData(json.data(), json.size()));
    EXPECT_EQ(packsOf(file), (std::vector<Pack>{{1, kMd5A}}));
    // The space after the index keeps "remote pack 10" from matching.
    EXPECT_TRUE(log.contains(std::string("remote pack 1 ")) && log.contains(c.why)) << log.lines().size();
  }
}

TEST(PackVersionJson, GetPackFindsTheFirstOfEqualVersions) {
  PackVersionFile file;
  ASSERT_TRUE(file.LoadFromJsonData(
      R"({"resVersion": [{"version": "2", "code": "X"}, {"version": "3"}, {"version": "2", "code": "Z"}]})"));
  PackInfo out{};
  // After sorting, the list is 2 with X, 2 with Z, then 3. Equal versions keep their input order,
  // so X is found first, and the latest pack is the last one.
  ASSERT_TRUE(file.GetPack(2, out));
  EXPECT_EQ(packText(out.md5), "X");
  // Versions 1 and 4 lie just below and just above the list, so both ends of the search are tried.
  EXPECT_FALSE(file.GetPack(1, out));
  EXPECT_FALSE(file.GetPack(4, out));
  ASSERT_TRUE(file.GetLatestPack(out));
  EXPECT_EQ(out.version, 3);
}

TEST(PackVersionJson, RefreshingTheRemoteListDropsStaleEntries) {
  // The literal append keeps a re-published pack's old digest in front, where
  // GetPack finds it; replacing the file gives the new one.
  const std::string first = R"({"resVersion": [{"version": "1", "code": ")" + kMd5A + R"("}]})";
  const std::string second = R"({"resVersion": [{"version": "1", "code": ")" + kMd5B + R"("}]})";
  PackVersionFile appended;
  ASSERT_TRUE(appended.LoadFromJsonData(first.c_str()));
  ASSERT_TRUE(appended.LoadFromJsonData(second.c_str()));
  PackInfo out{};
  ASSERT_TRUE(appended.GetPack(1, out));
  EXPECT_EQ(packText(out.md5), kMd5A);

  PackVersionFile remote;
  ASSERT_TRUE(remote.ReplaceFromJsonData(first.data(), first.size()));
  ASSERT_TRUE(remote.ReplaceFromJsonData(second.data(), second.size()));
  // One entry and not two: the second read replaced the first instead of being added to it.
  ASSERT_EQ(remote.packList.size(), 1u);
  ASSERT_TRUE(remote.GetPack(1, out));
  EXPECT_EQ(packText(out.md5), kMd5B);
  // A failed refresh keeps the last good list and header whole.
  const std::string broken = "{\"resVersion\": [";
  EXPECT_FALSE(remote.ReplaceFromJsonData(broken.data(), broken.size()));
  ASSERT_EQ(remote.packList.size(), 1u);
  // An in-place read would have reset this to 0 before failing; the replacing form leaves it at 1.
  EXPECT_EQ(remote.maxVersion, 1);
}

TEST(PackVersionJson, LogsTheListLength) {
  test::LogCapture logs;
  PackVersionFile file;
  ASSERT_TRUE(file.LoadFromJsonData(R"({"resVersion": [{"version": "1"}, {"version": "2"}, {"version": "3"}]})"));
  // The file started empty, so the logged length equals the three entries read.
  EXPECT_TRUE(logs.contains("size: 3"));
}

TEST(PackVersionJson, DeepNestingCostsNoStack) {
  // Far deeper than a recursive parser survives on an 8 MiB stack.
  const size_t depth = 1000000;
  // Valid JSON: a million arrays open and close inside a member the reader has no use for, so the
  // text must be accepted and not merely survived.
  std::string nested = "{\"resVersion\": [], \"x\": " + std::string(depth, '[') + std::string(depth, ']') + "}";
  PackVersionFile file;
  EXPECT_TRUE(file.LoadFromJsonData(nested.data(), nested.size()));
  // The same depth but never closed, so the parser reaches the end of the text with a million
  // levels open and must report failure.
  std::string open = "{\"x\": " + std::string(depth, '[');
  EXPECT_FALSE(file.LoadFromJsonData(open.data(), open.size()));
  std::string objects;
  // Objects nest through a key, which is a different path from arrays. 1000000 / 8 gives 125000
  // levels of five bytes each.
  for (size_t i = 0; i < depth / 8; ++i) objects += "{\"a\":";
  EXPECT_FALSE(file.LoadFromJsonData(objects.data(), objects.size()));
}

TEST(PackVersionJson, SizeAndEntryCaps) {
  PackVersionFile file = usedFile({{1, "A"}});
  const std::string small = R"({"resVersion": [{"version": "2"}]})";
  // The third argument is the largest size allowed and is itself still accepted: one byte less
  // than the text fails, the exact length passes.
  EXPECT_FALSE(file.LoadFromJsonData(small.data(), small.size(), small.size() - 1));
  EXPECT_TRUE(file.LoadFromJsonData(small.data(), small.size(), small.size()));
  // The planted pack plus the one from the accepted read; the refused read added nothing.
  EXPECT_EQ(file.packList.size(), 2u);

  // The NUL-terminated entry point applies the default cap.
  std::string big(PackVersionFile::kDefaultMaxJsonBytes - 1, ' ');
  big += "{}";
  PackVersionFile capped = usedFile({{1, "A"}});
  EXPECT_FALSE(capped.LoadFromJsonData(big.c_str()));
  big.erase(0, 1);
  EXPECT_TRUE(capped.LoadFromJsonData(big.c_str()));

  // Each "{}" would become a 148-byte record; a list of too many fails whole.
  std::string many = "{\"resVersion\": [{}";
  // The array is opened with one entry and the loop adds 65536, so it holds 65537.
  for (int i = 0; i < 65536; ++i) many += ",{}";
  many += "]}";
  PackVersionFile flooded = usedFile({{1, "A"}});
  EXPECT_FALSE(flooded.LoadFromJsonData(many.data(), many.size()));
  EXPECT_EQ(packsOf(flooded), (std::vector<Pack>{{1, "A"}}));
  EXPECT_EQ(flooded.versionCode, 0);  // resets only, no field from the rejected list
}

TEST(PackVersionJson, NullTextFails) {
  PackVersionFile file = usedFile({{1, "A"}});
  // A null pointer is refused by the NUL-terminated form, the sized form and the replacing form,
  // also with a size of 0, and the list keeps its pack.
  EXPECT_FALSE(file.LoadFromJsonData(nullptr));
  EXPECT_FALSE(file.LoadFromJsonData(nullptr, 0));
  EXPECT_FALSE(file.ReplaceFromJsonData(nullptr, 0));
  EXPECT_EQ(file.packList.size(), 1u);
}

}  // namespace
}  // namespace kiln
