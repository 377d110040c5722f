// Map packs and role-level packs on demand through the DownloadManager script
// methods, against nginx on loopback.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "UpdateSite.h"
#include "engine/io/FileUtils.h"
#include "resource/ResService.h"
#include "support/LoopbackServers.h"
#include "update/DownloadManager.h"
#include "update/PackInfo.h"

namespace kiln {
namespace {

using test::Tree;

// Builds a site with one map pack and one role-level pack, serves it, and drives DownloadManager
// from Lua the way a game script would. The tests then compare the events the script received and
// the files the client can read.
class DownloadManagerTest : public test::UpdateFixture {
 protected:
  void SetUp() override {
    UpdateFixture::SetUp();
    // The server below is set up on the "site" directory under this path, so the two have to
    // agree.
    site.out = work_.file("out");
    ASSERT_TRUE(site.build({{"base.txt", "base"}}, {{"base.txt", "base"}}, 1, 0)) << site.log;
    ASSERT_TRUE(site.addSinglePack("map", "1001.data", mapTree, map)) << site.log;
    ASSERT_TRUE(site.addSinglePack("role-level", "lv30", levelTree, level)) << site.log;
    // The client is installed from the finished site, so the base build and both packs have to
    // come first.
    installClient(site);
    ASSERT_TRUE(web.start()) << web.errorLog();
    launchDriver();
    // onPack counts the intermediate events in progress and records the others as "code ok done p
    // kind cancelled", for example "1 true true 1 6 false". Code 1 reports the download and code 3
    // the applying. The speed is left out because it differs from run to run.
    runLua(R"(
dm = DownloadManager:getInstance()
events = {}
progress = 0
function onPack(code, ok, done, p, speed, kind, cancelled)
  if (code == 1 and ok and not done) or (code == 3 and ok and p < 1) then progress = progress + 1 return end
  events[#events + 1] = string.format("%d %s %s %g %d %s", code, tostring(ok), tostring(done), p, kind,
                                      tostring(cancelled))
end
dm:SetUpdateCallBack(onPack)
ResService:getInstance():SetRemoteUrlPath(')" + web.url() + "')");
  }

  std::string events() { return luaString("table.concat(events, '|')"); }
  // Waits for at least n recorded events. Surplus ones do not fail here but in the comparison of
  // the whole string that follows.
  bool waitEvents(size_t n) {
    return stepUntil([&] { return luaNumber("#events") >= static_cast<double>(n); });
  }
  // Builds and runs a call such as dm:LoadMapPack(1001, size, 'name', 'md5') and returns its
  // result as text. Name and digest are put between single quotes as they are, so they must not
  // contain a quote or a backslash.
  std::string call(const std::string& method, int number, const test::BuiltPack& pack) {
    return luaString("dm:" + method + "(" + std::to_string(number) + ", " + std::to_string(pack.size) + ", '" +
                     pack.name + "', '" + pack.md5 + "')");
  }

  // The large terrain file makes the download long enough to show progress and to be interrupted.
  // The small objects.xml is what several tests read to see whether the pack was applied.
  const Tree mapTree{{"map/1001/terrain.bin", test::noise(150 * 1024, 7)}, {"map/1001/objects.xml", "<objects/>"}};
  const Tree levelTree{{"role/lv30/skills.txt", "fireball"}, {"role/lv30/look.bin", test::noise(4096, 8)}};
  test::UpdateSite site;
  test::BuiltPack map, level;
  // Initialized from work_, a member of the base class and so already constructed at this point.
  test::NginxServer web{work_.file("out") + "/site", 256 * 1024};
};

TEST_F(DownloadManagerTest, MapPackIsDownloadedAndApplied) {
  EXPECT_EQ(call("LoadMapPack", 1001, map), "true");
  ASSERT_TRUE(waitEvents(2)) << events();
  // The finished download is reported before the finished apply. Kind 6 stands for a map pack; the
  // role-level test expects 7.
  EXPECT_EQ(events(), "1 true true 1 6 false|3 true false 1 6 false");
  // Events on the way did arrive; onPack counted them instead of recording them.
  EXPECT_GT(luaNumber("progress"), 0);
  // Read by relative name through FileUtils, which shows that the client finds the new files and
  // not just that they are on disk.
  for (const auto& [name, content] : mapTree) EXPECT_EQ(FileUtils::getInstance()->getStringFromFile(name), content);
  // The pack's file is gone once applied; the map directory stays.
  EXPECT_FALSE(std::filesystem::exists(external() + "map/1001.data"));
  EXPECT_TRUE(std::filesystem::is_directory(external() + "map"));
  EXPECT_EQ(DownloadManager::getInstance()->currentKind(), PackKindMap);
}

TEST_F(DownloadManagerTest, RoleLevelPackIsDownloadedAndApplied) {
  EXPECT_EQ(call("LoadRoleLevelPack", 30, level), "true");
  ASSERT_TRUE(waitEvents(2)) << events();
  EXPECT_EQ(events(), "1 true true 1 7 false|3 true false 1 7 false");
  for (const auto& [name, content] : levelTree) EXPECT_EQ(FileUtils::getInstance()->getStringFromFile(name), content);
  EXPECT_FALSE(std::filesystem::exists(patchs() + "lv30.data"));
  // The number passed by the script stays with the job after it has finished.
  EXPECT_EQ(DownloadManager::getInstance()->currentJob().extraInt(), 30);
}

// A complete file already on disk is checked and applied without a download
// (the server is stopped to prove it), with this job's kind in the events.
TEST_F(DownloadManagerTest, CompleteFileOnDiskIsAppliedWithoutDownloading) {
  std::filesystem::create_directories(external() + "map");
  // Puts the pack at the path where the manager would have saved its own download.
  std::filesystem::copy_file(site.site() + "/map/1001.data", external() + "map/1001.data");
  web.stop();
  EXPECT_EQ(call("LoadMapPack", 1001, map), "true");
  ASSERT_TRUE(waitEvents(2)) << events();
  // The script gets the same two events as after a real download, so it needs no separate path for
  // this case.
  EXPECT_EQ(events(), "1 true true 1 6 false|3 true false 1 6 false");
  EXPECT_EQ(FileUtils::getInstance()->getStringFromFile("map/1001/objects.xml"), "<objects/>");
}

// The digest is checked as part of applying, so the failure shows up there first and is then
// passed on as a failed download.
TEST_F(DownloadManagerTest, WrongDigestReportsApplyThenDownloadFailure) {
  test::BuiltPack wrong = map;
  wrong.md5 = std::string(32, 'A');
  EXPECT_EQ(call("LoadMapPack", 1001, wrong), "true");
  ASSERT_TRUE(waitEvents(2)) << events();
  EXPECT_EQ(events(), "3 false false 0 6 false|1 false false 0 6 false");
  // The rejected file is removed, so a later request does not find it and fail on it again.
  EXPECT_FALSE(std::filesystem::exists(external() + "map/1001.data"));
  EXPECT_EQ(FileUtils::getInstance()->getStringFromFile("map/1001/objects.xml"), "");
}

// The refusal is the return value of the call itself. No job is started, so no event may follow.
TEST_F(DownloadManagerTest, UnusableNamesAreRefused) {
  struct Case {
    const char* method;
    const char* name;
  };
  // A role-level name may not contain even a plain slash. For map packs the cases cover a parent
  // directory, an absolute path and a question mark, which would start the query part of a URL.
  const Case cases[] = {{"LoadRoleLevelPack", "../../Version"}, {"LoadRoleLevelPack", "a/b"},
                        {"LoadMapPack", "../1001.data"},        {"LoadMapPack", "/etc/passwd"},
                        {"LoadMapPack", "a?b"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::BuiltPack bad = map;
    bad.name = c.name;
    EXPECT_EQ(call(c.method, 1, bad), "false");
  }
  // Gives an event that was queued by mistake the time to arrive before the list is checked.
  steps(5);
  EXPECT_EQ(events(), "");
}

TEST_F(DownloadManagerTest, ResetHandlesSilencesEveryLaterEvent) {
  runLua("dm:resetHandles()");
  EXPECT_EQ(call("LoadMapPack", 1001, map), "true");
  // With the callbacks gone no event can mark the end, so the test waits for the log line instead.
  ASSERT_TRUE(stepUntil([&] { return logs().contains("Patch DB Succeeded!"); })) << events();
  steps(3);
  EXPECT_EQ(events(), "");
  // The work itself was done.
  EXPECT_EQ(FileUtils::getInstance()->getStringFromFile("map/1001/objects.xml"), "<objects/>");
}

// A second request for a file another job is still downloading is refused
// rather than run into the same file.
TEST_F(DownloadManagerTest, BusyFileIsRefused) {
  runLua("ResService:getInstance():SetRemoteUrlPath('" + web.url("limited/") + "')");
  EXPECT_EQ(call("LoadMapPack", 1001, map), "true");
  EXPECT_EQ(call("LoadMapPack", 1001, map), "false");
  EXPECT_TRUE(logs().contains("is being downloaded or applied"));
  ASSERT_TRUE(waitEvents(2)) << events();
  // Two events in total: the refused call adds none and does not disturb the running job.
  EXPECT_EQ(events(), "1 true true 1 6 false|3 true false 1 6 false");
  // Once done, the same pack may be fetched again.
  EXPECT_EQ(call("LoadMapPack", 1001, map), "true");
  // The list is not cleared in between, so the second run brings it to four.
  ASSERT_TRUE(waitEvents(4)) << events();
}

// Releasing the manager mid-download cancels the transfer; nothing reaches
// the script afterwards, the partial file stays for a later resume, and a
// new manager finishes the pack.
TEST_F(DownloadManagerTest, ReleaseWithADownloadInFlightIsSafe) {
  // 4 KB every 20 ms: the pack takes well over a second.
  test::FaultServer slow(site.site());
  ASSERT_TRUE(slow.start()) << slow.log();
  runLua("ResService:getInstance():SetRemoteUrlPath('" + slow.url("drip/4096/20/") + "')");
  // Releases the manager from inside its own callback, at the first progress event. The flag keeps
  // that from happening twice, and clearing dm and collecting garbage drops the script's reference
  // as well.
  runLua("released = false; dm:SetUpdateCallBack(function(code, ok, done, p) if code == 1 and ok and not done and not "
         "released then released = true; DownloadManager:releaseInstance(); dm = nil; collectgarbage() end end)");
  EXPECT_EQ(call("LoadMapPack", 1001, map), "true");
  ASSERT_TRUE(stepUntil([&] { return luaString("released") == "true"; })) << events();
  EXPECT_FALSE(DownloadManager::hasInstance());
  // The cancelled transfer ends within about a second.
  ASSERT_TRUE(stepUntil([&] { return !ResService::getInstance()->taskCount(); }, 10));
  steps(10);
  EXPECT_EQ(events(), "");
  EXPECT_TRUE(std::filesystem::exists(external() + "map/1001.data"));
  // Smaller than the pack, which proves that the transfer was cut short and had not simply
  // finished.
  EXPECT_LT(std::filesystem::file_size(external() + "map/1001.data"), map.size);

  // events and onPack are Lua globals and outlive the manager, but the new instance has to be
  // given the callback again.
  runLua("ResService:getInstance():SetRemoteUrlPath('" + web.url() + "'); dm = DownloadManager:getInstance(); "
         "dm:SetUpdateCallBack(onPack)");
  EXPECT_EQ(call("LoadMapPack", 1001, map), "true");
  ASSERT_TRUE(waitEvents(2)) << events();
  EXPECT_EQ(events(), "1 true true 1 6 false|3 true false 1 6 false");
  // The large file has to match byte for byte, so a wrongly joined remainder would be noticed.
  EXPECT_EQ(FileUtils::getInstance()->getStringFromFile("map/1001/terrain.bin"), mapTree.at("map/1001/terrain.bin"));
}

}  // namespace
}  // namespace kiln
