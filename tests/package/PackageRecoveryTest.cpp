// Crash recovery: the backup restore, failed writes and flushes, the order of
// a flush's writes, and a kill-point sweep over a child process that patches.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>

#include "PackageTestUtil.h"
#include "resource/Package.h"
#include "support/TestSupport.h"

namespace kiln::test {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// A hook that records every operation and fails from a chosen one on.
struct IoScript {
  std::vector<std::pair<zp::IoOp, std::string>> ops;
  long failFrom = -1;  // index of the first operation to fail; -1 none
  long failCount = 1;  // how many operations fail from there
};
IoScript* g_script = nullptr;

bool scriptedHook(zp::IoOp op, const char* path) {
  const long index = static_cast<long>(g_script->ops.size());
  g_script->ops.emplace_back(op, path);
  return !(g_script->failFrom >= 0 && index >= g_script->failFrom && index < g_script->failFrom + g_script->failCount);
}

class ScopedIoScript {
 public:
  ScopedIoScript() {
    g_script = &script;
    zp::setIoHook(&scriptedHook);
  }
  ~ScopedIoScript() {
    zp::setIoHook(nullptr);
    g_script = nullptr;
  }
  IoScript script;
};

void addAll(zp::IPackage* p, const Files& files) {
  for (const auto& [name, bytes] : files)
    ASSERT_TRUE(p->addPackData(name.c_str(), 0, reinterpret_cast<const uint8_t*>(bytes.data()),
                               static_cast<uint32_t>(bytes.size()), 0, static_cast<uint32_t>(bytes.size()), 0, false))
        << name;
}

void expectFiles(const std::string& path, const Files& files, uint32_t flags = zp::OPEN_READONLY) {
  PackagePtr p(zp::open(path.c_str(), flags));
  ASSERT_TRUE(p) << path;
  EXPECT_EQ(asPackage(p)->validate(), "");
  size_t live = 0;
  for (uint32_t i = 0; i < p->getFileCount(); ++i) {
    uint32_t f = 0;
    p->getFileInfo(i, nullptr, 0, nullptr, nullptr, &f, nullptr, nullptr, nullptr);
    if (!(f & zp::FILE_DELETE)) ++live;
  }
  EXPECT_EQ(live, files.size());
  for (const auto& [name, bytes] : files) EXPECT_TRUE(readAll(p.get(), name) == bytes) << name;
}

Files oldFiles() {
  Files f;
  for (int i = 0; i < 12; ++i) f["old/" + std::to_string(i)] = incompressibleBytes(500 + 31 * i, i);
  return f;
}

// The changes a test makes on top of oldFiles(): some replaced, one removed, some new.
Files applyChanges(zp::IPackage* p) {
  Files f = oldFiles();
  for (int i = 0; i < 12; i += 3) {
    const std::string name = "old/" + std::to_string(i);
    f[name] = incompressibleBytes(450 + 7 * i, 100 + i);
    addAll(p, {{name, f[name]}});
  }
  EXPECT_TRUE(p->removeFile("old/1"));
  f.erase("old/1");
  for (int i = 0; i < 4; ++i) {
    const std::string name = "new/" + std::to_string(i);
    f[name] = incompressibleBytes(800, 200 + i);
    addAll(p, {{name, f[name]}});
  }
  return f;
}

// Copies the package and its backup, as a crash would leave them.
void snapshot(const std::string& from, const std::string& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::remove(to + ".bak");
  if (fs::exists(from + ".bak")) fs::copy_file(from + ".bak", to + ".bak");
}

class PackageRecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PackagePtr p(zp::create(path().c_str(), 4096, 0));
    addAll(p.get(), oldFiles());
    ASSERT_TRUE(p->flush());
  }
  std::string path(const std::string& name = "game.data") const { return dir_.file(name); }
  TempDir dir_;
};

