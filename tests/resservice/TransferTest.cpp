// The service's HTTP work against nginx and the fault server on loopback:
// URL fetches, resumable downloads, cancels, content-network downloads and
// the background list, write errors, and stopping with transfers in flight.
#include <rapidjson/document.h>

#include <atomic>
#include <mutex>
#include <random>
#include <set>

#include "engine/io/FileUtils.h"
#include "resource/CompressedData.h"
#include "resource/DownloadTask.h"
#include "resource/UpdateFileSource.h"
#include "resservice/ServiceFixture.h"
#include "support/LoopbackServers.h"
#include "update/Md5.h"

namespace kiln {
namespace {

// The same seed gives the same bytes on every run, as the generator's sequence is fixed by the
// standard. Random content makes a range that is repeated, lost or misplaced after a resume show
// up in a comparison, which a constant fill would hide.
std::string randomBytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(rng());
  return out;
}

std::string md5Of(const std::string& s) { return md5HexUpper(s.data(), s.size()); }

// An updater with a fixed update set; thread-safe like the real one.
class FakeUpdateSource : public UpdateFileSource {
 public:
  // Version "0" goes with a URL that has no version folder, cdn/ui/..., and "12" with
  // cdn/12/ui/..., as the sprite test lays them out.
  struct File {
    std::string md5;
    std::string version = "0";
  };
  // True means up to date. A name missing from outOfDate counts as current, so the service reads
  // it locally.
  bool CompareFileMD5(const std::string& name) override {
    std::lock_guard<std::mutex> lock(mutex);
    return !outOfDate.count(name);
  }
  std::string GetCDNPath() override {
    std::lock_guard<std::mutex> lock(mutex);
    return cdn;
  }
  std::string GetRemoteFileMD5(const std::string& name) override {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = files.find(name);
    return it == files.end() ? std::string() : it->second.md5;
  }
  std::string GetRemoteFileVersion(const std::string& name) override {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = files.find(name);
    return it == files.end() ? std::string("0") : it->second.version;
  }
  bool CanDownload() override {
    std::lock_guard<std::mutex> lock(mutex);
    return canDownload;
  }
  // Asking does not move the list on: the same name comes back until RefreshLocalFileInfo() or
  // GiveUpDownloadFile() advances the position, and an empty name marks the end. listAsked lets a
  // test count how often the service came for work.
  std::string GetDownloadFile() override {
    std::lock_guard<std::mutex> lock(mutex);
    ++listAsked;
    return position < list.size() ? list[position] : std::string();
  }
  int GetDownloadSpeed() override { return 0; }
  // True means the caller is done with the file, not that the file is good. A first mismatch sets
  // fallback and returns false; a second one returns true, clears the flag and, if advance is set,
  // moves the list on. The flag is shared by all files, so the two attempts have to come one after
  // the other.
  bool RefreshLocalFileInfo(const std::string& path, bool advance) override {
    std::lock_guard<std::mutex> lock(mutex);
    refreshed.push_back(path);
    // As the updater: a mismatch asks for one more attempt, then gives up.
    const std::string name = path.substr(path.rfind("patchs/") + 7);
    // The path has to contain "patchs/": the name is what follows those 7 characters, so
    // ".../patchs/bg/f1" looks up "bg/f1".
    auto it = files.find(name);
    const bool good = it != files.end() && test::readFile(path).size() > 0 && md5Of(test::readFile(path)) == it->second.md5;
    if (good || fallback) {
      fallback = false;
      if (advance) ++position;
      return true;
    }
    fallback = true;
    return false;
  }
  void GiveUpDownloadFile(const std::string& name) override {
    std::lock_guard<std::mutex> lock(mutex);
    givenUp.push_back(name);
    ++position;
  }
  // For polling while a worker moves the list. The mutex is not recursive, so the caller must not
  // hold it.
  size_t positionNow() {
    std::lock_guard<std::mutex> lock(mutex);
    return position;
  }

