// Whole runs of a game that updates at start (update_child_host, a kiln-host
// with kill points, running scripts/child_main.lua): a restart after the
// update reads the new files; a run killed anywhere in the apply leaves
// game.data and Version.xml consistent, and the next run finishes the update.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "UpdateSite.h"
#include "resource/Package.h"
#include "support/LoopbackServers.h"
#include "update/PackVersionFile.h"

namespace kiln {
namespace {

using test::Tree;

Tree oldContent() {
  Tree t;
  for (int i = 0; i < 12; ++i) t["data/old" + std::to_string(i) + ".txt"] = "old file " + std::to_string(i);
  return t;
}

Tree newContent() {
  Tree t = oldContent();
  for (int i = 0; i < 12; i += 2) t["data/old" + std::to_string(i) + ".txt"] = "changed file " + std::to_string(i);
  for (int i = 0; i < 24; ++i) t["media/n" + std::to_string(i) + ".bin"] = test::noise(3000 + i * 97, 100 + i);
  return t;
}

class UpdateRestart : public ::testing::Test {
 protected:
  void SetUp() override {
    site.out = work.file("out");
    ASSERT_TRUE(site.build(oldContent(), newContent(), 3, 3)) << site.log;
    ASSERT_TRUE(web.start()) << web.errorLog();
    assets = work.file("assets");
    const std::string scripts = std::string(KILN_TESTS_DIR) + "/versionmgr/scripts/";
    test::writeFile(assets + "/scripts/main.lua", test::readFile(scripts + "child_main.lua"));
    test::writeFile(assets + "/scripts/update_driver.lua", test::readFile(scripts + "update_driver.lua"));
    std::filesystem::copy_file(site.client() + "/game.data", assets + "/game.data");
    std::filesystem::copy_file(site.client() + "/Version.xml", assets + "/Version.xml");
  }

  // One run of the game over `data` (its external and writable directories);
  // returns the exit status with the output in *output.
  int run(const std::string& data, const std::string& env, std::string* output, const std::string& args = "") {
    const std::string command = "KILN_UPDATE_URL=" + test::shellQuote(web.url()) + " " + env + " " +
                                test::shellQuote(UPDATE_CHILD_HOST) + " --assets " + test::shellQuote(assets) +
                                " --external " + test::shellQuote(data + "/external") + " --writable " +
                                test::shellQuote(data + "/writable") + " --frames 20000 --fail-on-lua-error " + args;
    return test::runCommand(command, output);
  }

  // What the game's files say after a run: every pack Version.xml lists is
  // wholly in game.data. Returns the listed maxVersion.
  int checkConsistent(const std::string& data) {
    PackVersionFile local;
    const std::string listPath = data + "/external/Version.xml";
    if (!std::filesystem::exists(listPath)) return 3;  // killed before the first save: the application's list
    EXPECT_TRUE(local.Load(listPath)) << "Version.xml is not whole";
    const std::string packagePath = data + "/external/game.data";
    if (local.maxVersion <= 3) return local.maxVersion;
    // Opened as the next launch opens it (an interrupted flush is recovered here).
    zp::IPackage* package = zp::open(packagePath.c_str(), 0);
    EXPECT_NE(package, nullptr) << "game.data does not open";
    if (!package) return -1;
    const Tree updated = newContent();
    for (const test::BuiltPack& pack : site.packs) {
      if (pack.version <= 3 || pack.version > local.maxVersion) continue;
      for (const std::string& name : pack.files) {
        uint32_t size = 0;
        uint8_t* bytes = package->readFile(name.c_str(), &size, false);
        EXPECT_TRUE(bytes && std::string(reinterpret_cast<char*>(bytes), size) == updated.at(name))
            << name << " of pack " << pack.version << " is not in game.data";
        std::free(bytes);
      }
    }
    zp::close(package);
    return local.maxVersion;
  }

