// Round trips through the package operations, the name hash, placement and
// the behaviours callers rely on.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <map>

#include "PackageTestUtil.h"
#include "resource/Package.h"
#include "support/TestSupport.h"

namespace kiln::test {
namespace {

using zp::FILE_COMPRESS;
using zp::FILE_DELETE;

// Exercises zp packages by writing real files into a temporary directory and reading them back.
// Two plain tests pin down the name hash; the others share the PackageTest fixture, whose addTable
// stores the entries of fileTable and whose expectTable reads them back under both spellings. A
// typical test creates a package, changes it, commits by flushing or by letting the PackagePtr
// close it, then reopens the file to see what reached the disk. An empty string from validate()
// means the package found no inconsistency in itself.
struct NameHashCase {
  const char* a;
  const char* b;
  bool same;
};

// The unequal pairs catch a fold that only flips bit 0x20 without a range check: '@' (0x40) and
// '`' (0x60), '[' (0x5B) and '{' (0x7B), and 0xC4 and 0xE4 are each 32 apart, just like 'A' and
// 'a'.
TEST(PackageNameHash, FoldsCaseAndSlashesOnly) {
  const NameHashCase cases[] = {
      {"Data\\UI\\Main.XML", "data/ui/main.xml", true},
      {"ABCXYZ", "abcxyz", true},
      {"a\\b", "a/b", true},
      {"a_b", "a/b", false},
      {"@[`{", "@[`{", true},
      {"@", "`", false},  // neighbours of A and Z are not folded
      {"[", "{", false},
      {"\xC4", "\xE4", false},  // bytes above 127 are not folded
      {"file1", "file2", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(zp::stringHash(c.a) == zp::stringHash(c.b), c.same) << c.a << " vs " << c.b;
}

TEST(PackageNameHash, MatchesTheRule) {
  // h = h * 131 + signed byte, modulo 2^64.
  EXPECT_EQ(zp::stringHash(""), 0u);
  EXPECT_EQ(zp::stringHash("a"), 97u);
  // The first step gives 97, the second 97 * 131 + 98 = 12805.
  EXPECT_EQ(zp::stringHash("ab"), 97u * 131 + 98);
  // Bytes count as signed, so 0xFF adds -1 and the result is 2^64 - 1; an unsigned reading would
  // give 255.
  EXPECT_EQ(zp::stringHash("\xFF"), static_cast<uint64_t>(-1));
  // 0x80 adds -128, giving 12707 - 128 = 12579.
  EXPECT_EQ(zp::stringHash("a\x80"), 97u * 131 - 128);
  uint64_t h = 0;
  // The sum passes 2^64 at the tenth character, so forty characters depend on unsigned wraparound
  // at every later step.
  for (char c : std::string(40, 'z')) h = h * 131 + static_cast<uint64_t>(c);  // wraps
  // The input is upper case while the loop above used 'z', so this also shows that folding goes to
  // lower case before the multiplication.
  EXPECT_EQ(zp::stringHash(std::string(40, 'Z')), h);
}

// One file of the shared table. expectCompressed tells whether FILE_COMPRESS should remain set on
// the entry after it was asked for, not whether it was asked for.
struct FileCase {
  std::string name;    // as added
  std::string lookup;  // another spelling that must find it
  std::string bytes;
  bool expectCompressed;
};

// Builds the table afresh on each call. The contents come from seeded generators, so a later call
// yields the same bytes and can serve as the reference for what an earlier call stored. The empty,
// one-byte and random entries must stay raw even though compression is requested for them.
std::vector<FileCase> fileTable() {
  return {
      {"scripts/main.lua", "SCRIPTS\\MAIN.LUA", compressibleBytes(20000, 1), true},
      {"art/Hero.png", "art/hero.png", incompressibleBytes(30000, 2), false},
      {"empty.txt", "Empty.TXT", "", false},
      {"Data\\Config.XML", "data/config.xml", compressibleBytes(700, 3), true},
      {"a/b/c/one.bin", "A/B/C/ONE.BIN", "x", false},
      {"ui/Layout.xml", "UI\\layout.xml", compressibleBytes(4096, 4), true},
      {"ui/Layout2.xml", "ui/layout2.xml", compressibleBytes(4096, 5), true},
      {"text/\xE4\xB8\xAD.txt", "TEXT/\xE4\xB8\xAD.TXT", compressibleBytes(300, 6), true},
  };
}

class PackageTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name = "game.data") const { return dir_.file(name); }

  // Adds the whole table with one version number. A failed ASSERT here leaves only this helper,
  // not the calling test.
  void addTable(zp::IPackage* p, uint32_t version = 0) {
    for (const auto& f : fileTable()) {
      // Every entry goes through the same source file, which the next turn overwrites, so addFile
      // must have taken the bytes by the time it returns.
      const std::string source = dir_.file("src.bin");
      writeFile(source, f.bytes);
      uint32_t stored = 0, flags = 0;
      ASSERT_TRUE(p->addFile(f.name.c_str(), source.c_str(), static_cast<uint32_t>(f.bytes.size()), FILE_COMPRESS,
                             &stored, &flags, 0, version))
          << f.name;
      EXPECT_EQ((flags & FILE_COMPRESS) != 0, f.expectCompressed) << f.name;
      if (f.expectCompressed) {
        EXPECT_LT(stored, f.bytes.size()) << f.name;
      } else {
        // A raw entry takes exactly its own size, which is 0 for the empty file.
        EXPECT_EQ(stored, f.bytes.size()) << f.name;
      }
    }
  }

  // Reads each entry under the added name and the alternative spelling; how names the calling
  // situation in failure messages.
  void expectTable(zp::IPackage* p, const char* how) {
    for (const auto& f : fileTable()) {
      // readAll returns an optional, so a missing empty.txt gives nullopt and fails, while a
      // present one gives an empty string and passes.
      EXPECT_EQ(readAll(p, f.name), f.bytes) << how << ": " << f.name;
      EXPECT_EQ(readAll(p, f.lookup), f.bytes) << how << ": " << f.lookup;
    }
    EXPECT_FALSE(p->hasFile("missing.txt")) << how;
    // validate() is not part of the interface used here, so it runs only when the object really is
    // a zp::Package.
    if (auto* pkg = dynamic_cast<zp::Package*>(p)) {
      EXPECT_EQ(pkg->validate(), "") << how;
    }
  }

  // Packages are locals of the test bodies, so they are closed before this member is destroyed.
  TempDir dir_;
};

TEST_F(PackageTest, RoundTripsThroughEveryWayOfOpening) {
  {
    PackagePtr p(zp::create(path().c_str(), 262144, 0));
    ASSERT_TRUE(p);
    addTable(p.get());
    // Nothing has been flushed explicitly yet: added entries must be readable at once from the
    // package that took them.
    expectTable(p.get(), "before close");
  }
  {
    // There was no flush call before the close, so finding the entries here shows that closing
    // commits pending changes.
    PackagePtr p(zp::open(path().c_str(), 0));
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->readonly());
    EXPECT_EQ(p->getFileCount(), fileTable().size());
    expectTable(p.get(), "writable");
  }
  {
    PackagePtr p(zp::open(path().c_str(), zp::OPEN_READONLY));
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->readonly());
    expectTable(p.get(), "read-only");
  }
  // Read only after the package above has left its scope and closed. The string outlives every
  // stream package below, which matters if one reads from the buffer directly.
  const std::string bytes = readFile(path());
  // A stream is read-only even with flags 0. With OPEN_NO_FILENAME the lookups must still succeed
  // under both spellings.
  for (uint32_t flags : {0u, zp::OPEN_READONLY, zp::OPEN_READONLY | zp::OPEN_NO_FILENAME}) {
    PackagePtr p(zp::openStream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), flags));
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->readonly());
    expectTable(p.get(), "stream");
  }
}

