#pragma once
// A launched engine whose scripts drive NewUpdateManager against nginx on
// loopback. Sites are made by tools/update-server/make_file_site.py from
// content trees the tests write; the update handler of the scripts records
// every event as "code,value,..." in the global table `events`.
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/LoopbackServers.h"
#include "support/TestSupport.h"
#include "update/NewUpdateManager.h"

namespace kiln::test {

inline constexpr const char* kUpdaterScript = R"(
events = {}
autoUpdate = false
autoBackground = false
function Start() end
function Update() end
function Stop() end
function OnFileDownloaded(path) end
function record(code, ...)
  local parts = {tostring(code)}
  for _, v in ipairs({...}) do parts[#parts + 1] = tostring(v) end
  events[#events + 1] = table.concat(parts, ",")
end
function startUpdate(url, fallback, md5)
  local m = NewUpdateManager:getInstance()
  m:SetUpdateCallBack(function(code, ...)
    record(code, ...)
    if code == 4 and autoUpdate then m:CheckUpdateFile() end
    if code == 7 and autoBackground then m:InitDownloadList() end
    if onEvent then onEvent(code, ...) end
  end)
  m:SetRemoteVersionPath(url, fallback, md5)
  m:CheckRemoteVersion()
end
)";

// Runs a command; its standard output, or "<failed: ...>".
inline std::string runCommand(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return "<failed: popen>";
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = ::pclose(pipe);
  if (status != 0) out = "<failed: " + std::to_string(status) + "> " + out;
  return out;
}

class UpdaterFixture : public EngineFixture {
 protected:
  struct Site {
    std::string dir;   // OUT of the tool
    std::string url;   // nginx URL of dir, ending in "/"
    std::string md5;   // of its RemoteVersion.file
  };

  static void SetUpTestSuite() {
    root_ = new TempDir();
    nginx_ = new NginxServer(root_->path(), 64 * 1024);
    faults_ = new FaultServer(root_->path());
    ASSERT_TRUE(nginx_->start()) << nginx_->errorLog();
    ASSERT_TRUE(faults_->start()) << faults_->log();
  }
  static void TearDownTestSuite() {
    delete nginx_;
    delete faults_;
    delete root_;
    nginx_ = nullptr;
    faults_ = nullptr;
    root_ = nullptr;
  }
  void SetUp() override {
    EngineFixture::SetUp();
    ASSERT_TRUE(nginx_ && faults_) << "servers did not start";
    writeScript("main", kUpdaterScript);
  }

  // Writes `files` as a content tree and makes the site `name` from it with
  // the tool; `args` are passed on (the --cdn-url default is the site's own
  // cdn/ on nginx).
  Site makeSite(const std::string& name, const std::map<std::string, std::string>& files, const std::string& version,
                std::vector<std::string> args = {}) {
    Site site;
    site.dir = root_->file(name);
    site.url = nginx_->url(name + "/");
    const std::string content = root_->file(name + ".content");
    for (const auto& [file, bytes] : files) writeFile(content + "/" + file, bytes);
    std::string command = "python3 " + std::string(KILN_SOURCE_DIR) + "/tools/update-server/make_file_site.py" +
                          " --content " + content + " --out " + site.dir + " --version " + version;
    bool cdnGiven = false;
    for (const std::string& a : args) {
      if (a == "--cdn-url") cdnGiven = true;
      command += " '" + a + "'";
    }
    if (!cdnGiven) command += " --cdn-url " + site.url + "cdn/";
    const std::string out = runCommand(command);
    EXPECT_NE(out.find("RemoteVersion.file "), std::string::npos) << command << "\n" << out;
    site.md5 = readFile(site.dir + "/RemoteVersion.file.md5");
    if (!site.md5.empty() && site.md5.back() == '\n') site.md5.pop_back();
    return site;
  }

  void launchAndSettle() {
    launch();
    step();  // the first frame has a zero delta
  }

  NewUpdateManager* updater() { return NewUpdateManager::getInstance(); }

  // Calls the scripts' startUpdate with the site's database.
  void startUpdate(const Site& site, const std::string& fallback = "", bool autoUpdate = true,
                   bool autoBackground = false) {
    runLua(std::string("autoUpdate = ") + (autoUpdate ? "true" : "false") +
           "; autoBackground = " + (autoBackground ? "true" : "false") + "; startUpdate('" + site.url +
           "RemoteVersion.file', '" + fallback + "', '" + site.md5 + "')");
  }

  std::vector<std::string> events() {
    std::vector<std::string> out;
    const int n = static_cast<int>(luaNumber("#events"));
    for (int i = 1; i <= n; ++i) out.push_back(luaString("events[" + std::to_string(i) + "]"));
    return out;
  }
  // The events without the progress codes 6 and 9.
  std::vector<std::string> milestones() {
    std::vector<std::string> out;
    for (const std::string& e : events()) {
      if (e.rfind("6,", 0) != 0 && e.rfind("9,", 0) != 0) out.push_back(e);
    }
    return out;
  }
  bool hasEvent(const std::string& prefix) {
    for (const std::string& e : events())
      if (e == prefix || e.rfind(prefix + ",", 0) == 0) return true;
    return false;
  }

  bool stepUntil(const std::function<bool()>& done, double seconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  bool waitForEvent(const std::string& prefix, double seconds = 20) {
    return stepUntil([&] { return hasEvent(prefix); }, seconds);
  }
  // Steps frames for `seconds` of real time.
  void stepFor(double seconds) {
    stepUntil([] { return false; }, seconds);
  }

  std::string patchs() const { return external() + "patchs/"; }
  std::string localDb() const { return patchs() + "CurrentVersion.file"; }

  // compare_dbs.py on the local database and the site's remote one.
  std::string compareWithRemote(const Site& site) {
    EXPECT_TRUE(updater()->recordWriter().flush(std::chrono::seconds(10)));
    return runCommand("python3 " + std::string(KILN_TESTS_DIR) + "/fileupdater/compare_dbs.py " + localDb() + " " +
                      site.dir + "/RemoteVersion.file");
  }

  static TempDir* root_;
  static NginxServer* nginx_;
  static FaultServer* faults_;
};

}  // namespace kiln::test
