// Tables of remote lists and of local Version.xml files, through the
// VersionManager script methods, and the smaller script-visible rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "UpdateSite.h"
#include "engine/io/UserDefault.h"
#include "resource/Package.h"
#include "support/LoopbackServers.h"
#include "update/PackVersionFile.h"
#include "update/VersionManager.h"

namespace kiln {
namespace {

const std::string kA(32, 'A'), kB(32, 'B'), kC(32, 'C');

std::string entry(int version, const std::string& name, const std::string& md5, uint32_t size = 100) {
  return "{\"version\":\"" + std::to_string(version) + "\",\"size\":\"" + std::to_string(size) + "\",\"code\":\"" +
         md5 + "\",\"url\":\"" + name + "\",\"cfgVersion\":\"" + std::to_string(version * 10) +
         "\",\"mapVersion\":\"" + std::to_string(version) + "\"}";
}

// Version.xml of the application: packs 1 and 2.
const char* kPackagedXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<VersionFile maxVersion="2" cfgVersion="20" mapVersion="2" lastCombinedVersion="1" level="0" versionCode="0" appVersion="0" install="" timestamp="7">
  <infoList>
    <info version="1" cfgVersion="10" size="100" md5="AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"/>
    <info version="2" cfgVersion="20" size="100" md5="BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB"/>
  </infoList>
</VersionFile>
)";

class VersionCases : public test::UpdateFixture {
 protected:
  void SetUp() override {
    UpdateFixture::SetUp();
    test::writeFile(assets() + "/Version.xml", kPackagedXml);
    lists = work_.file("lists");
    std::filesystem::create_directories(lists);
  }
  void serve() { ASSERT_TRUE(web.start()) << web.errorLog(); }

  // GetVersionInfo on `list` (served from the lists directory); the twelve
  // values of the result, joined by spaces.
  std::string check(const std::string& list) {
    runLua("result = nil; VersionManager:getInstance():GetVersionInfo(function(...) result = {...} end, '" +
           web.url(list) + "')");
    if (!stepUntil([&] { return luaString("result ~= nil") == "true"; })) return "<no result>";
    return luaString("table.concat({result[1], result[2], result[3], result[4], tostring(result[10]), result[11], "
                     "result[12]}, ' ')");
  }

  std::string lists;
  test::NginxServer web{work_.file("lists")};
};

TEST_F(VersionCases, RemoteLists) {
  struct Case {
    const char* file;
    std::string body;  // empty: not served (404)
    std::string result;
  };
  const std::string same = entry(1, "p1", kA) + "," + entry(2, "p2", kB);
  std::string deep(100000, '[');
  const Case cases[] = {
      {"good.json", "{\"resVersion\":[" + same + "," + entry(3, "p3", kC) + "],\"local\":1}", "1 1 2 3 true 30 3"},
      {"unsorted.json", "{\"resVersion\":[" + entry(3, "p3", kC) + "," + same + "]}", "1 1 2 3 false 30 3"},
      {"lower-case.json", "{\"resVersion\":[" + same + "," + entry(3, "p3", std::string(32, 'c')) + "]}",
       "1 1 2 3 false 30 3"},
      {"nothing-new.json", "{\"resVersion\":[" + same + "]}", "0 0 2 2 false 20 2"},
      // An empty list agrees only with the walk's first step: the local
      // packs above it count as dirty.
      {"empty-object.json", "{}", "0 0 1 0 false 0 0"},
      // Failed checks: never "no update".
      {"missing.json", "", "-1 0 0 -1 false 0 0"},
      {"portal.json", "<html><body>Sign in to the network</body></html>", "-1 0 0 -1 false 0 0"},
      {"truncated.json", "{\"resVersion\":[" + same, "-1 0 0 -1 false 0 0"},
      {"deep.json", deep, "-1 0 0 -1 false 0 0"},
      {"unsafe-name.json", "{\"resVersion\":[" + same + "," + entry(3, "../../Version", kC) + "]}",
       "-1 0 0 3 false 30 3"},
      {"bad-digest.json", "{\"resVersion\":[" + same + "," + entry(3, "p3", "nothex") + "]}", "-1 0 0 3 false 30 3"},
      {"oversized.json", "{\"pad\":\"" + std::string(5u << 20, 'x') + "\"}", "-1 0 0 -1 false 0 0"},
  };
  for (const Case& c : cases)
    if (!c.body.empty()) test::writeFile(lists + "/" + c.file, c.body);
  serve();
  launchDriver();
  runLua("VersionManager:getInstance():InitLocalFiles()");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Each case starts from an empty remote list.
    runLua("VersionManager:releaseInstance(); VersionManager:getInstance():InitLocalFiles()");
    EXPECT_EQ(check(c.file), c.result);
    EXPECT_EQ(VersionManager::getInstance()->validate(), "");
  }
}