  // Public so that a test can change several fields under one lock and a worker does not see half
  // an update set.
  std::mutex mutex;
  std::set<std::string> outOfDate;
  std::map<std::string, File> files;
  std::string cdn;
  bool canDownload = false;
  std::vector<std::string> list;
  size_t position = 0;
  bool fallback = false;
  int listAsked = 0;
  std::vector<std::string> refreshed;
  std::vector<std::string> givenUp;
};

constexpr size_t kBigSize = 512 * 1024;

class TransferTest : public test::ServiceFixture {
 protected:
  // Runs once for the suite. Files and servers are shared, so whatever a test adds to files_ stays
  // there for the tests after it.
  static void SetUpTestSuite() {
    files_ = new test::TempDir();
    big_ = new std::string(randomBytes(kBigSize, 11));
    test::writeFile(files_->file("big.bin"), *big_);
    test::writeFile(files_->file("small.txt"), "hello, world\n");
    test::writeFile(files_->file("cdn/ui/media/hero.csprite"), "sprite v2");
    test::writeFile(files_->file("cdn/12/ui/versioned.csprite"), "sprite v12");
    for (int i = 0; i < 20; ++i) test::writeFile(files_->file("cdn/bg/f" + std::to_string(i)), "file " + std::to_string(i));
    nginx_ = new test::NginxServer(files_->path(), 64 * 1024);
    faults_ = new test::FaultServer(files_->path());
    ASSERT_TRUE(nginx_->start()) << nginx_->errorLog();
    ASSERT_TRUE(faults_->start()) << faults_->log();
  }
  static void TearDownTestSuite() {
    delete nginx_;
    delete faults_;
    delete files_;
    delete big_;
    nginx_ = nullptr;
    faults_ = nullptr;
  }
  void SetUp() override {
    ServiceFixture::SetUp();
    ASSERT_TRUE(nginx_ && faults_) << "servers did not start";
  }
  void TearDown() override {
    ServiceFixture::TearDown();
  }

  // Puts a fake updater in while the threads are stopped.
  std::shared_ptr<FakeUpdateSource> fakeUpdater() {
    auto fake = std::make_shared<FakeUpdateSource>();
    fake->cdn = nginx_->url("cdn/");
    // The stop frees requests in flight without delivering them, so those a test wants answered
    // must come after this call. The test and the service share the object, which lets the test go
    // on changing its fields, under the mutex once the threads run.
    service()->Stop();
    service()->setUpdateFileSource(fake);
    service()->Start();
    return fake;
  }

  static const std::string& big() { return *big_; }
  static test::TempDir* files_;
  static std::string* big_;
  static test::NginxServer* nginx_;
  static test::FaultServer* faults_;
};

test::TempDir* TransferTest::files_ = nullptr;
std::string* TransferTest::big_ = nullptr;
test::NginxServer* TransferTest::nginx_ = nullptr;
test::FaultServer* TransferTest::faults_ = nullptr;

TEST_F(TransferTest, UrlFetchesComeBackInMemory) {
  service()->SetRemoteUrlPath(faults_->url("files/"));
  struct Case {
    std::string path;
    ResRequestType type;
    int32_t result;
    std::string bytes;
  };
  // The three failures differ in kind, two by status and one by a broken transfer, yet look the
  // same to the listener: failed, with no bytes.
  const Case cases[] = {
      {nginx_->url("small.txt"), ResLocalFile, ResResultOk, "hello, world\n"},  // "http..." is a URL whatever the type
      {"small.txt", ResHttpUrl, ResResultOk, "hello, world\n"},                  // against the remote base
      {faults_->url("status/404"), ResHttpUrl, ResResultFailed, ""},
      {faults_->url("status/500"), ResHttpUrl, ResResultFailed, ""},
      {faults_->url("drop/1000/big.bin"), ResHttpUrl, ResResultFailed, ""},
  };
  std::vector<test::Recorder> listeners(std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i)
    service()->RequestAsyncLoad(cases[i].path, 500 + static_cast<uint32_t>(i), &listeners[i], 2, false, cases[i].type);
  ASSERT_TRUE(stepUntil([&] {
    for (auto& l : listeners)
      if (!l.frees) return false;
    return true;
  }));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].path);
    ASSERT_EQ(listeners[i].completions.size(), 1u);
    // The type is the one the request ran as: the first case asked for ResLocalFile and still
    // reports ResHttpUrl.
    EXPECT_EQ(listeners[i].completions[0].type, ResHttpUrl);
    EXPECT_EQ(listeners[i].completions[0].result, cases[i].result);
    EXPECT_EQ(listeners[i].completions[0].bytes, cases[i].bytes);
  }
}

