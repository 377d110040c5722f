// Whole hot updates through the VersionManager script methods, against
// nginx (and the fault server) on loopback serving sites made by
// tools/update-server.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "UpdateSite.h"
#include "engine/io/FileUtils.h"
#include "engine/io/UserDefault.h"
#include "resource/Package.h"
#include "resource/ResService.h"
#include "support/LoopbackServers.h"
#include "update/PackVersionFile.h"
#include "update/VersionManager.h"

namespace kiln {
namespace {

using test::Tree;

// Nine files shipped with the application, made of three packs; the new
// content changes four of them and adds three, in three more packs.
Tree oldContent() {
  Tree t;
  for (int i = 1; i <= 9; ++i) t["data/f" + std::to_string(i) + ".txt"] = "old content " + std::to_string(i);
  t["media/big.bin"] = test::noise(64 * 1024, 1);
  return t;
}

Tree newContent() {
  Tree t = oldContent();
  for (int i : {2, 4, 6, 8}) t["data/f" + std::to_string(i) + ".txt"] = "new content " + std::to_string(i);
  t["data/added1.txt"] = "added one";
  t["data/added2.txt"] = "added two";
  t["media/big.bin"] = test::noise(96 * 1024, 2);
  t["media/new.bin"] = test::noise(200 * 1024, 3);
  return t;
}

class VersionManagerUpdate : public test::UpdateFixture {
 protected:
  void buildAndServe(int oldPacks = 3, int newPacks = 3) {
    site.out = work_.file("out");
    ASSERT_TRUE(site.build(oldContent(), newContent(), oldPacks, newPacks)) << site.log;
    installClient(site);
    ASSERT_TRUE(web.start()) << web.errorLog();
  }

  std::string packagedFile(const std::string& name) {
    zp::IPackage* p = zp::open((external() + "game.data").c_str(), zp::OPEN_READONLY);
    if (!p) return "<no package>";
    uint32_t size = 0;
    uint8_t* bytes = p->readFile(name.c_str(), &size, false);
    std::string out = bytes ? std::string(reinterpret_cast<char*>(bytes), size) : "<absent>";
    std::free(bytes);
    zp::close(p);
    return out;
  }

  std::string snapshot(const std::string& name) { return work_.file("snapshot-" + name); }

  test::UpdateSite site;
  test::NginxServer web{work_.file("out") + "/site"};
};

TEST_F(VersionManagerUpdate, WholeUpdateFromThreePacksToSix) {
  buildAndServe();
  launchDriver();
  startUpdate("url = '" + web.url() + "'");
  ASSERT_TRUE(runUntilFinished()) << lines();

  // The events, in the order and with the values the scripts rely on
  // (progress events are counted, not listed).
  EXPECT_EQ(lines(),
            "event -2 true true 1 -1 false|version 1 3 3 6|"
            "event 1 true true 1 0 false|event 3 true false 1 0 false|"
            "event 1 true true 1 0 false|event 3 true false 1 0 false|"
            "event 1 true true 1 0 false|event 3 true false 1 0 false");
  EXPECT_EQ(luaString("U.failed"), "false");
  EXPECT_GT(luaNumber("U.downloadProgress"), 0);
  EXPECT_EQ(luaString("U.progressInRange"), "true");
  // The version result's twelve values.
  double total = 0;
  for (int v = 4; v <= 6; ++v) total += site.packs[v - 1].size;
  EXPECT_EQ(luaString("table.concat({U.version[5], U.version[6], U.version[7], '[' .. U.version[8] .. ']', "
                      "U.version[9], tostring(U.version[10]), U.version[11], U.version[12]}, ' ')"),
            "1 0 0 [] " + std::to_string(static_cast<long long>(total)) + " false 6 0");

  // game.data holds the new files; reads through the engine see them, and
  // the files the update did not touch still come from the application.
  const Tree updated = newContent();
  for (const auto& [name, content] : updated) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FileUtils::getInstance()->getStringFromFile(name), content);
    if (oldContent().count(name) == 0 || oldContent().at(name) != content) {
      EXPECT_EQ(packagedFile(name), content);
    }
  }
  EXPECT_EQ(packagedFile("data/f1.txt"), "<absent>");

  // Version.xml lists the applied packs with their digests.
  PackVersionFile local;
  ASSERT_TRUE(local.Load(external() + "Version.xml"));
  EXPECT_EQ(local.maxVersion, 6);
  EXPECT_EQ(local.cfgVersion, 6);
  ASSERT_EQ(local.packList.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(local.packList[i].version, 4 + i);
    EXPECT_EQ(std::string(packText(local.packList[i].md5)), site.packs[3 + i].md5);
  }
  VersionManager* vm = VersionManager::getInstance();
  EXPECT_EQ(vm->validate(), "");
  EXPECT_EQ(vm->compareResult(), 1);
  EXPECT_EQ(vm->effectiveVersion(), 3);
  EXPECT_EQ(UserDefault::getInstance()->getIntegerForKey("config_save", -9), 3);
  EXPECT_EQ(UserDefault::getInstance()->getIntegerForKey("mapVersion", -9), 0);
  // Every download was removed once applied; only the file updater's
  // database, opened at launch, lives there.
  for (const auto& entry : std::filesystem::directory_iterator(patchs())) {
    EXPECT_EQ(entry.path().filename().string().rfind("CurrentVersion.file", 0), 0u) << entry.path();
  }
  EXPECT_EQ(luaNumber("#errors"), 0);

