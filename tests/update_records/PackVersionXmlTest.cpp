// Version.xml: reading rules, defaults, the round trip and the atomic save.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "update/PackVersionFile.h"

namespace kiln {
namespace {

// Checks how a PackVersionFile is read from XML and written back. The read cases parse a document
// into a prepared object, then flatten the result into plain comparable values for the header and
// the packs, which are matched against a table. The write tests start from one hand-built sample,
// compare its exact text, and send it through Save and Load to see what survives. The last test
// looks at the directory itself, to prove that a save leaves a whole file and no stray ones,
// whether it succeeds or fails.
struct Pack {
  int32_t version;
  int32_t cfgVersion;
  uint32_t size;
  std::string md5;
  bool operator==(const Pack&) const = default;
};

// Meant for files that came from XML: it also expects each name to be empty, so a hand-built pack
// with a name would fail here.
std::vector<Pack> packsOf(const PackVersionFile& file) {
  std::vector<Pack> out;
  for (const PackInfo& p : file.packList) {
    out.push_back({p.version, p.cfgVersion, p.size, std::string(packText(p.md5))});
    EXPECT_EQ(packText(p.name), "") << "XML packs carry no name";
  }
  return out;
}

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages, so it has to
// stay in the same namespace as the type.
void PrintTo(const Pack& p, std::ostream* os) {
  *os << "{" << p.version << "," << p.cfgVersion << "," << p.size << "," << p.md5 << "}";
}

// Header fields after a read, in one comparable value.
struct Header {
  // The cases fill these by position, and since they share one type a changed order would still
  // compile. {3, 30, 31, 2, 4, 105, 1700000000, 1, ...} means maxVersion 3, cfgVersion 30, and so
  // on to firstVersion 1.
  int32_t maxVersion, cfgVersion, mapVersion, lastCombinedVersion, level, versionCode, timestamp, firstVersion;
  std::string appVersion, install;
  bool operator==(const Header&) const = default;
};

// Must list the values in the order the struct declares them.
Header headerOf(const PackVersionFile& f) {
  return {f.maxVersion, f.cfgVersion, f.mapVersion, f.lastCombinedVersion, f.level, f.versionCode,
          f.timestamp,  f.firstVersion, f.appVersion, f.install};
}

void PrintTo(const Header& h, std::ostream* os) {
  *os << "max=" << h.maxVersion << " cfg=" << h.cfgVersion << " map=" << h.mapVersion
      << " combined=" << h.lastCombinedVersion << " level=" << h.level << " code=" << h.versionCode
      << " ts=" << h.timestamp << " first=" << h.firstVersion << " app=" << h.appVersion << " install=" << h.install;
}

const std::string kMd5A = "0123456789ABCDEF0123456789ABCDEF";
const std::string kMd5B = "FEDCBA9876543210FEDCBA9876543210";

// The header and packs are compared even when ok is false, because a failed read may already have
// changed the object.
struct ReadCase {
  const char* name;
  std::string xml;
  bool ok;
  Header header;
  std::vector<Pack> packs;
};

// Every read starts from a file whose cfgVersion and mapVersion are 7 and 9
// and whose gameSize and gameUrl are set, to show what reading keeps and clears.
TEST(PackVersionXml, ReadCases) {
  // firstVersion comes from the packs, not from an attribute in these documents: the file order 5,
  // 3, 6, 3 is sorted and gives 3, while a root with maxVersion 12 and no infoList gives 12. The 7
  // and 9 in many headers are the preset cfgVersion and mapVersion, kept when the attribute is
  // absent. A cfgVersion of "abc" also keeps 7, whereas "12abc" reads as 12. Sizes clamp to the
  // uint32_t range, so "-5" becomes 0 and "4294967296" becomes 4294967295.
  const ReadCase cases[] = {
      {"full file",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<VersionFile maxVersion=\"3\" cfgVersion=\"30\" mapVersion=\"31\" lastCombinedVersion=\"2\" level=\"4\" "
       "versionCode=\"105\" appVersion=\"1.0.5\" install=\"full\" timestamp=\"1700000000\">"
       "<infoList>"
       "<info version=\"1\" cfgVersion=\"10\" size=\"100\" md5=\"" + kMd5A + "\"/>"
       "<info version=\"2\" cfgVersion=\"20\" size=\"200\" md5=\"" + kMd5B + "\"/>"
       "<info version=\"3\" cfgVersion=\"30\" size=\"300\" md5=\"" + kMd5A + "\"/>"
       "</infoList></VersionFile>",
       true,
       {3, 30, 31, 2, 4, 105, 1700000000, 1, "1.0.5", "full"},
       {{1, 10, 100, kMd5A}, {2, 20, 200, kMd5B}, {3, 30, 300, kMd5A}}},
      {"absent attributes take their defaults",
       "<VersionFile><infoList/></VersionFile>",
       true,
       {0, 7, 9, 1, 0, 0, -1, 0, "0", ""},
       {}},
      {"no infoList fails after the root attributes are applied",
       "<VersionFile maxVersion=\"12\" timestamp=\"99\" appVersion=\"2.1\" cfgVersion=\"5\"/>",
       false,
       {12, 5, 9, 1, 0, 0, 99, 12, "2.1", ""},
       {}},
      {"the root's name is not checked",
       "<Whatever maxVersion=\"2\"><infoList><info version=\"2\" md5=\"" + kMd5B + "\"/></infoList></Whatever>",
       true,
       {2, 7, 9, 1, 0, 0, -1, 2, "0", ""},
       {{2, 0, 0, kMd5B}}},
      {"info attributes default to zero and other children are ignored",
       "<VersionFile maxVersion=\"5\"><infoList><info/><note version=\"4\"/><info version=\"5\"/></infoList>"
       "</VersionFile>",
       true,
       {5, 7, 9, 1, 0, 0, -1, 0, "0", ""},
       {{0, 0, 0, ""}, {5, 0, 0, ""}}},
      {"numbers saturate and keep atoi's leading digits",
       "<VersionFile maxVersion=\"99999999999\" level=\"-99999999999\" versionCode=\"12abc\" "
       "timestamp=\"  42\" cfgVersion=\"abc\"><infoList>"
       "<info version=\"+8\" cfgVersion=\"2147483648\" size=\"-5\"/>"
       "<info version=\"9\" size=\"4294967295\"/>"
       "<info version=\"10\" size=\"4294967296\"/>"
       "</infoList></VersionFile>",
       true,
       {INT_MAX, 7, 9, 1, INT_MIN, 12, 42, 8, "0", ""},
       {{8, INT_MAX, 0, ""}, {9, 0, 4294967295u, ""}, {10, 0, 4294967295u, ""}}},
      {"an out-of-order file is sorted (stably) for the lookups",
       "<VersionFile maxVersion=\"6\"><infoList>"
       "<info version=\"5\" md5=\"A\"/><info version=\"3\" md5=\"B\"/><info version=\"6\" md5=\"C\"/>"
       "<info version=\"3\" md5=\"D\"/></infoList></VersionFile>",
       true,
       {6, 7, 9, 1, 0, 0, -1, 3, "0", ""},
       {{3, 0, 0, "B"}, {3, 0, 0, "D"}, {5, 0, 0, "A"}, {6, 0, 0, "C"}}},
      {"a digest longer than the field is cut to 63",
       "<VersionFile><infoList><info version=\"1\" md5=\"" + std::string(80, 'F') + "\"/></infoList></VersionFile>",
       true,
       {0, 7, 9, 1, 0, 0, -1, 1, "0", ""},
       {{1, 0, 0, std::string(63, 'F')}}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    PackVersionFile file;
    // Values that differ from the defaults, so that keeping a field and resetting it give
    // different results.
    file.cfgVersion = 7;
    file.mapVersion = 9;
    file.gameSize = 1234;
    file.gameUrl = "http://old";
    EXPECT_EQ(file.LoadFromData(c.xml.data(), c.xml.size()), c.ok);
    EXPECT_EQ(headerOf(file), c.header);
    // Cleared in the failing case as well, since the root is handled before the missing infoList
    // is noticed.
    EXPECT_EQ(file.gameSize, 0);
    EXPECT_EQ(file.gameUrl, "");
    EXPECT_EQ(packsOf(file), c.packs);
    // Holds for the unsorted and the overlong input too: sorting restores the order, and cutting
    // the digest to 63 characters leaves room for the terminator.
    EXPECT_TRUE(file.validate());
  }
}

// Unlike a document without infoList, which parses and then fails halfway, these inputs have no
// usable root, so the object must stay as constructed.
TEST(PackVersionXml, UnreadableInputChangesNothing) {
  const std::string inputs[] = {"", "not xml at all <", "<VersionFile maxVersion=\"3\">", "<?xml version=\"1.0\"?>"};
  for (const std::string& xml : inputs) {
    PackVersionFile file;
    EXPECT_FALSE(file.LoadFromData(xml.data(), xml.size())) << xml;
    // The third input names maxVersion 3 before it breaks off, so attributes may be applied only
    // once the whole document has parsed.
    EXPECT_EQ(file.maxVersion, -1) << xml;  // still "nothing loaded"
    EXPECT_EQ(file.timestamp, -1);
    EXPECT_TRUE(file.packList.empty());
  }
  PackVersionFile file;
  EXPECT_FALSE(file.LoadFromData(nullptr, 0));
}

TEST(PackVersionXml, LoadReadsThroughTheFileUtilities) {
  test::TempDir dir;
  // The same object goes through two failed loads first, which must not hinder the good one.
  PackVersionFile file;
  EXPECT_FALSE(file.Load(dir.file("Version.xml")));  // missing
  test::writeFile(dir.file("Version.xml"), "");
  EXPECT_FALSE(file.Load(dir.file("Version.xml")));  // empty
  test::writeFile(dir.file("Version.xml"),
                  "<VersionFile maxVersion=\"1\"><infoList><info version=\"1\"/></infoList></VersionFile>");
  EXPECT_TRUE(file.Load(dir.file("Version.xml")));
  EXPECT_EQ(file.maxVersion, 1);
  ASSERT_EQ(file.packList.size(), 1u);
}

// firstVersion is left at its default, and the sizes and the second pack's name are set although
// the XML does not carry them. The tests below rely on those differences.
PackVersionFile sampleFile() {
  PackVersionFile file;
  file.maxVersion = 2;
  file.cfgVersion = 21;
  file.mapVersion = 22;
  file.lastCombinedVersion = 1;
  file.level = 3;
  file.versionCode = 104;
  file.appVersion = "1.0.4";
  // Holds an ampersand and a quote, which must be escaped inside an attribute.
  file.install = "a&b\"c";
  file.timestamp = 1650000000;
  PackInfo p{};
  p.version = 1;
  p.cfgVersion = 11;
  p.size = 555;
  setPackText(p.md5, kMd5A);
  file.packList.push_back(p);
  // Reuses the first pack's struct, so any field not set again carries over.
  p.version = 2;
  p.cfgVersion = 21;
  p.size = 666;
  setPackText(p.md5, kMd5B);
  setPackText(p.name, "only-in-json");
  file.packList.push_back(p);
  return file;
}

// Compares the full text, so attribute order, four-space indentation and the final newline are
// part of the format. Neither size nor name may appear.
TEST(PackVersionXml, WrittenDocumentHasTheFormatsOrderAndIndentation) {
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<VersionFile maxVersion=\"2\" cfgVersion=\"21\" mapVersion=\"22\" lastCombinedVersion=\"1\" level=\"3\" "
      "versionCode=\"104\" appVersion=\"1.0.4\" install=\"a&amp;b&quot;c\" timestamp=\"1650000000\">\n"
      "    <infoList>\n"
      "        <info version=\"1\" cfgVersion=\"11\" md5=\"" + kMd5A + "\"/>\n"
      "        <info version=\"2\" cfgVersion=\"21\" md5=\"" + kMd5B + "\"/>\n"
      "    </infoList>\n"
      "</VersionFile>\n";
  EXPECT_EQ(sampleFile().toXml(), expected);
}

TEST(PackVersionXml, RoundTripDropsSizesAndKeepsEverythingElse) {
  test::TempDir dir;
  const std::string path = dir.file("Version.xml");
  PackVersionFile original = sampleFile();
  ASSERT_TRUE(original.Save(path));
  EXPECT_EQ(test::readFile(path).find("size="), std::string::npos);

  PackVersionFile reread;
  ASSERT_TRUE(reread.Load(path));
  EXPECT_EQ(headerOf(reread).maxVersion, 2);
  Header want = headerOf(original);
  // Reading sets this from the first pack, whose version is 1; the sample never set it.
  want.firstVersion = 1;
  EXPECT_EQ(headerOf(reread), want);
  // The sizes 555 and 666 come back as 0, the default for an absent attribute.
  EXPECT_EQ(packsOf(reread), (std::vector<Pack>{{1, 11, 0, kMd5A}, {2, 21, 0, kMd5B}}));

  // A second round trip is byte-identical.
  const std::string first = test::readFile(path);
  // Whatever the format drops is already gone after the first trip, so the bytes must now be
  // stable. Escaping twice, or failing to unescape on reading, would change the install attribute
  // here.
  ASSERT_TRUE(reread.Save(path));
  EXPECT_EQ(test::readFile(path), first);
}

// Names beginning with a dot are included, apart from the two directory links, so hidden
// temporaries would be seen too. A directory that cannot be opened gives an empty list.
std::vector<std::string> entriesOf(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  // readdir promises no order, so sorting makes the result comparable.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PackVersionXml, SaveReplacesWholeFilesAndLeavesNoTemporaries) {
  test::TempDir dir;
  const std::string path = dir.file("Version.xml");
  // If the old file were overwritten in place without being cut short, a tail of x characters
  // would remain.
  test::writeFile(path, std::string(100000, 'x'));  // longer than the new file
  PackVersionFile file = sampleFile();
  ASSERT_TRUE(file.Save(path));
  EXPECT_EQ(test::readFile(path), file.toXml());
  EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"Version.xml"});

  // A target that cannot be replaced (a directory) fails and cleans up.
  const std::string blocked = dir.file("blocked");
  // The file inside makes the directory non-empty, so it cannot simply be replaced, and its
  // content shows whether the failed save touched it.
  test::writeFile(blocked + "/keep", "k");
  EXPECT_FALSE(file.Save(blocked));
  EXPECT_EQ(test::readFile(blocked + "/keep"), "k");
  // Byte order puts the capital V before the small b.
  EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"Version.xml", "blocked"}));
  // No directory: nothing to write into.
  EXPECT_FALSE(file.Save(dir.file("missing/Version.xml")));
  // An empty path must be reported as a failure as well.
  EXPECT_FALSE(file.Save(""));
}

}  // namespace
}  // namespace kiln