TEST_F(TransferTest, AFetchIntoAFileResumesAndReportsProgressInOrder) {
  struct Case {
    const char* route;
    size_t partial;
  };
  // files/ with 100000 bytes on disk resumes, so 524288 - 100000 = 424288 bytes come in. norange/
  // starts over and sends all 524288, and so does files/ with nothing on disk.
  for (const Case& c : {Case{"files/", 100000}, Case{"norange/", 100000}, Case{"files/", 0}}) {
    SCOPED_TRACE(std::string(c.route) + std::to_string(c.partial));
    const std::string target = external() + "dl/big.bin";
    // A true prefix of the body, since a resumed transfer leaves it in place and adds the rest.
    test::writeFile(target, big().substr(0, c.partial));
    int64_t received = 0;
    int reports = 0;
    service()->AddUpdateProgressListner([&](int bytes, int) {
      received += bytes;
      ++reports;
    });
    test::Recorder listener;
    service()->RequestAsyncLoad(faults_->url(std::string(c.route) + "big.bin"), 900, &listener, 0, true, ResHttpUrl,
                                target);
    ASSERT_TRUE(stepUntil([&] { return listener.frees == 1; }));
    steps(2);  // progress queued after the completion
    ASSERT_EQ(listener.completions.size(), 1u);
    EXPECT_EQ(listener.completions[0].result, ResResultOk);
    EXPECT_EQ(listener.completions[0].bytes, "") << "a saved body is not delivered";
    // Compared inside EXPECT_TRUE so that a mismatch does not print half a megabyte.
    EXPECT_TRUE(test::readFile(target) == big()) << "the file is whole and in order";
    const bool resumed = std::string(c.route) == "files/";
    EXPECT_EQ(received, static_cast<int64_t>(resumed ? kBigSize - c.partial : kBigSize));
    EXPECT_GT(reports, 0);
    // The listener holds references to this pass's locals, so it must be gone before they are.
    service()->RemoveUpdateProgressListner();
  }
}

TEST_F(TransferTest, DownHttpFileResumesAgainstBothServers) {
  for (const std::string& base : {nginx_->url(), faults_->url("files/")}) {
    SCOPED_TRACE(base);
    const std::string target = external() + "patchs/p1.data";
    test::writeFile(target, big().substr(0, 200000));
    service()->SetRemoteUrlPath(base);
    int64_t progressed = 0;
    // Each starts with a value other than the expected one, so a callback that passes the wrong
    // thing, or nothing, is noticed.
    bool done = false, ok = false, byUser = true;
    uint32_t length = 99;
    const char* bytes = "x";
    DownloadTask* task = service()->downHttpFile(
        "big.bin",
        [&](bool result, const char* b, uint32_t n, bool cancelledByUser) {
          done = true;
          ok = result;
          bytes = b;
          length = n;
          byUser = cancelledByUser;
        },
        target, [&](int received, int) { progressed += received; });
    EXPECT_EQ(task->url(), base + "big.bin") << "a relative URL is taken against the remote base";
    ASSERT_TRUE(stepUntil([&] { return done; }));
    steps(2);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(byUser);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_TRUE(test::readFile(target) == big());
    EXPECT_EQ(progressed, static_cast<int64_t>(kBigSize - 200000));
  }
}