  // A second check finds nothing new.
  runLua("U.finished = false; U.lines = {}; VersionManager:getInstance():GetVersionInfo(U.onVersion, '" + web.url() +
         "version.json')");
  ASSERT_TRUE(runUntilFinished()) << lines();
  EXPECT_EQ(lines(), "version 0 0 6 6");
}

TEST_F(VersionManagerUpdate, WithoutProgressEventsOnlyTheResultsArrive) {
  buildAndServe(1, 2);
  launchDriver();
  startUpdate("url = '" + web.url() + "', progress = false");
  ASSERT_TRUE(runUntilFinished()) << lines();
  EXPECT_EQ(lines(),
            "event -2 true true 1 -1 false|version 1 2 1 3|"
            "event 1 true true 1 0 false|event 3 true false 1 0 false|"
            "event 1 true true 1 0 false|event 3 true false 1 0 false");
  EXPECT_EQ(luaNumber("U.downloadProgress"), 0);
  EXPECT_EQ(luaNumber("U.applyProgress"), 0);
}

// A pack whose bytes differ from its listed digest is never applied: the
// package and the list stay byte for byte as they were, and the bad file goes.
TEST_F(VersionManagerUpdate, CorruptedPackIsRejected) {
  struct Case {
    const char* what;
    std::function<std::string(const std::string&)> corrupt;
  };
  const Case cases[] = {
      {"one flipped byte", [](std::string b) { b[b.size() / 2] ^= 0x20; return b; }},
      {"cut in half", [](std::string b) { return b.substr(0, b.size() / 2); }},
      {"an error page served with 200", [](const std::string&) { return std::string("<html>portal</html>"); }},
  };
  buildAndServe();
  launchDriver();
  runLua("function copyFile(from, to) local f = io.open(from, 'rb'); local bytes = f:read('*a'); f:close(); "
         "f = io.open(to, 'wb'); f:write(bytes); f:close() end");
  const std::string good = test::readFile(site.packPath(5));
  // The first run applies pack 4 and stops at the bad pack 5.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::writeFile(site.packPath(5), c.corrupt(good));
    runLua("U.finished = false; U.lines = {}");
    // Once pack 4 is applied, the script keeps copies of both files.
    startUpdate("url = '" + web.url() + "', onEvent = function(code, ok) if code == 3 and ok then "
                "copyFile('" + external() + "game.data', '" + snapshot("game.data") + "'); "
                "copyFile('" + external() + "Version.xml', '" + snapshot("Version.xml") + "') end end");
    ASSERT_TRUE(runUntilFinished()) << lines();
    EXPECT_EQ(luaString("U.failed"), "true");
    const std::string l = lines();
    EXPECT_NE(l.find("event 1 false false 0 0 false"), std::string::npos) << l;
    EXPECT_EQ(l.find("event 3 false"), std::string::npos) << l;
    EXPECT_TRUE(logs().contains("Load Patch DB Failed: " + patchs() + "p005.data! suc:1"));
    // The state after pack 4, unchanged byte for byte.
    EXPECT_TRUE(test::readFile(external() + "game.data") == test::readFile(snapshot("game.data")));
    EXPECT_EQ(test::readFile(external() + "Version.xml"), test::readFile(snapshot("Version.xml")));
    PackVersionFile local;
    ASSERT_TRUE(local.Load(external() + "Version.xml"));
    EXPECT_EQ(local.maxVersion, 4);
    EXPECT_FALSE(std::filesystem::exists(patchs() + "p005.data"));
  }
  // Mended on the server, the same update finishes.
  test::writeFile(site.packPath(5), good);
  runLua("U.finished = false; U.lines = {}");
  startUpdate("url = '" + web.url() + "'");
  ASSERT_TRUE(runUntilFinished()) << lines();
  EXPECT_EQ(luaString("U.failed"), "false") << lines();
  PackVersionFile local;
  ASSERT_TRUE(local.Load(external() + "Version.xml"));
  EXPECT_EQ(local.maxVersion, 6);
}