TEST_F(PackageRecoveryTest, AFlushOrdersItsWrites) {
  PackagePtr p(zp::open(path().c_str(), 0));
  applyChanges(p.get());
  ScopedIoScript io;
  ASSERT_TRUE(p->flush());
  const std::string pkg = path(), bak = pkg + ".bak", tmp = bak + ".tmp", dir = dir_.path();
  using zp::IoOp;
  const std::vector<std::pair<IoOp, std::string>> expected = {
      {IoOp::Write, tmp},  {IoOp::Sync, tmp},   {IoOp::Sync, dir},  // the backup, durable
      {IoOp::Rename, bak}, {IoOp::Sync, dir},                       // under its name
      {IoOp::Write, pkg},  {IoOp::Sync, pkg},                       // the flagged header
      {IoOp::Write, pkg},  {IoOp::Write, pkg}, {IoOp::Sync, pkg},   // both tables (and all data)
      {IoOp::Write, pkg},  {IoOp::Sync, pkg},                       // the clean header
      {IoOp::Remove, bak},                                          // the backup, last
  };
  EXPECT_EQ(io.script.ops, expected);
}

TEST_F(PackageRecoveryTest, AFailedFlushAtAnyStepKeepsTheCommittedState) {
  // Count the operations of one flush, then fail each one in turn.
  long flushOps = 0;
  {
    fs::copy_file(path(), path("probe"));
    PackagePtr p(zp::open(path("probe").c_str(), 0));
    applyChanges(p.get());
    ScopedIoScript io;
    ASSERT_TRUE(p->flush());
    flushOps = static_cast<long>(io.script.ops.size());
  }
  ASSERT_GT(flushOps, 8);
  for (long failAt = 0; failAt < flushOps; ++failAt) {
    SCOPED_TRACE("failing operation " + std::to_string(failAt));
    fs::copy_file(path(), path("work"), fs::copy_options::overwrite_existing);
    PackagePtr p(zp::open(path("work").c_str(), 0));
    ASSERT_TRUE(p);
    const Files changed = applyChanges(p.get());
    bool flushed;
    {
      ScopedIoScript io;
      io.script.failFrom = failAt;
      flushed = p->flush();
    }
    // Only a failed removal of the backup still counts as committed. A failed
    // sync of the clean header reports failure, though the header may have
    // reached the disk: both states are intact then.
    const bool onlyTheCleanupFailed = failAt == flushOps - 1;
    const bool headerWritten = failAt >= flushOps - 2;
    EXPECT_EQ(flushed, onlyTheCleanupFailed);
    EXPECT_EQ(p->dirty(), !flushed);
    snapshot(path("work"), path("crashed"));
    const Files expected = headerWritten ? changed : oldFiles();
    expectFiles(path("crashed"), expected);
    expectFiles(path("crashed"), expected, 0);  // writable: recovers on disk
    EXPECT_FALSE(fs::exists(path("crashed") + ".bak"));
    expectFiles(path("crashed"), expected);
    // The same package commits once the disk works again.
    ASSERT_TRUE(p->flush());
    p.reset();
    expectFiles(path("work"), changed);
    fs::remove(path("work") + ".bak");
  }
}

TEST_F(PackageRecoveryTest, ReadOnlyOpenOfAFlaggedPackageRestoresInMemoryOnly) {
  {
    PackagePtr p(zp::open(path().c_str(), 0));
    applyChanges(p.get());
    ScopedIoScript io;
    io.script.failFrom = 10;  // the clean header write
    io.script.failCount = 1000;
    EXPECT_FALSE(p->flush());
    p.reset();  // the flush at close fails too
  }
  ASSERT_TRUE(fs::exists(path() + ".bak"));
  const std::string file = readFile(path()), backup = readFile(path() + ".bak");
  ASSERT_EQ(file[56], 1) << "the header is flagged";
  LogCapture logs;
  expectFiles(path(), oldFiles());
  EXPECT_TRUE(logs.contains("restored the tables of an interrupted flush"));
  EXPECT_EQ(readFile(path()), file);
  EXPECT_EQ(readFile(path() + ".bak"), backup);
  const std::string bytes = readFile(path());
  PackagePtr stream(zp::openStream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0));
  ASSERT_TRUE(stream) << "from memory: the header's own tables";
  EXPECT_EQ(readAll(stream.get(), "old/0"), oldFiles()["old/0"]);
  // A writable open restores on disk and removes the backup.
  expectFiles(path(), oldFiles(), 0);
  EXPECT_FALSE(fs::exists(path() + ".bak"));
  EXPECT_EQ(readFile(path())[56], 0);
}