// A failed refresh keeps the jobs of the last good one; a good refresh
// replaces the whole remote list (nothing of the old one stays in front).
TEST_F(VersionCases, RefreshesReplaceTheListOrKeepTheJobs) {
  test::writeFile(lists + "/v3.json", "{\"resVersion\":[" + entry(1, "p1", kA) + "," + entry(2, "p2", kB) + "," +
                                          entry(3, "old3", kC) + "]}");
  test::writeFile(lists + "/v3b.json", "{\"resVersion\":[" + entry(1, "p1", kA) + "," + entry(2, "p2", kB) + "," +
                                           entry(3, "new3", std::string(32, 'D')) + "]}");
  serve();
  launchDriver();
  runLua("VersionManager:getInstance():InitLocalFiles()");
  EXPECT_EQ(check("v3.json"), "1 1 2 3 false 30 3");
  EXPECT_EQ(check("missing.json"), "-1 1 2 3 false 30 3");
  ASSERT_EQ(VersionManager::getInstance()->jobs().size(), 1u);
  EXPECT_EQ(std::string(packText(VersionManager::getInstance()->jobs()[0].info.name)), "old3");
  EXPECT_EQ(check("v3b.json"), "1 1 2 3 false 30 3");
  const VersionManager* vm = VersionManager::getInstance();
  EXPECT_EQ(vm->remoteFile().packList.size(), 3u);
  EXPECT_EQ(std::string(packText(vm->jobs()[0].info.name)), "new3");
  EXPECT_EQ(std::string(packText(vm->jobs()[0].info.md5)), std::string(32, 'D'));
}

// Without a launched engine, so that each case's writable package is judged
// by the file alone.
TEST_F(VersionCases, LocalVersionFiles) {
  struct Case {
    const char* what;
    std::string localXml;  // empty: no local file
    bool writablePackage;  // a valid writable game.data in the external directory
    int32_t maxVersion;    // local maxVersion after InitLocalFiles
    size_t packs;          // local packs in memory
    bool fullNewApk;
    bool copiedFromApplication;  // Version.xml now holds the application's bytes
  };
  const std::string applied = R"(<?xml version="1.0"?>
<VersionFile maxVersion="4" cfgVersion="40" mapVersion="4" timestamp="7"><infoList>
<info version="3" cfgVersion="30" md5="CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC"/>
<info version="4" cfgVersion="40" md5="DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD"/>
</infoList></VersionFile>
)";
  const Case cases[] = {
      {"fresh install: the application's copy", "", false, 2, 0, true, true},
      {"applied packs with their package", applied, true, 4, 2, false, false},
      {"applied packs but the package is gone: fetched again", applied, false, 2, 0, false, true},
      {"torn file: the application's copy", applied.substr(0, applied.size() / 2), true, 2, 0, true, true},
      {"no infoList: the root's maxVersion counts", "<VersionFile maxVersion=\"2\" timestamp=\"7\"/>", true, 2, 0,
       false, false},
      {"another application's file", "<VersionFile maxVersion=\"2\" timestamp=\"3\"><infoList/></VersionFile>", true,
       2, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(external());
    std::filesystem::create_directories(external());
    if (!c.localXml.empty()) test::writeFile(external() + "Version.xml", c.localXml);
    if (c.writablePackage) zp::close(zp::create((external() + "game.data").c_str(), 4096, 0));
    UserDefault::getInstance()->setIntegerForKey("marker", 1);
    VersionManager::releaseInstance();
    VersionManager* vm = VersionManager::getInstance();
    EXPECT_TRUE(vm->InitLocalFiles());
    EXPECT_EQ(vm->localFile().maxVersion, c.maxVersion);
    EXPECT_EQ(vm->localFile().packList.size(), c.packs);
    EXPECT_EQ(vm->isFullNewApk(), c.fullNewApk);
    EXPECT_EQ(test::readFile(external() + "Version.xml") == kPackagedXml, c.copiedFromApplication);
    // A new application without a writable package starts with fresh user defaults.
    EXPECT_EQ(UserDefault::getInstance()->hasKey("marker"), !(c.fullNewApk && !c.writablePackage));
    EXPECT_EQ(vm->validate(), "");
  }
}