  test::TempDir work;
  test::UpdateSite site;
  test::NginxServer web{work.file("out") + "/site"};
  std::string assets;
};

TEST_F(UpdateRestart, ARestartReadsTheUpdatedFiles) {
  const std::string data = work.file("run");
  std::string output;
  ASSERT_EQ(run(data, "", &output, "--version-code 42 --version-name 4.2.0"), 0) << output;
  EXPECT_NE(output.find("update: finished ok"), std::string::npos) << output;
  // The host's version reaches the application's pack list.
  EXPECT_NE(output.find("apk app version 42"), std::string::npos) << output;
  EXPECT_NE(output.find("remote app version 0, local app version 42"), std::string::npos) << output;
  PackVersionFile list;
  ASSERT_TRUE(list.Load(data + "/external/Version.xml"));
  EXPECT_EQ(list.versionCode, 42);
  EXPECT_EQ(list.appVersion, "4.2.0");
  // The second run finds nothing new and reads the new files through the
  // patch package opened at launch.
  ASSERT_EQ(run(data, "KILN_UPDATE_PRINT=data/old0.txt,data/old1.txt", &output), 0) << output;
  EXPECT_NE(output.find("update: version 0 0 6 6"), std::string::npos) << output;
  EXPECT_NE(output.find("update: file data/old0.txt = changed file 0"), std::string::npos) << output;
  EXPECT_NE(output.find("update: file data/old1.txt = old file 1"), std::string::npos) << output;
  EXPECT_EQ(checkConsistent(data), 6);
}

// A writable package that no longer opens takes the recorded packs with it:
// the next run fetches them again instead of trusting Version.xml.
TEST_F(UpdateRestart, ADamagedPackageIsBuiltAgain) {
  const std::string data = work.file("run");
  std::string output;
  ASSERT_EQ(run(data, "", &output), 0) << output;
  test::writeFile(data + "/external/game.data", "not a package any more");
  ASSERT_EQ(run(data, "KILN_UPDATE_PRINT=data/old0.txt", &output), 0) << output;
  EXPECT_NE(output.find("update: version 1 3 3 6"), std::string::npos) << output;
  EXPECT_NE(output.find("update: finished ok"), std::string::npos) << output;
  EXPECT_NE(output.find("update: file data/old0.txt = changed file 0"), std::string::npos) << output;
  EXPECT_EQ(checkConsistent(data), 6);
}

TEST_F(UpdateRestart, AKillDuringTheApplyIsFinishedByTheNextRun) {
  // A whole run counts the package's disk operations.
  const std::string reference = work.file("reference");
  std::string output;
  ASSERT_EQ(run(reference, "KILN_IO_COUNT_FILE=" + test::shellQuote(work.file("count")), &output), 0) << output;
  const long total = std::atol(test::readFile(work.file("count")).c_str());
  ASSERT_GT(total, 10);
  std::printf("package disk operations in a whole update: %ld\n", total);

  // Kill points spread over every operation, and one between the package's
  // commit and the save of Version.xml.
  std::vector<std::string> kills;
  const long points = std::min<long>(total, 24);
  for (long i = 0; i < points; ++i) kills.push_back("KILN_KILL_AT_IO=" + std::to_string(1 + i * total / points));
  kills.push_back("KILN_KILL_ON_LOG=" + test::shellQuote("applied to game.data"));
  int index = 0;
  for (const std::string& kill : kills) {
    SCOPED_TRACE(kill);
    const std::string data = work.file("kill" + std::to_string(index++));
    const int status = run(data, kill, &output);
    ASSERT_TRUE(status == 77 || status == 78) << "status " << status << "\n" << output;
    const int after = checkConsistent(data);
    EXPECT_GE(after, 3);
    EXPECT_LE(after, 6);
    // The next run finishes the update.
    ASSERT_EQ(run(data, "", &output), 0) << output;
    EXPECT_NE(output.find("update: finished ok"), std::string::npos) << output;
    EXPECT_EQ(checkConsistent(data), 6);
    // Only the file updater's database, opened at launch, stays there.
    for (const auto& entry : std::filesystem::directory_iterator(data + "/external/patchs")) {
      EXPECT_EQ(entry.path().filename().string().rfind("CurrentVersion.file", 0), 0u) << entry.path();
    }
  }
}

}  // namespace
}  // namespace kiln