TEST_F(PackageRecoveryTest, AFlaggedPackageWithoutAUsableBackupUsesItsOwnTables) {
  struct Case {
    const char* what;
    std::function<void(const std::string& bak)> damage;
  };
  const Case cases[] = {
      {"backup missing", [](const std::string& bak) { fs::remove(bak); }},
      {"backup truncated", [](const std::string& bak) { fs::resize_file(bak, 100); }},
      {"backup tables cut short", [](const std::string& bak) { fs::resize_file(bak, fs::file_size(bak) - 1); }},
      {"backup with a bad signature", [](const std::string& bak) {
         std::string b = readFile(bak);
         b[0] = 'X';
         writeFile(bak, b);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::copy_file(path(), path("work"), fs::copy_options::overwrite_existing);
    {
      PackagePtr p(zp::open(path("work").c_str(), 0));
      applyChanges(p.get());
      ScopedIoScript io;
      io.script.failFrom = 10;
      io.script.failCount = 1000;
      EXPECT_FALSE(p->flush());
      p.reset();
    }
    c.damage(path("work") + ".bak");
    expectFiles(path("work"), oldFiles());
    expectFiles(path("work"), oldFiles(), 0);
    fs::remove(path("work") + ".bak");
  }
}

TEST_F(PackageRecoveryTest, AStaleBackupBesideACleanHeaderIsIgnored) {
  writeFile(path() + ".bak", "stale");
  writeFile(path() + ".bak.tmp", "half written");
  expectFiles(path(), oldFiles());
  EXPECT_TRUE(fs::exists(path() + ".bak")) << "a read-only open changes nothing";
  expectFiles(path(), oldFiles(), 0);
  EXPECT_FALSE(fs::exists(path() + ".bak"));
  EXPECT_FALSE(fs::exists(path() + ".bak.tmp"));
}

TEST_F(PackageRecoveryTest, AFailedDataWriteKeepsTheOldFile) {
  PackagePtr p(zp::open(path().c_str(), 0));
  const std::string replacement = incompressibleBytes(3000, 77);
  {
    ScopedIoScript io;
    io.script.failFrom = 0;
    io.script.failCount = 2;
    LogCapture logs;
    EXPECT_FALSE(p->addPackData("old/2", 0, reinterpret_cast<const uint8_t*>(replacement.data()), 3000, 0, 3000, 0,
                                false));
    EXPECT_FALSE(p->addPackData("brand/new", 0, reinterpret_cast<const uint8_t*>(replacement.data()), 3000, 0, 3000,
                                0, false));
    EXPECT_TRUE(logs.contains("writing old/2 failed"));
  }
  EXPECT_EQ(readAll(p.get(), "old/2"), oldFiles()["old/2"]);
  EXPECT_FALSE(p->hasFile("brand/new"));
  EXPECT_EQ(asPackage(p)->validate(), "");
  // Later writes still work, and never into the space of the failed one's
  // neighbours.
  addAll(p.get(), {{"brand/new", replacement}});
  p.reset();
  Files expected = oldFiles();
  expected["brand/new"] = replacement;
  expectFiles(path(), expected);
}

TEST_F(PackageRecoveryTest, AFailedPatchReportsFalseAndLandsNothing) {
  {
    PackagePtr source(zp::create(path("patch.data").c_str(), 4096, 0));
    addAll(source.get(), {{"a", "aaa"}, {"b", "bbb"}, {"old/2", "replaced"}});
  }
  PackagePtr source(zp::open(path("patch.data").c_str(), zp::OPEN_READONLY));
  {
    PackagePtr target(zp::open(path().c_str(), 0));
    ScopedIoScript io;
    io.script.failFrom = 1;  // the second file's data
    EXPECT_FALSE(target->patch(source.get(), nullptr, nullptr, false));
    // Half a patch is not kept in memory either: a later commit must not
    // land the files that did make it.
    EXPECT_FALSE(target->hasFile("a"));
    EXPECT_FALSE(target->hasFile("b"));
    EXPECT_FALSE(target->dirty());
    EXPECT_EQ(static_cast<zp::Package*>(target.get())->validate(), "");
    io.script.failFrom = -1;
    addAll(target.get(), {{"later", "x"}});
    ASSERT_TRUE(target->flush());
  }
  Files expected = oldFiles();
  expected["later"] = "x";
  expectFiles(path(), expected);

  PackagePtr target(zp::open(path().c_str(), 0));
  ScopedIoScript io;
  io.script.failFrom = 5;  // inside the flush: the whole patch is in memory, recovery stays armed
  EXPECT_FALSE(target->patch(source.get(), nullptr, nullptr, false));
  EXPECT_TRUE(target->dirty());
  EXPECT_TRUE(target->hasFile("a"));
  io.script.failFrom = -1;
  ASSERT_TRUE(target->flush());
  target.reset();
  expected["a"] = "aaa";
  expected["b"] = "bbb";
  expected["old/2"] = "replaced";
  expectFiles(path(), expected);
}

// The kill-point sweep. A child process patches a few hundred files and is
// killed before its Nth disk-changing operation; every file must then read
// back as exactly its old or its new content, and the package must open.
class PackageKillSweep : public ::testing::Test {
 protected:
  int runHelper(long killAt, std::string* output) {
    const std::string out = dir_.file("helper.out");
    const pid_t pid = fork();
    if (pid == 0) {
      if (killAt > 0) setenv("KILN_PACKAGE_KILL_AT", std::to_string(killAt).c_str(), 1);
      if (!freopen(out.c_str(), "w", stdout)) _exit(5);
      execl(PACKAGE_CRASH_HELPER, PACKAGE_CRASH_HELPER, dir_.file("target.data").c_str(),
            dir_.file("source.data").c_str(), static_cast<char*>(nullptr));
      _exit(6);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (output) *output = readFile(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  TempDir dir_;
};

TEST_F(PackageKillSweep, EveryKillLeavesOldOrNewContent) {
  Files before, after;
  {
    PackagePtr target(zp::create(dir_.file("pristine.data").c_str(), 4096, 0));
    PackagePtr source(zp::create(dir_.file("source.data").c_str(), 4096, 0));
    for (int i = 0; i < 300; ++i) {
      const std::string name = "files/" + std::to_string(i);
      if (i % 3 != 2) {
        before[name] = (i % 2) ? compressibleBytes(200 + i, i) : incompressibleBytes(100 + 3 * i, i);
        addAll(target.get(), {{name, before[name]}});
      }
      if (i % 3 != 0) {
        after[name] = incompressibleBytes(150 + 2 * i, 1000 + i);
        addAll(source.get(), {{name, after[name]}});
      }
    }
  }
  Files expectedAfter = before;
  for (const auto& [name, bytes] : after) expectedAfter[name] = bytes;

  fs::copy_file(dir_.file("pristine.data"), dir_.file("target.data"));
  std::string output;
  ASSERT_EQ(runHelper(0, &output), 0) << output;
  const long total = std::stol(output.substr(output.find_last_of('\n', output.size() - 2) + 1));
  ASSERT_GT(total, 200);
  expectFiles(dir_.file("target.data"), expectedAfter);

  std::set<long> points;
  for (long n = 1; n <= total; n += 7) points.insert(n);
  for (long n = std::max(1L, total - 25); n <= total; ++n) points.insert(n);
  int sawOld = 0, sawNew = 0;
  for (long n : points) {
    SCOPED_TRACE("killed before operation " + std::to_string(n) + " of " + std::to_string(total));
    fs::copy_file(dir_.file("pristine.data"), dir_.file("target.data"), fs::copy_options::overwrite_existing);
    fs::remove(dir_.file("target.data.bak"));
    fs::remove(dir_.file("target.data.bak.tmp"));
    ASSERT_EQ(runHelper(n, &output), 77) << output;
    for (uint32_t flags : {uint32_t{zp::OPEN_READONLY}, uint32_t{0}, uint32_t{zp::OPEN_READONLY}}) {
      PackagePtr p(zp::open(dir_.file("target.data").c_str(), flags));
      ASSERT_TRUE(p);
      ASSERT_EQ(asPackage(p)->validate(), "");
      bool allNew = true;
      for (const auto& [name, newBytes] : expectedAfter) {
        const auto it = before.find(name);
        const auto got = readAll(p.get(), name);
        const bool isOld = it == before.end() ? !got.has_value() : got == it->second;
        const bool isNew = got == newBytes;
        ASSERT_TRUE(isOld || isNew) << name;
        allNew = allNew && isNew;
      }
      if (flags == 0) (allNew ? sawNew : sawOld)++;
    }
  }
  std::printf("kill sweep: %zu kill points over %ld operations; %d left the old state, %d the new\n",
              points.size(), total, sawOld, sawNew);
  EXPECT_GT(sawOld, 0);
  EXPECT_GT(sawNew, 0);
}

}  // namespace
}  // namespace kiln::test