TEST_F(TransferTest, DownHttpFileIntoMemoryAndTheErrorsOfAFile) {
  std::string body;
  bool ok = false, done = false;
  service()->downHttpFile(
      nginx_->url("small.txt"),
      [&](bool result, const char* b, uint32_t n, bool) {
        done = true;
        ok = result;
        if (b) {
          body.assign(b, n);
          // The body is followed by a terminator that the length leaves out: 13 bytes of text, and
          // b[13] is zero.
          EXPECT_EQ(b[n], '\0');
        }
      },
      "", nullptr);
  ASSERT_TRUE(stepUntil([&] { return done; }));
  EXPECT_TRUE(ok);
  EXPECT_EQ(body, "hello, world\n");

  // A target that cannot be opened: the write error reaches the scripts.
  test::writeFile(external() + "blocker", "a file where a directory should be");
  // ok is still true from the first download, so the check below proves that the second callback
  // set it.
  done = false;
  service()->downHttpFile(nginx_->url("small.txt"), [&](bool result, const char*, uint32_t, bool) {
    done = true;
    ok = result;
  }, external() + "blocker/x.bin", nullptr);
  ASSERT_TRUE(stepUntil([&] { return done && luaNumber("#errors") >= 1; }));
  EXPECT_FALSE(ok);
  EXPECT_EQ(luaString("errors[1]"), "_limitspeed");

  test::Recorder listener;
  service()->RequestAsyncLoad(nginx_->url("small.txt"), 77, &listener, 0, false, ResHttpUrl,
                              external() + "blocker/y.bin");
  ASSERT_TRUE(stepUntil([&] { return listener.frees == 1 && luaNumber("#errors") >= 2; }));
  EXPECT_EQ(listener.completions[0].result, ResResultFailed);
  // The name passed on tells the two paths apart: "_limitspeed" for downHttpFile(),
  // "ExcuteHttpRequest" for a load into a file.
  EXPECT_EQ(luaString("errors[2]"), "ExcuteHttpRequest");
}

TEST_F(TransferTest, ACancelledDownloadEndsPromptly) {
  bool done = false, ok = true, byUser = false;
  const std::string target = external() + "slow.bin";
  DownloadTask* task = service()->downHttpFile(
      faults_->url("drip/1024/50/big.bin"),
      [&](bool result, const char*, uint32_t, bool cancelledByUser) {
        done = true;
        ok = result;
        byUser = cancelledByUser;
      },
      target, nullptr);
  // Taken now, because the service owns the task and the pointer may be dead once frames run.
  const uint32_t id = task->getTaskId();
  // With 2048 bytes on disk the transfer is surely under way, so the cancel meets a running
  // download.
  ASSERT_TRUE(stepUntil([&] { return test::readFile(target).size() >= 2048; }));
  const auto start = std::chrono::steady_clock::now();
  service()->cancelTask(id);
  ASSERT_TRUE(stepUntil([&] { return done; }, 5));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_FALSE(ok);
  EXPECT_TRUE(byUser);
  EXPECT_LT(test::readFile(target).size(), kBigSize);
}

TEST_F(TransferTest, StopEndsTransfersInFlight) {
  test::Recorder stalled, slow;
  service()->RequestAsyncLoad(faults_->url("stall-headers"), 1, &stalled, 0, false, ResHttpUrl);
  bool done = false;
  service()->downHttpFile(faults_->url("drip/512/100/big.bin"), [&](bool, const char*, uint32_t, bool) { done = true; },
                          external() + "drip.bin", nullptr);
  auto fake = fakeUpdater();  // restarts the threads: the requests above are freed
  EXPECT_EQ(stalled.frees, 1);
  service()->RequestAsyncLoad(faults_->url("stall-headers"), 2, &slow, 0, false, ResHttpUrl);
  service()->downHttpFile(faults_->url("drip/512/100/big.bin"), [&](bool, const char*, uint32_t, bool) { done = true; },
                          external() + "drip.bin", nullptr);
  // No frame runs here; the pause gives the workers time to connect, so Stop() meets open
  // transfers and not just queued requests.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto start = std::chrono::steady_clock::now();
  service()->Stop();
  // A stalled transfer brings no data to react to, so the stop has to break it off itself to stay
  // below this bound.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(slow.frees, 1);
  EXPECT_TRUE(slow.completions.empty());
  EXPECT_EQ(service()->validate(), "");
}