TEST_F(PackageTest, ListsEntriesWithNamesSizesAndFlags) {
  {
    PackagePtr p(zp::create(path().c_str(), 8192, 0));
    // Version 7 and chunk size 8192 are used by no other test, so a value mixed up with another
    // field or a default shows up below.
    addTable(p.get(), 7);
  }
  PackagePtr p(zp::open(path().c_str(), zp::OPEN_READONLY));
  std::map<std::string, FileCase> expected;
  // Keyed by the name as added: the listing must give back the original case and slashes, such as
  // Data\Config.XML, not the folded form.
  for (const auto& f : fileTable()) expected[f.name] = f;
  for (uint32_t i = 0; i < p->getFileCount(); ++i) {
    // Room for the longest accepted name, 1024 bytes, plus its terminator.
    char name[1100];
    uint32_t stored, unpacked, flags, chunk, version;
    uint64_t contentHash;
    ASSERT_TRUE(p->getFileInfo(i, name, sizeof name, &stored, &unpacked, &flags, &chunk, &contentHash, &version));
    // Must come before the lookup below, because operator[] would insert an empty case for an
    // unknown name.
    ASSERT_EQ(expected.count(name), 1u) << name;
    const FileCase& f = expected[name];
    EXPECT_EQ(unpacked, f.bytes.size());
    EXPECT_EQ((flags & FILE_COMPRESS) != 0, f.expectCompressed);
    EXPECT_EQ(chunk, 8192u);
    EXPECT_EQ(contentHash, 0u);
    EXPECT_EQ(version, 7u);
    // Erasing makes a name listed twice fail the count check above, and leaves any name never
    // listed for the check after the loop. The reference f is dead from here on.
    expected.erase(name);
  }
  EXPECT_TRUE(expected.empty());
  // Valid indexes end at count - 1, so the count itself is refused.
  EXPECT_FALSE(p->getFileInfo(p->getFileCount(), nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  // A short buffer gets a truncated, terminated name.
  char shortName[4];
  ASSERT_TRUE(p->getFileInfo(0u, shortName, sizeof shortName, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  // Four bytes hold three characters and the terminator.
  EXPECT_EQ(std::strlen(shortName), 3u);
}

TEST_F(PackageTest, PatchCarriesEveryFileAndRespectsVersions) {
  {
    PackagePtr source(zp::create(path("patch.data").c_str(), 4096, 0));
    addTable(source.get(), 5);
  }
  {
    // The target holds older copies, one newer copy and a file of its own.
    PackagePtr target(zp::create(path().c_str(), 262144, 0));
    writeFile(dir_.file("old.bin"), "old");
    // Version 1 is below the source's 5, so the patch replaces this copy. The size argument 0 goes
    // with a three-byte file, so it does not declare an empty one.
    ASSERT_TRUE(target->addFile("scripts/main.lua", dir_.file("old.bin").c_str(), 0, 0, nullptr, nullptr, 0, 1));
    // Version 9 is above 5, so this copy survives. Its spelling differs from the source's
    // ui/Layout.xml, so the match has to ignore case.
    ASSERT_TRUE(target->addFile("ui/layout.xml", dir_.file("old.bin").c_str(), 0, 0, nullptr, nullptr, 0, 9));
    ASSERT_TRUE(target->addFile("mine.txt", dir_.file("old.bin").c_str(), 0, 0, nullptr, nullptr, 0, 1));
    ASSERT_TRUE(target->flush());
  }
  struct Seen {
    std::vector<std::pair<std::string, uint32_t>> files;
  } seen;
  // The lambda captures nothing so that it can be passed as a plain function; its state travels
  // through the user pointer.
  auto callback = [](const char* name, uint32_t stored, void* user) {
    static_cast<Seen*>(user)->files.emplace_back(name, stored);
    return true;
  };
  {
    PackagePtr source(zp::open(path("patch.data").c_str(), zp::OPEN_READONLY));
    PackagePtr target(zp::open(path().c_str(), 0));
    ASSERT_TRUE(source && target);
    ASSERT_TRUE(target->patch(source.get(), callback, &seen, true));
    // patch commits its own work, so no flush is needed before the target is closed.
    EXPECT_FALSE(target->dirty());
    EXPECT_EQ(asPackage(target)->validate(), "");
  }
  // The callback runs for all eight source files, including ui/Layout.xml, whose newer target copy
  // is kept.
  EXPECT_EQ(seen.files.size(), fileTable().size());
  PackagePtr target(zp::open(path().c_str(), zp::OPEN_READONLY));
  for (const auto& f : fileTable()) {
    if (f.name == "ui/Layout.xml") {
      EXPECT_EQ(readAll(target.get(), f.name), "old") << "the newer target copy is kept";
    } else {
      EXPECT_EQ(readAll(target.get(), f.lookup), f.bytes) << f.name;
    }
  }
  EXPECT_EQ(readAll(target.get(), "mine.txt"), "old");
  // Stored bytes travel as they are: the compressed flags survive the patch.
  uint32_t flags = 0;
  ASSERT_TRUE(target->getFileInfo("scripts/main.lua", nullptr, nullptr, &flags, nullptr, nullptr, nullptr));
  EXPECT_TRUE(flags & FILE_COMPRESS);
  // Without the version check the source wins.
  {
    PackagePtr source(zp::open(path("patch.data").c_str(), zp::OPEN_READONLY));
    PackagePtr writable(zp::open(path().c_str(), 0));
    // With the check off, even the version 9 entry gives way to the source's version 5.
    ASSERT_TRUE(writable->patch(source.get(), nullptr, nullptr, false));
    // Size and seed must match the ui/Layout.xml row of fileTable.
    EXPECT_EQ(readAll(writable.get(), "ui/layout.xml"), compressibleBytes(4096, 4));
  }
}

TEST_F(PackageTest, PatchNeedsNamesAndRefusesItself) {
  {
    PackagePtr source(zp::create(path("patch.data").c_str(), 4096, 0));
    addTable(source.get());
  }
  PackagePtr target(zp::create(path().c_str(), 4096, 0));
  PackagePtr nameless(zp::open(path("patch.data").c_str(), zp::OPEN_READONLY | zp::OPEN_NO_FILENAME));
  ASSERT_TRUE(nameless);
  // Lookups work without names, but a patch has to write names into the target, so a source opened
  // without them is refused.
  EXPECT_FALSE(target->patch(nameless.get(), nullptr, nullptr, false));
  EXPECT_FALSE(target->patch(target.get(), nullptr, nullptr, false));
  // The roles are swapped: the destination is now the package opened read-only.
  EXPECT_FALSE(nameless->patch(target.get(), nullptr, nullptr, false));
}

TEST_F(PackageTest, CompressionMustSaveATenth) {
  // Mostly random bytes with a compressible tail: measure the ratio here so
  // the case is what its name says.
  struct Case {
    size_t randomBytes;
    bool compressed;
  };
  // With 10000 bytes in total, 9500 random ones pack to a little over 95 percent, which is a gain
  // but less than a tenth; 8000 pack to a little over 80 percent.
  const Case cases[] = {{9500, false}, {8000, true}};
  PackagePtr p(zp::create(path().c_str(), 4096, 0));
  for (const auto& c : cases) {
    std::string bytes = incompressibleBytes(c.randomBytes, 9) + std::string(10000 - c.randomBytes, 'a');
    uLongf packedSize = compressBound(bytes.size());
    std::vector<uint8_t> packed(packedSize);
    compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(),
              Z_DEFAULT_COMPRESSION);
    const double ratio = double(packedSize) / bytes.size();
    if (c.compressed) {
      ASSERT_LT(ratio, 0.9);
    } else {
      // The ratio must also stay below 1.0, otherwise the entry would be raw because packing made
      // it larger and the one-tenth rule would go untested.
      ASSERT_TRUE(ratio > 0.9 && ratio < 1.0) << ratio;
    }
    writeFile(dir_.file("src.bin"), bytes);
    const std::string name = "file" + std::to_string(c.randomBytes);
    uint32_t stored = 0, flags = 0;
    ASSERT_TRUE(p->addFile(name.c_str(), dir_.file("src.bin").c_str(), 0, FILE_COMPRESS, &stored, &flags, 0, 0));
    EXPECT_EQ((flags & FILE_COMPRESS) != 0, c.compressed) << ratio;
    // Equality with the size measured above ties the package to zlib's default level: another
    // level could change the stored size and fail here.
    EXPECT_EQ(stored, c.compressed ? packedSize : bytes.size());
    EXPECT_EQ(readAll(p.get(), name), bytes);
  }
}

TEST_F(PackageTest, ReplacingAFileLeavesADeletedEntryUntilTheFlush) {
  PackagePtr p(zp::create(path().c_str(), 4096, 0));
  writeFile(dir_.file("a"), "first");
  writeFile(dir_.file("b"), "second version");
  ASSERT_TRUE(p->addFile("x.txt", dir_.file("a").c_str(), 0, 0, nullptr, nullptr, 0, 0));
  // Folds to the same name as x.txt, so it replaces that entry instead of adding a second live
  // one.
  ASSERT_TRUE(p->addFile("X.TXT", dir_.file("b").c_str(), 0, 0, nullptr, nullptr, 0, 0));
  // The replaced entry still occupies index 0 until the flush drops it, so getFileCount can exceed
  // the number of live files.
  EXPECT_EQ(p->getFileCount(), 2u);
  uint32_t flags = 0;
  ASSERT_TRUE(p->getFileInfo(0u, nullptr, 0, nullptr, nullptr, &flags, nullptr, nullptr, nullptr));
  EXPECT_TRUE(flags & FILE_DELETE);
  EXPECT_EQ(readAll(p.get(), "x.txt"), "second version");
  EXPECT_EQ(asPackage(p)->validate(), "");
  ASSERT_TRUE(p->flush());
  EXPECT_EQ(p->getFileCount(), 1u);
  EXPECT_EQ(readAll(p.get(), "x.txt"), "second version");
  ASSERT_TRUE(p->removeFile("x.txt"));
  EXPECT_FALSE(p->hasFile("x.txt"));
  EXPECT_FALSE(p->removeFile("x.txt"));
  EXPECT_TRUE(p->dirty());
  // Closes the package first. In a single reset(open(...)) the argument is evaluated before the
  // old package is released, so the file would be opened without the pending removal.
  p.reset();
  p.reset(zp::open(path().c_str(), 0));
  EXPECT_EQ(p->getFileCount(), 0u);
}

TEST_F(PackageTest, FreedSpaceIsReusedAfterTheFlush) {
  PackagePtr p(zp::create(path().c_str(), 4096, 0));
  const std::string big = incompressibleBytes(200000, 3);
  writeFile(dir_.file("big"), big);
  writeFile(dir_.file("tail"), "tail");
  ASSERT_TRUE(p->addFile("big", dir_.file("big").c_str(), 0, 0, nullptr, nullptr, 0, 0));
  ASSERT_TRUE(p->addFile("tail", dir_.file("tail").c_str(), 0, 0, nullptr, nullptr, 0, 0));
  ASSERT_TRUE(p->flush());
  ASSERT_TRUE(p->removeFile("big"));
  // Removal alone does not free the space; it becomes reusable once this flush has committed a
  // state that no longer refers to it.
  ASSERT_TRUE(p->flush());
  const auto sizeBefore = std::filesystem::file_size(path());
  // Ten files of 15000 bytes fit into the hole the big file left.
  for (int i = 0; i < 10; ++i) {
    const std::string name = "small" + std::to_string(i);
    // The seed 100 + i lets the final loop regenerate each file for comparison. Together they take
    // 150000 of the 200000 bytes freed.
    writeFile(dir_.file(name), incompressibleBytes(15000, 100 + i));
    ASSERT_TRUE(p->addFile(name.c_str(), dir_.file(name).c_str(), 0, 0, nullptr, nullptr, 0, 0));
    EXPECT_EQ(asPackage(p)->validate(), "");
  }
  ASSERT_TRUE(p->flush());
  EXPECT_LE(std::filesystem::file_size(path()), sizeBefore);
  p.reset(zp::open(path().c_str(), zp::OPEN_READONLY));
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(readAll(p.get(), "small" + std::to_string(i)), incompressibleBytes(15000, 100 + i));
  EXPECT_EQ(readAll(p.get(), "tail"), "tail");
}

TEST_F(PackageTest, UnflushedChangesNeverTouchTheCommittedState) {
  // A copy of the file taken at any moment between flushes opens as the last
  // committed state, byte for byte: nothing it refers to was overwritten.
  PackagePtr p(zp::create(path().c_str(), 4096, 0));
  // Mirrors the last flushed state and changes only after a flush, never together with the
  // package.
  std::map<std::string, std::string> committed;
  for (int i = 0; i < 20; ++i) {
    const std::string name = "f" + std::to_string(i);
    committed[name] = incompressibleBytes(1000 + 37 * i, i);
    writeFile(dir_.file("src"), committed[name]);
    ASSERT_TRUE(p->addFile(name.c_str(), dir_.file("src").c_str(), 0, 0, nullptr, nullptr, 0, 0));
  }
  ASSERT_TRUE(p->flush());
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 20; i += 2) {
      const std::string name = "f" + std::to_string(i);
      // Rounds 0 and 2 remove f0, f4, f8, f12 and f16 and rewrite the other even files. Round 1
      // rewrites all even files, which brings the removed ones back so that round 2 can remove
      // them again. Odd files are never touched.
      if (i % 4 == 0 && round % 2 == 0) {
        ASSERT_TRUE(p->removeFile(name.c_str()));
      } else {
        writeFile(dir_.file("src"), incompressibleBytes(900 + round * 50 + i, 1000 + i));
        ASSERT_TRUE(p->addFile(name.c_str(), dir_.file("src").c_str(), 0, 0, nullptr, nullptr, 0, 0));
      }
      // Copied after every single change while the package is still open and unflushed, so an
      // overwrite of committed bytes is caught at the step that caused it.
      std::filesystem::copy_file(path(), path("snapshot"), std::filesystem::copy_options::overwrite_existing);
      PackagePtr snapshot(zp::open(path("snapshot").c_str(), zp::OPEN_READONLY));
      ASSERT_TRUE(snapshot);
      for (const auto& [n, bytes] : committed) ASSERT_EQ(readAll(snapshot.get(), n), bytes) << round << " " << n;
    }
    ASSERT_TRUE(p->flush());
    // The flush has moved the committed state forward. Removed files read as nullopt and drop out,
    // so 15 names remain after round 0.
    committed.clear();
    for (int i = 0; i < 20; ++i) {
      const std::string name = "f" + std::to_string(i);
      if (auto bytes = readAll(p.get(), name)) committed[name] = *bytes;
    }
  }
}

TEST_F(PackageTest, UserDataTravelsWithTheEntry) {
  {
    PackagePtr p(zp::create(path().c_str(), 4096, 8));
    EXPECT_EQ(p->getFileUserDataSize(), 8u);
    writeFile(dir_.file("a"), "a");
    ASSERT_TRUE(p->addFile("a", dir_.file("a").c_str(), 0, 0, nullptr, nullptr, 0, 0));
    ASSERT_TRUE(p->addFile("b", dir_.file("a").c_str(), 0, 0, nullptr, nullptr, 0, 0));
    const uint8_t data[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // The block is 8 bytes as set at creation, so 9 to 12 are dropped. The name "A" finds the
    // entry added as "a".
    ASSERT_TRUE(p->writeFileUserData("A", data, sizeof data));  // only 8 bytes are kept
    EXPECT_FALSE(p->writeFileUserData("missing", data, sizeof data));
  }
  PackagePtr p(zp::open(path().c_str(), zp::OPEN_READONLY));
  uint8_t out[12] = {};
  ASSERT_TRUE(p->readFileUserData("a", out, sizeof out));
  // Bytes past the 8-byte block read as zero in this initially zeroed buffer.
  EXPECT_EQ(std::vector<uint8_t>(out, out + 12), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0}));
  ASSERT_TRUE(p->readFileUserData("b", out, sizeof out));
  // The previous read left 1 here, so a zero shows that the call overwrote the buffer: an entry
  // without user data reads as zeros.
  EXPECT_EQ(out[0], 0);
  EXPECT_FALSE(p->writeFileUserData("a", out, 1)) << "read-only";
}