TEST_F(VersionCases, SmallScriptRules) {
  test::writeFile(lists + "/v.json", "{\"resVersion\":[" + entry(1, "p1", kA) + "," + entry(2, "p2", kB) + "," +
                                         entry(3, "p3", kC, 300) + "," + entry(4, "p4", kC, 400) + "]}");
  serve();
  launchDriver();
  runLua("vm = VersionManager:getInstance(); vm:InitLocalFiles()");
  EXPECT_EQ(check("v.json"), "1 2 2 4 false 40 4");
  EXPECT_EQ(luaString("table.concat(vm:getDiffArray(), ',')"), "300,400");
  EXPECT_EQ(luaNumber("vm:GetMaxPackVersion()"), 4);
  EXPECT_EQ(luaNumber("vm:GetLocalMaxCfgVersion()"), 20);
  // Job numbers are 1-based; 0 and numbers past the list start nothing.
  EXPECT_EQ(luaString("vm:LoadNextDiffPatch(0)"), "false");
  EXPECT_EQ(luaString("vm:LoadNextDiffPatch(3)"), "false");
  EXPECT_EQ(luaString("vm:LoadNextDiffPatch(-2147483648)"), "false");
  // The level-pack limit: below 1 lifts it.
  runLua("vm:setLevelPackSpeed(0)");
  EXPECT_EQ(VersionManager::getInstance()->levelPackSpeed(), -1);
  runLua("vm:setLevelPackSpeed(250)");
  EXPECT_EQ(VersionManager::getInstance()->levelPackSpeed(), 250);
  // Wrong argument counts are reported and do nothing.
  runLua("vm:LoadNextDiffPatch()");
  EXPECT_TRUE(logs().contains("LoadNextDiffPatch has wrong number of arguments: 0, was expecting 1"));
  runLua("vm:GetVersionInfo('x')");
  EXPECT_TRUE(logs().contains("GetVersionInfo has wrong number of arguments: 1, was expecting 2"));
  // Single packs with names that cannot be a file name are refused.
  EXPECT_EQ(luaString("vm:LoadLevelPack(3, 10, '../x', '" + kA + "')"), "false");
  EXPECT_EQ(luaString("vm:LoadExtraPack(10, 'e1', 'short')"), "false");
  EXPECT_EQ(luaString("vm:LoadConfigPack('http://h/" + std::string(300, 'u') + "', 's', 'c1', 10, '" + kA + "')"),
            "false");
  EXPECT_EQ(VersionManager::getInstance()->jobs().size(), 2u);
  // GetLevelDiffPack: the local level and no remote level packs.
  EXPECT_EQ(luaString("select(1, vm:GetLevelDiffPack(0, 0)) .. ' ' .. #select(2, vm:GetLevelDiffPack(0, 0))"), "0 0");
  // ClearLocalVersionXml removes the local copy.
  EXPECT_TRUE(std::filesystem::exists(external() + "Version.xml"));
  runLua("vm:ClearLocalVersionXml()");
  EXPECT_FALSE(std::filesystem::exists(external() + "Version.xml"));
  // InitDB reports -2 with ok and creates patchs/.
  runLua("ev = nil; vm:SetUpdateCallBack(function(...) ev = {...} end); vm:InitDB()");
  EXPECT_EQ(luaString("table.concat({ev[1], tostring(ev[2]), tostring(ev[3]), ev[4], ev[5], ev[6], tostring(ev[7])}, "
                      "' ')"),
            "-2 true true 1 0 -1 false");
  EXPECT_TRUE(std::filesystem::is_directory(external() + "patchs"));
  // resetHandles: nothing more is called.
  runLua("ev = nil; vm:resetHandles(); vm:InitDB()");
  EXPECT_EQ(luaString("ev"), "nil");
}

// SubmitLog posts only a "log" longer than 256 characters.
TEST_F(VersionCases, SubmitLogPostsOnlyLongLogs) {
  test::FaultServer faults(lists);
  ASSERT_TRUE(faults.start()) << faults.log();
  serve();
  launchDriver();
  auto posts = [&] {
    std::string seen;
    test::runCommand("curl -s " + test::shellQuote(faults.url("requests")), &seen);
    size_t n = 0;
    for (size_t at = seen.find("\"POST\""); at != std::string::npos; at = seen.find("\"POST\"", at + 1)) ++n;
    return n;
  };
  runLua("vm = VersionManager:getInstance()");
  runLua("vm:SubmitLog('" + faults.url("echo") + "', {log = string.rep('x', 256), user = 'u1'})");
  runLua("vm:SubmitLog('" + faults.url("echo") + "', {user = 'u1'})");
  steps(20);
  EXPECT_EQ(posts(), 0u);
  runLua("vm:SubmitLog('" + faults.url("echo") + "', {log = string.rep('x', 257), user = 'u1'})");
  ASSERT_TRUE(stepUntil([&] { return posts() == 1; }, 10));
}

}  // namespace
}  // namespace kiln