TEST_F(TransferTest, OutOfDateSpritesComeFromTheContentNetwork) {
  auto fake = fakeUpdater();
  const std::vector<uint8_t> wrappedBytes =
      wrapCompressedData(reinterpret_cast<const uint8_t*>("packed sprite"), 13);
  const std::string packed(wrappedBytes.begin(), wrappedBytes.end());
  test::writeFile(files_->file("cdn/ui/packed.csprite"), packed);
  {
    std::lock_guard<std::mutex> lock(fake->mutex);
    fake->outOfDate = {"ui/media/hero.csprite", "ui/versioned.csprite", "ui/bad.csprite", "ui/packed.csprite"};
    // The digest covers the wrapped bytes as served, not the text inside, so the check has to come
    // before the unwrapping.
    fake->files["ui/packed.csprite"] = {md5Of(packed), "0"};
    fake->files["ui/media/hero.csprite"] = {md5Of("sprite v2"), "0"};
    fake->files["ui/versioned.csprite"] = {md5Of("sprite v12"), "12"};
    // Does not match the "corrupt" body served for this name, so the download has to fail.
    fake->files["ui/bad.csprite"] = {md5Of("what the server should have"), "0"};
  }
  test::writeFile(files_->file("cdn/ui/bad.csprite"), "corrupt");
  // A packaged copy exists, and still the request is expected to fail rather than fall back on it;
  // the later lookup finds the copy because nothing was saved over it.
  test::writeFile(assets() + "/ui/bad.csprite", "the packaged copy");
  test::writeFile(assets() + "/ui/current.csprite", "current");
  struct Case {
    std::string path;
    int32_t type, result;
    std::string bytes;
  };
  const Case cases[] = {
      {"ui/media/hero.csprite", ResCdnDownload, ResResultOk, "sprite v2"},
      {"ui/versioned.csprite", ResCdnDownload, ResResultOk, "sprite v12"},
      {"ui/bad.csprite", ResCdnDownload, ResResultFailed, ""},
      {"ui/packed.csprite", ResCdnDownload, ResResultOk, "packed sprite"},  // delivered unwrapped
      {"ui/current.csprite", ResLocalFile, ResResultOk, "current"},
  };
  std::vector<test::Recorder> listeners(std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i)
    service()->RequestAsyncLoad(cases[i].path, 40 + static_cast<uint32_t>(i), &listeners[i], 2);
  ASSERT_TRUE(stepUntil([&] {
    for (auto& l : listeners)
      if (!l.frees) return false;
    return true;
  }));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].path);
    ASSERT_EQ(listeners[i].completions.size(), 1u);
    EXPECT_EQ(listeners[i].completions[0].type, cases[i].type);
    EXPECT_EQ(listeners[i].completions[0].result, cases[i].result);
    EXPECT_EQ(listeners[i].completions[0].bytes, cases[i].bytes);
  }
  EXPECT_EQ(test::readFile(patchs() + "ui/media/hero.csprite"), "sprite v2");
  // The version is part of the URL but not of the saved path.
  EXPECT_EQ(test::readFile(patchs() + "ui/versioned.csprite"), "sprite v12");
  EXPECT_EQ(test::readFile(patchs() + "ui/bad.csprite"), "") << "a body with the wrong digest is never saved";
  EXPECT_EQ(test::readFile(patchs() + "ui/packed.csprite"), packed) << "saved as received";
  EXPECT_EQ(FileUtils::getInstance()->getStringFromFile("ui/bad.csprite"), "the packaged copy");
  steps(2);
  EXPECT_EQ(luaNumber("#downloaded"), 1) << "only a media sprite is announced";
  EXPECT_EQ(luaString("downloaded[1]"), "ui/media/hero.csprite");
}

TEST_F(TransferTest, TheBackgroundListIsFetchedAndUnsafeNamesAreSkipped) {
  auto fake = fakeUpdater();
  {
    std::lock_guard<std::mutex> lock(fake->mutex);
    for (int i = 0; i < 17; ++i) {
      const std::string name = "bg/f" + std::to_string(i);
      fake->files[name] = {md5Of("file " + std::to_string(i)), "0"};
      fake->list.push_back(name);
      // Lands at index 4, after f0 to f3. Joined to patchs/ it would point outside that folder.
      if (i == 3) fake->list.push_back("../escape");
    }
    fake->canDownload = true;
  }
  service()->NotifyHttpDownloadHandle();
  // 17 files refreshed plus one name given up make 18 steps, so skipping a name does not stall the
  // list.
  ASSERT_TRUE(stepUntil([&] { return fake->positionNow() == 18; }));
  for (int i = 0; i < 17; ++i) EXPECT_EQ(test::readFile(patchs() + "bg/f" + std::to_string(i)), "file " + std::to_string(i));
  // Held to the end of the test, since a worker may still be asking for the next name.
  std::lock_guard<std::mutex> lock(fake->mutex);
  EXPECT_EQ(fake->givenUp, std::vector<std::string>{"../escape"});
  EXPECT_TRUE(logs().contains("download unlimit!")) << "the 17th download lifts the adaptive limit";
}