TEST_F(PackageTest, ReadOnlyPackagesRefuseChanges) {
  { PackagePtr p(zp::create(path().c_str(), 4096, 0)); }
  const std::string before = readFile(path());
  PackagePtr p(zp::open(path().c_str(), zp::OPEN_READONLY));
  writeFile(dir_.file("a"), "a");
  EXPECT_FALSE(p->addFile("a", dir_.file("a").c_str(), 0, 0, nullptr, nullptr, 0, 0));
  EXPECT_FALSE(p->addPackData("a", 0, reinterpret_cast<const uint8_t*>("a"), 1, 0, 1, 0, false));
  EXPECT_FALSE(p->removeFile("a"));
  EXPECT_FALSE(p->flush());
  EXPECT_FALSE(p->defrag(nullptr, nullptr));
  // Closed before the comparison, so that a write made during closing would be noticed too.
  p.reset();
  EXPECT_EQ(readFile(path()), before);
}

TEST_F(PackageTest, RefusesBadSourcesNamesAndSizes) {
  PackagePtr p(zp::create(path().c_str(), 4096, 0));
  LogCapture logs;
  EXPECT_FALSE(p->addFile("a", dir_.file("does-not-exist").c_str(), 0, 0, nullptr, nullptr, 0, 0));
  writeFile(dir_.file("a"), "abc");
  // The declared size is 5 but the file holds 3 bytes.
  EXPECT_FALSE(p->addFile("a", dir_.file("a").c_str(), 5, 0, nullptr, nullptr, 0, 0)) << "size disagrees";
  const uint8_t data[4] = {1, 2, 3, 4};
  struct Case {
    std::string name;
    uint32_t unpacked, flags, stored;
    const uint8_t* bytes;
  };
  // Each row breaks one rule: names are neither empty, nor contain a newline, nor exceed 1024
  // bytes; raw data has equal unpacked and stored sizes; 4 stored bytes cannot claim 100000000
  // unpacked, as deflate tops out near 1032 to 1; and non-empty data needs a pointer.
  const Case cases[] = {
      {"", 4, 0, 4, data},
      {"a\nb", 4, 0, 4, data},
      {std::string(1025, 'n'), 4, 0, 4, data},
      {"raw-two-sizes", 5, 0, 4, data},
      {"huge-ratio", 100000000, FILE_COMPRESS, 4, data},
      {"no-bytes", 4, 0, 4, nullptr},
  };
  for (const auto& c : cases)
    EXPECT_FALSE(p->addPackData(c.name.c_str(), 0, c.bytes, c.unpacked, c.flags, c.stored, 0, false)) << c.name;
  // The longest name allowed, one byte shorter than the refused one.
  EXPECT_TRUE(p->addPackData(std::string(1024, 'n').c_str(), 0, data, 4, 0, 4, 0, false));
  // Only the accepted entry counts: a refused call leaves nothing behind.
  EXPECT_EQ(p->getFileCount(), 1u);
  EXPECT_TRUE(logs.contains("cannot read"));
}