// Every connection drops after 100 000 bytes; each retry resumes where the
// last one stopped, and the pack completes and applies.
TEST_F(VersionManagerUpdate, DroppedConnectionsResumeToCompletion) {
  buildAndServe(1, 1);
  test::FaultServer faults(site.site());
  ASSERT_TRUE(faults.start()) << faults.log();
  launchDriver();
  startUpdate("url = '" + web.url() + "', base = '" + faults.url("drop/100000/") + "', retries = 20");
  ASSERT_TRUE(runUntilFinished(60)) << lines();
  EXPECT_EQ(luaString("U.failed"), "false") << lines();
  const uint32_t size = site.packs[1].size;
  const int drops = static_cast<int>((size - 1) / 100000);
  ASSERT_GE(drops, 2);
  EXPECT_EQ(luaNumber("U.retries"), drops);
  std::string expected = "event -2 true true 1 -1 false|version 1 1 1 2|";
  for (int i = 0; i < drops; ++i) expected += "event 1 false false 0 0 false|";
  expected += "event 1 true true 1 0 false|event 3 true false 1 0 false";
  EXPECT_EQ(lines(), expected);
  // Each attempt asked for the bytes after what it had.
  std::string seen;
  test::runCommand("curl -s " + test::shellQuote(faults.url("requests")), &seen);
  for (int i = 1; i <= drops; ++i) {
    EXPECT_NE(seen.find("bytes=" + std::to_string(i * 100000) + "-"), std::string::npos) << seen;
  }
  EXPECT_EQ(packagedFile("media/new.bin"), newContent().at("media/new.bin"));
}

// A list that gives no size ("0"): partial files are resumed, a complete one
// left by an earlier run is checked and applied without a download, and the
// apply's progress stays 0 instead of dividing by the size.
TEST_F(VersionManagerUpdate, PacksOfUnknownSize) {
  buildAndServe(1, 1);
  const std::string listPath = site.site() + "/version.json";
  std::string list = test::readFile(listPath);
  const std::string sized = "\"size\": \"" + std::to_string(site.packs[1].size) + "\"";
  ASSERT_NE(list.find(sized), std::string::npos) << list;
  list.replace(list.find(sized), sized.size(), "\"size\": \"0\"");
  test::writeFile(listPath, list);
  test::FaultServer faults(site.site());
  ASSERT_TRUE(faults.start()) << faults.log();
  launchDriver();

  // Half of the pack is already there; the rest comes in drops of 100 000 bytes.
  const std::string pack = test::readFile(site.packPath(2));
  test::writeFile(patchs() + "p002.data", pack.substr(0, pack.size() / 2));
  startUpdate("url = '" + web.url() + "', base = '" + faults.url("drop/100000/") + "', retries = 20");
  ASSERT_TRUE(runUntilFinished(60)) << lines();
  EXPECT_EQ(luaString("U.failed"), "false") << lines();
  EXPECT_EQ(luaString("U.progressInRange"), "true");
  EXPECT_EQ(luaNumber("U.retries"), static_cast<double>((pack.size() - pack.size() / 2 - 1) / 100000));
  EXPECT_EQ(packagedFile("media/new.bin"), newContent().at("media/new.bin"));

  // Once more from the start, with the whole pack left on disk and a server
  // that answers every pack request with 404.
  std::filesystem::remove_all(external());
  std::filesystem::create_directories(external() + "patchs");
  test::writeFile(patchs() + "p002.data", pack);
  runLua("VersionManager:releaseInstance(); U.finished = false; U.lines = {}; U.retries = 0");
  startUpdate("url = '" + web.url() + "', base = '" + faults.url("missing/") + "'");
  ASSERT_TRUE(runUntilFinished()) << lines();
  EXPECT_EQ(lines(), "event -2 true true 1 -1 false|version 1 1 1 2|event 1 true true 1 0 false|"
                     "event 3 true false 1 0 false");
}

// Released from the script right after pack 4 is verified: the apply still
// runs on the worker, nothing reaches the script any more, Version.xml is not
// told, and a new manager fetches pack 4 again and finishes.
TEST_F(VersionManagerUpdate, ReleaseWithAnApplyInFlightIsSafe) {
  buildAndServe();
  launchDriver();
  startUpdate("url = '" + web.url() + "', onEvent = function(code, ok, done) if code == 1 and done then "
              "VersionManager:releaseInstance(); collectgarbage() end end");
  ASSERT_TRUE(stepUntil([&] { return logs().contains("applied to game.data"); })) << lines();
  steps(10);
  EXPECT_FALSE(VersionManager::hasInstance());
  EXPECT_EQ(lines(), "event -2 true true 1 -1 false|version 1 3 3 6|event 1 true true 1 0 false");
  EXPECT_EQ(luaString("U.finished"), "false");
  PackVersionFile local;
  ASSERT_TRUE(local.Load(external() + "Version.xml"));
  EXPECT_EQ(local.maxVersion, 3);

  runLua("U.lines = {}");
  startUpdate("url = '" + web.url() + "'");
  ASSERT_TRUE(runUntilFinished()) << lines();
  EXPECT_EQ(luaString("U.failed"), "false") << lines();
  EXPECT_EQ(lines().substr(0, 48), "event -2 true true 1 -1 false|version 1 3 3 6|ev");
  ASSERT_TRUE(local.Load(external() + "Version.xml"));
  EXPECT_EQ(local.maxVersion, 6);
}

}  // namespace
}  // namespace kiln