TEST_F(TransferTest, FailedBackgroundDownloadsBackOff) {
  auto fake = fakeUpdater();
  {
    std::lock_guard<std::mutex> lock(fake->mutex);
    fake->cdn = faults_->url("status/503/");  // every attempt fails
    fake->files["x.bin"] = {md5Of("x"), "0"};
    fake->list = {"x.bin"};
    fake->canDownload = true;
  }
  service()->NotifyHttpDownloadHandle();
  // By this log line both attempts at x.bin have failed and the pause has begun.
  ASSERT_TRUE(stepUntil([&] { return logs().contains("next try in 5 s"); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  service()->NotifyHttpDownloadHandle();  // a wake-up does not cut the wait short
  // The two half seconds add up to 1 s, well inside the 5 s pause, so a second request for the
  // list by now would have to come from the wake-up.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::lock_guard<std::mutex> lock(fake->mutex);
  EXPECT_EQ(fake->listAsked, 1) << "one file, two attempts, then a pause";
  // The file stays at the head of the list and is still due after the pause.
  EXPECT_EQ(fake->position, 0u);
}

TEST_F(TransferTest, ScriptsPostFormsAndUploadOnlyTheirOwnFiles) {
  test::writeFile(external() + "logs/today.log", "log lines");
  test::writeFile(files_->file("secret.txt"), "not for upload");
  // The values of fileLog and fileOther are paths: one below external(), one in the servers'
  // directory. posted stays nil until the callback has run, which is what the wait looks for.
  runLua("ResService:getInstance():postHttpTask('" + faults_->url("echo") +
         "', {name = 'kiln', fileLog = '" + external() + "logs/today.log', fileOther = '" + files_->file("secret.txt") +
         "'}, function(ok, body) posted = {ok = ok, body = body} end)");
  ASSERT_TRUE(stepUntil([&] { return luaString("posted ~= nil") == "true"; }));
  EXPECT_EQ(luaString("posted.ok"), "true");
  rapidjson::Document echo;
  echo.Parse(luaString("posted.body").c_str());
  ASSERT_TRUE(echo.IsObject() && echo.HasMember("parts"));
  std::map<std::string, std::string> parts;
  for (auto& part : echo["parts"].GetArray()) {
    // A part without text is still entered, with an empty string, so count() tells whether it was
    // sent.
    parts[part["name"].GetString()] = part.HasMember("text") && part["text"].IsString() ? part["text"].GetString() : "";
  }
  EXPECT_EQ(parts.count("name"), 1u);
  EXPECT_EQ(parts["name"], "kiln");
  EXPECT_EQ(parts.count("fileLog"), 1u);
  EXPECT_EQ(parts.count("fileOther"), 0u) << "a file outside the application's data is not sent";

  // All seven arguments are given here, so the call goes out and the 500 reaches the callback as
  // ok = false.
  runLua("ResService:getInstance():asyncHttpRequest('" + faults_->url("status/500") +
         "', true, {a = 'b'}, {c = 'd'}, function(ok, body) failed = ok end, 0, 2000)");
  ASSERT_TRUE(stepUntil([&] { return luaString("failed") == "false"; }));
  // Clears earlier lines so that the message can only come from the calls that follow.
  logs().clear();
  runLua("ResService:getInstance():asyncHttpRequest('x', {}, function() end)");
  EXPECT_TRUE(logs().contains("asyncHttpRequest has wrong number of arguments: 3, was expecting 7"));
  runLua("ResService:getInstance():postHttpTask('', {})");
  EXPECT_EQ(service()->taskCount(), 0u) << "no task without a URL";
}

}  // namespace
}  // namespace kiln