TEST_F(PackageTest, ReadFileCanAddATerminatorAndSpotsBadStreams) {
  PackagePtr p(zp::create(path().c_str(), 4096, 0));
  const std::string text = compressibleBytes(5000, 8);
  writeFile(dir_.file("t"), text);
  ASSERT_TRUE(p->addFile("t", dir_.file("t").c_str(), 0, FILE_COMPRESS, nullptr, nullptr, 0, 0));
  uint32_t size = 0;
  uint8_t* bytes = p->readFile("t", &size, true);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(size, text.size());
  // The terminator lies just past the data and is not included in size.
  EXPECT_EQ(bytes[size], 0);
  // The caller owns the buffer and releases it with free, not delete.
  std::free(bytes);
  // A stored stream that inflates to a different size than the entry says.
  uLongf packedSize = compressBound(10);
  std::vector<uint8_t> packed(packedSize);
  compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>("0123456789"), 10, 9);
  // The stream inflates to 10 bytes but the entry claims 12. Adding accepts this, because the
  // mismatch only shows when the data is inflated on reading.
  ASSERT_TRUE(p->addPackData("liar", 0, packed.data(), 12, FILE_COMPRESS, packedSize, 0, false));
  LogCapture logs;
  EXPECT_EQ(p->readFile("liar", &size, false), nullptr);
  // size still held 5000 from the first read, so a failed read must reset it.
  EXPECT_EQ(size, 0u);
  EXPECT_TRUE(logs.contains("read liar fail, dstlen != entry.originSize! return null"));
}

TEST_F(PackageTest, CreateRefusesBadArgumentsAndOpenMissingFails) {
  // One below 4096, the smallest chunk size these tests use successfully.
  EXPECT_EQ(zp::create(path().c_str(), 4095, 0), nullptr);
  EXPECT_EQ(zp::create(path().c_str(), 4096, zp::kMaxUserDataSize + 1), nullptr);
  EXPECT_EQ(zp::create(dir_.file("no/such/dir/p.data").c_str(), 4096, 0), nullptr);
  EXPECT_EQ(zp::open(path("missing").c_str(), 0), nullptr);
  EXPECT_EQ(zp::open(dir_.path().c_str(), zp::OPEN_READONLY), nullptr) << "a directory";
  // create truncates what was there.
  writeFile(path(), std::string(5000, 'x'));
  PackagePtr p(zp::create(path().c_str(), 4096, 0));
  ASSERT_TRUE(p);
  // An empty package is already on disk right after create, without a flush, and nothing of the
  // 5000 old bytes is left.
  EXPECT_EQ(std::filesystem::file_size(path()), 128u);
}

TEST_F(PackageTest, ManyEntriesGrowTheHashTable) {
  PackagePtr p(zp::create(path().c_str(), 4096, 0));
  for (int i = 0; i < 3000; ++i) {
    const std::string name = "dir" + std::to_string(i % 7) + "/file" + std::to_string(i);
    // The contents depend on i, so an entry found under the wrong name gives the wrong text. The
    // largest product, 2999 * 7919, still fits an int.
    const std::string bytes = std::to_string(i * 7919);
    ASSERT_TRUE(p->addPackData(name.c_str(), 0, reinterpret_cast<const uint8_t*>(bytes.data()),
                               static_cast<uint32_t>(bytes.size()), 0, static_cast<uint32_t>(bytes.size()), 0, false));
  }
  EXPECT_EQ(asPackage(p)->validate(), "");
  p.reset();
  p.reset(zp::open(path().c_str(), 0));
  ASSERT_TRUE(p);
  // Checked again after reopening, because the table is now the one obtained from the file and not
  // the one grown by the adds.
  EXPECT_EQ(asPackage(p)->validate(), "");
  // Samples 31 entries, asked for in upper case with a backslash.
  for (int i = 0; i < 3000; i += 97)
    EXPECT_EQ(readAll(p.get(), "DIR" + std::to_string(i % 7) + "\\FILE" + std::to_string(i)), std::to_string(i * 7919));
}

}  // namespace
}  // namespace kiln::test
