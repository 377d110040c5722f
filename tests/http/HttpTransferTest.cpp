// HTTP transfers against real servers on loopback: nginx for the ordinary
// paths, the fault server for broken ones.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <rapidjson/document.h>

#include "support/LoopbackServers.h"
#include "support/TestSupport.h"
#include "update/DownloadFileSink.h"
#include "update/LibcurlWrapper.h"
#include "update/Md5.h"
#include "update/PathTool.h"

namespace kiln {
namespace {

using Clock = std::chrono::steady_clock;

// The steady clock is unaffected by wall-clock adjustments, so the time limits checked below
// cannot be upset by them.
double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The generator's sequence is fixed by its seed, so each run gets the same bytes. The contents do
// not repeat in a simple pattern, so a range that lands at the wrong offset or arrives twice shows
// up in a comparison.
std::string randomBytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(rng());
  return out;
}

// Several tests derive their numbers from this size: 1 MiB takes 2 s at 512 KiB/s, 8 s at 128
// KiB/s and 16 s at 64 KiB/s. The drop and stall offsets (300000 and 100000) must also stay below
// it.
constexpr size_t kDataSize = 1024 * 1024;

// The servers and the files they serve are static and shared by the suite, because starting
// servers for each test would be slow. Tests must leave the served files unchanged and write only
// below work_, which is new for each test.
class HttpTransfer : public ::testing::Test {
 protected:
  // The library is initialised before any wrapper exists, and the files are in place before the
  // servers start. A failed assertion returns from this function at once, so later pointers may
  // still be null; SetUp and TearDownTestSuite both allow for that.
  static void SetUpTestSuite() {
    ASSERT_TRUE(LibcurlWrapper::globalInit());
    files_ = new test::TempDir();
    data_ = new std::string(randomBytes(kDataSize, 7));
    test::writeFile(files_->file("data.bin"), *data_);
    test::writeFile(files_->file("small.txt"), "hello, world\n");
    // A prefix of data.bin, so a test can check it against data().substr(0, 65536) without keeping
    // a second copy.
    test::writeFile(files_->file("medium.bin"), data_->substr(0, 64 * 1024));
    test::writeFile(files_->file("empty.bin"), "");
    nginx_ = new test::NginxServer(files_->path(), 64 * 1024);
    faults_ = new test::FaultServer(files_->path());
    ASSERT_TRUE(nginx_->start()) << nginx_->errorLog();
    ASSERT_TRUE(faults_->start()) << faults_->log();
  }

  // The servers go before the directory they serve. Deleting a null pointer does nothing, so this
  // also works after a set-up that stopped early. The library's cleanup comes last, when the
  // tests' wrappers are gone.
  static void TearDownTestSuite() {
    delete nginx_;
    delete faults_;
    delete files_;
    delete data_;
    nginx_ = nullptr;
    faults_ = nullptr;
    files_ = nullptr;
    data_ = nullptr;
    LibcurlWrapper::globalCleanup();
  }

  void SetUp() override {
    // A fatal failure here keeps the test body from running, which would otherwise dereference the
    // null server pointers.
    ASSERT_TRUE(nginx_ && faults_) << "servers did not start";
    // A fresh directory lets tests reuse names such as data.bin without finding a partial file
    // from another test and resuming it.
    work_ = std::make_unique<test::TempDir>();
  }

  static const std::string& data() { return *data_; }
  static std::string dataMd5() { return md5HexUpper(data_->data(), data_->size()); }
  std::string workFile(const std::string& name) const { return work_->file(name); }

  // A GET into a string.
  static bool get(const std::string& url, std::string& body, long* status = nullptr) {
    // A separate wrapper, so that a query does not disturb the state of the one under test.
    LibcurlWrapper http;
    // EXPECT rather than ASSERT, since ASSERT needs a function returning void.
    EXPECT_TRUE(http.Init(2000, 10000));
    const bool ok = http.SendRequest(url, {}, &body, nullptr);
    if (status) *status = http.responseCode();
    return ok;
  }

  // The headers of the fault server's last request.
  static rapidjson::Document lastRequest() {
    // The fault server's log lists this query too, as its last entry. With two earlier requests
    // the array has three elements and the wanted one is at index 3 - 2 = 1. A test must therefore
    // call this straight after the request it wants to inspect.
    std::string text;
    EXPECT_TRUE(get(faults_->url("requests"), text));
    rapidjson::Document all;
    all.Parse(text.c_str());
    // Stays a JSON null when the log is not an array or is too short, which is why callers assert
    // IsObject() before reading members.
    rapidjson::Document last;
    // The copy is made with the result's own allocator, because the values in all are freed when
    // this function returns.
    if (all.IsArray() && all.Size() >= 2) last.CopyFrom(all[all.Size() - 2], last.GetAllocator());
    return last;  // the one before this query
  }

  static test::TempDir* files_;
  static std::string* data_;
  static test::NginxServer* nginx_;
  static test::FaultServer* faults_;
  std::unique_ptr<test::TempDir> work_;
};

test::TempDir* HttpTransfer::files_ = nullptr;
std::string* HttpTransfer::data_ = nullptr;
test::NginxServer* HttpTransfer::nginx_ = nullptr;
test::FaultServer* HttpTransfer::faults_ = nullptr;

// Adds up progress reports. The transfer's thread writes the fields while a cancelling or steering
// thread polls them, hence the atomics.
struct ProgressLog {
  std::atomic<uint64_t> received{0};
  std::atomic<uint32_t> total{0};
  std::atomic<int> calls{0};
  static int report(void* data, uint32_t bytes, uint32_t total) {
    auto* p = static_cast<ProgressLog*>(data);
    // Each report carries the bytes since the last one, not a running total; the tests compare
    // this sum with the size of the whole transfer.
    p->received += bytes;
    // A zero total is skipped, so a report without a size does not erase one already seen.
    if (total) p->total = total;
    ++p->calls;
    // Zero lets the transfer go on; CallbacksCanStopTheTransfer covers a non-zero answer.
    return 0;
  }
};

// ---- ordinary transfers

TEST_F(HttpTransfer, GetIntoMemory) {
  struct Case {
    const char* name;
    std::string expected;
  };
  // The empty file checks that a body of no bytes still counts as success.
  const Case cases[] = {{"small.txt", "hello, world\n"}, {"data.bin", data()}, {"empty.bin", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      LibcurlWrapper http;
      ASSERT_TRUE(http.Init(2000, 10000));
      EXPECT_EQ(http.errorText(), "No Error");
      std::string body;
      EXPECT_TRUE(http.SendRequest(nginx_->url(c.name), {}, &body, nullptr)) << http.errorText();
      EXPECT_EQ(http.responseCode(), 200);
      EXPECT_EQ(http.errorText(), "No Error");
      // Compared inside EXPECT_TRUE so that a mismatch does not print a megabyte of binary data.
      EXPECT_TRUE(body == c.expected);
    }
    {
      LibcurlWrapper http;
      // The second round covers the byte vector as output, and runs with both time limits off.
      ASSERT_TRUE(http.Init(0, 0));
      std::vector<uint8_t> bytes;
      EXPECT_TRUE(http.SendRequest(nginx_->url(c.name), {}, nullptr, &bytes)) << http.errorText();
      EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == c.expected);
    }
  }
}

TEST_F(HttpTransfer, DownloadIntoAFileWithProgress) {
  // The work directory is new, so patchs/sub does not exist yet and open() has to create it.
  const std::string path = workFile("patchs/sub/data.bin");
  DownloadFileSink file;
  ASSERT_TRUE(file.open(path));
  EXPECT_EQ(file.offset(), 0);
  LibcurlWrapper http;
  ASSERT_TRUE(http.Init(2000, 10000));
  // The sink must be attached before the request. With neither a string nor a vector passed to
  // SendRequest, it is the body's only destination.
  file.attach(http);
  ProgressLog progress;
  http.setProgressFunc(&ProgressLog::report, &progress);
  ASSERT_TRUE(http.SendRequest(nginx_->url("data.bin"), {}, nullptr, nullptr)) << http.errorText();
  // The file is closed before it is read back, and the result is checked because a late write
  // error may only appear here.
  ASSERT_TRUE(file.close());
  EXPECT_EQ(progress.received, kDataSize);
  EXPECT_EQ(progress.total, kDataSize);
  EXPECT_TRUE(test::readFile(path) == data());
  EXPECT_TRUE(PathTool::FileMatchesMd5(path, dataMd5()));
}

// ---- resuming

TEST_F(HttpTransfer, ResumeAfterADroppedConnectionEndsByteIdentical) {
  const std::string path = workFile("data.bin");
  const size_t dropAt = 300000;
  {
    DownloadFileSink file;
    ASSERT_TRUE(file.open(path));
    LibcurlWrapper http;
    ASSERT_TRUE(http.Init(2000, 10000));
    file.attach(http);
    // Bytes did arrive, but fewer than promised, so the send has to report failure.
    EXPECT_FALSE(http.SendRequest(faults_->url("drop/" + std::to_string(dropAt) + "/data.bin"), {}, nullptr,
                                  nullptr));
    file.close();
  }
  // What arrived before the drop stays.
  ASSERT_EQ(test::readFile(path), data().substr(0, dropAt));
  // The digest of a prefix differs from that of the whole, so a partial download cannot pass for a
  // finished one.
  EXPECT_FALSE(PathTool::FileMatchesMd5(path, dataMd5()));

  // Both objects are new, so the offset can only come from the size of the file on disk, as it
  // would after a restart of the program.
  DownloadFileSink file;
  ASSERT_TRUE(file.open(path));
  EXPECT_EQ(file.offset(), int64_t(dropAt));
  LibcurlWrapper http;
  ASSERT_TRUE(http.Init(2000, 10000));
  file.attach(http);
  ProgressLog progress;
  http.setProgressFunc(&ProgressLog::report, &progress);
  ASSERT_TRUE(http.SendRequest(nginx_->url("data.bin"), {}, nullptr, nullptr)) << http.errorText();
  ASSERT_TRUE(file.close());
  // A 206 together with restarted() being false shows that the download was continued; equal
  // contents alone would also result from fetching everything again.
  EXPECT_EQ(http.responseCode(), 206);
  EXPECT_FALSE(file.restarted());
  // Progress counts this transfer only: 1048576 - 300000 = 748576 bytes.
  EXPECT_EQ(progress.received, kDataSize - dropAt);
  EXPECT_TRUE(test::readFile(path) == data());
  EXPECT_TRUE(PathTool::FileMatchesMd5(path, dataMd5()));
}

TEST_F(HttpTransfer, AResumeAsksForTheRangeFromItsOffset) {
  const std::string path = workFile("data.bin");
  test::writeFile(path, data().substr(0, 1000));
  DownloadFileSink file;
  ASSERT_TRUE(file.open(path));
  LibcurlWrapper http;
  ASSERT_TRUE(http.Init(2000, 10000));
  file.attach(http);
  // The fault server is used here because it records the request headers, which lastRequest()
  // reads back.
  ASSERT_TRUE(http.SendRequest(faults_->url("files/data.bin"), {}, nullptr, nullptr)) << http.errorText();
  file.close();
  EXPECT_EQ(http.responseCode(), 206);
  EXPECT_TRUE(test::readFile(path) == data());

  const rapidjson::Document request = lastRequest();
  ASSERT_TRUE(request.IsObject());
  EXPECT_STREQ(request["path"].GetString(), "/files/data.bin");
  // Asserted first, since rapidjson does not allow reading a member that does not exist.
  ASSERT_TRUE(request["headers"].HasMember("Range"));
  // The 1000 bytes on disk are offsets 0 to 999, so the first one missing is 1000. The open end
  // asks for everything after it.
  EXPECT_STREQ(request["headers"]["Range"].GetString(), "bytes=1000-");
  EXPECT_FALSE(request["headers"].HasMember("Expect"));
}

TEST_F(HttpTransfer, AServerThatIgnoresTheRangeRestartsTheFile) {
  const std::string path = workFile("data.bin");
  test::writeFile(path, std::string(1000, 'g'));  // not even the right prefix
  DownloadFileSink file;
  ASSERT_TRUE(file.open(path));
  LibcurlWrapper http;
  ASSERT_TRUE(http.Init(2000, 10000));
  file.attach(http);
  // The answer is a 200 with the whole body. Appending it would give 1000 + 1048576 bytes, so the
  // sink has to discard what it had before writing.
  ASSERT_TRUE(http.SendRequest(faults_->url("norange/data.bin"), {}, nullptr, nullptr)) << http.errorText();
  ASSERT_TRUE(file.close());
  EXPECT_EQ(http.responseCode(), 200);
  EXPECT_TRUE(file.restarted());
  EXPECT_TRUE(test::readFile(path) == data());
}

TEST_F(HttpTransfer, UnusableRangeAnswersWriteNothing) {
  struct Case {
    const char* name;
    std::string url;
    long status;
  };
  // The first answer has the very status a resume hopes for, so the status alone is not enough to
  // accept it. In the second, small.txt has 13 bytes and a range from 1000 cannot be met.
  const Case cases[] = {
      {"206 from the wrong offset", faults_->url("badrange/data.bin"), 206},
      {"range past the end (416)", nginx_->url("small.txt"), 416},
      {"missing file", nginx_->url("nothing.bin"), 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = workFile("partial.bin");
    const std::string partial = data().substr(0, 1000);
    // Each case rewrites the same path, so each one starts with 1000 good bytes that a later
    // attempt could still resume from.
    test::writeFile(path, partial);
    DownloadFileSink file;
    ASSERT_TRUE(file.open(path));
    LibcurlWrapper http;
    ASSERT_TRUE(http.Init(2000, 10000));
    file.attach(http);
    EXPECT_FALSE(http.SendRequest(c.url, {}, nullptr, nullptr));
    file.close();
    EXPECT_EQ(http.responseCode(), c.status);
    EXPECT_TRUE(test::readFile(path) == partial);
  }
}

// ---- error answers

TEST_F(HttpTransfer, ErrorStatusesFailAndDeliverNoBody) {
  struct Case {
    const char* name;
    std::string url;
    long status;
  };
  // The redirects must end with their own 302. Following the first would replace that status with
  // a connection failure, and following the second would read a local file.
  const Case cases[] = {
      {"nginx 404", nginx_->url("missing.bin"), 404},
      {"404", faults_->url("status/404"), 404},
      {"500", faults_->url("status/500"), 500},
      {"403", faults_->url("status/403"), 403},
      {"redirect (not followed)", faults_->url("redirect?to=http://127.0.0.1:1/x"), 302},
      {"redirect to file:", faults_->url("redirect?to=file:///etc/passwd"), 302},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LibcurlWrapper http;
    ASSERT_TRUE(http.Init(2000, 10000));
    std::string body;
    EXPECT_FALSE(http.SendRequest(c.url, {}, &body, nullptr));
    EXPECT_EQ(http.responseCode(), c.status);
    EXPECT_EQ(body, "");
    // The caller can tell an HTTP error from success by the text as well, although the connection
    // itself worked.
    EXPECT_NE(http.errorText(), "No Error");

    // Into a file: the error page is not appended.
    const std::string path = workFile("f.bin");
    // With existing contents the check catches both an appended error page and a file truncated
    // too early.
    test::writeFile(path, "kept");
    DownloadFileSink file;
    ASSERT_TRUE(file.open(path));
    LibcurlWrapper http2;
    ASSERT_TRUE(http2.Init(2000, 10000));
    file.attach(http2);
    EXPECT_FALSE(http2.SendRequest(c.url, {}, nullptr, nullptr));
    file.close();
    EXPECT_EQ(test::readFile(path), "kept");
  }
}

TEST_F(HttpTransfer, OnlyWebProtocolsAreFetched) {
  // The last entry has no scheme. Libcurl would normally guess one, usually HTTP, so it has to be
  // refused explicitly.
  const std::string urls[] = {"file:///etc/hostname", "ftp://127.0.0.1/x", "gopher://127.0.0.1/x",
                              "dict://127.0.0.1/x", "127.0.0.1/nothing-scheme-guessing"};
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    LibcurlWrapper http;
    ASSERT_TRUE(http.Init(500, 1000));
    std::string body;
    EXPECT_FALSE(http.SendRequest(url, {}, &body, nullptr));
    EXPECT_EQ(body, "");
  }
  // Without Init even a good address is refused.
  LibcurlWrapper notInitialised;
  std::string body;
  EXPECT_FALSE(notInitialised.SendRequest(nginx_->url("small.txt"), {}, &body, nullptr));
}

// ---- time limits

TEST_F(HttpTransfer, ASilentServerTimesOut) {
  LibcurlWrapper http;
  // The server accepts the connection but sends nothing, so the 600 ms total limit has to end the
  // request, not the connect limit.
  ASSERT_TRUE(http.Init(500, 600));
  std::string body;
  const auto start = Clock::now();
  EXPECT_FALSE(http.SendRequest(faults_->url("stall-headers"), {}, &body, nullptr));
  // Far above the 600 ms limit, so a busy machine does not fail the test, yet a request that hangs
  // does.
  EXPECT_LT(secondsSince(start), 5.0);
  // No status line was received, so there is no code to report.
  EXPECT_EQ(http.responseCode(), 0);
  // The first letter is left out so that both "Timed out" and "timed out" match.
  EXPECT_NE(http.errorText().find("imed out"), std::string::npos) << http.errorText();
}

TEST_F(HttpTransfer, AStallMidBodyFailsWithoutAnyTimeoutSet) {
  const std::string path = workFile("data.bin");
  DownloadFileSink file;
  ASSERT_TRUE(file.open(path));
  LibcurlWrapper http;
  ASSERT_TRUE(http.Init(0, 0));  // no connect or total timeout
  file.attach(http);
  // The only limit in force here: the transfer has to end about 800 ms after the data stops.
  http.setStallTimeoutMs(800);
  const auto start = Clock::now();
  EXPECT_FALSE(http.SendRequest(faults_->url("stall/100000/data.bin"), {}, nullptr, nullptr));
  EXPECT_LT(secondsSince(start), 5.0);
  file.close();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(http.errorText().rfind("stalled", 0), 0u) << http.errorText();
  EXPECT_EQ(test::readFile(path), data().substr(0, 100000));
}

TEST_F(HttpTransfer, TotalTimeoutAppliesUnlessAWriteFunctionClearsIt) {
  // 64 KiB in 16 KiB drips every 150 ms: about 0.6 s.
  const std::string url = faults_->url("drip/16384/150/medium.bin");
  {
    LibcurlWrapper http;
    // The total limit of 250 ms is shorter than the 0.6 s the body needs, so this transfer is cut
    // off.
    ASSERT_TRUE(http.Init(1000, 250));
    EXPECT_EQ(http.timeoutMs(), 250);
    EXPECT_TRUE(http.forbidsReuse());
    std::string body;
    EXPECT_FALSE(http.SendRequest(url, {}, &body, nullptr));
  }
  {
    LibcurlWrapper http;
    // Without limits the same slow body arrives in full, which shows that the failure above came
    // from the limit and not from the server.
    ASSERT_TRUE(http.Init(0, 0));
    EXPECT_EQ(http.connectTimeoutMs(), 0);
    EXPECT_EQ(http.timeoutMs(), 0);
    EXPECT_FALSE(http.forbidsReuse());
    std::string body;
    EXPECT_TRUE(http.SendRequest(url, {}, &body, nullptr)) << http.errorText();
    EXPECT_TRUE(body == data().substr(0, 64 * 1024));
  }
  {
    const std::string path = workFile("medium.bin");
    DownloadFileSink file;
    ASSERT_TRUE(file.open(path));
    LibcurlWrapper http;
    // The same limits as in the first block. Init sets 250 ms and attach, called after it, clears
    // the total, so the 0.6 s download completes.
    ASSERT_TRUE(http.Init(1000, 250));
    file.attach(http);  // long downloads are not cut by Init's total timeout
    EXPECT_EQ(http.timeoutMs(), 0);
    EXPECT_TRUE(http.SendRequest(url, {}, nullptr, nullptr)) << http.errorText();
    file.close();
    EXPECT_TRUE(test::readFile(path) == data().substr(0, 64 * 1024));
  }
}

// ---- steering from another thread

TEST_F(HttpTransfer, CancelFromAnotherThreadKeepsThePartialFile) {
  const std::string path = workFile("data.bin");
  DownloadFileSink file;
  ASSERT_TRUE(file.open(path));
  auto http = std::make_unique<LibcurlWrapper>();
  // With no time limits, a failed send below can be put down to the cancel.
  ASSERT_TRUE(http->Init(0, 0));
  file.attach(*http);
  ProgressLog progress;
  http->setProgressFunc(&ProgressLog::report, &progress);
  // The task keeps the control; the wrapper itself stays on its thread.
  std::shared_ptr<TransferControl> control = http->control();
  std::atomic<int64_t> cancelledAtNs{0};
  std::thread canceller([&] {
    const auto start = Clock::now();
    // The 10 s bound lets the thread finish even if no data arrives, so that join() below cannot
    // wait forever.
    while (progress.received < 40000 && secondsSince(start) < 10)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Noted before the flag is set, so the measured delay covers the whole reaction to the cancel.
    cancelledAtNs = Clock::now().time_since_epoch().count();
    control->cancelled = true;
  });
  // nginx sends /limited/ at 64 KiB/s: the whole file would take 16 s.
  const bool ok = http->SendRequest(nginx_->url("limited/data.bin"), {}, nullptr, nullptr);
  // Taken before join(), so waiting for the thread is not counted.
  const auto returnedNs = Clock::now().time_since_epoch().count();
  canceller.join();
  file.close();
  EXPECT_FALSE(ok);
  EXPECT_TRUE(http->cancelled());
  EXPECT_EQ(http->errorText(), "cancelled");
  EXPECT_LT((returnedNs - cancelledAtNs.load()) / 1e9, 2.5);
  const std::string partial = test::readFile(path);
  // The cancel came only after 40000 bytes were reported, and what was reported must be on disk
  // once the sink is closed.
  EXPECT_GE(partial.size(), 40000u);
  EXPECT_LT(partial.size(), kDataSize);
  EXPECT_TRUE(partial == data().substr(0, partial.size()));
}

TEST_F(HttpTransfer, CancelOnAStalledConnection) {
  LibcurlWrapper http;
  ASSERT_TRUE(http.Init(0, 0));
  std::thread canceller([&http] {
    // Gives the request time to be sent and to start waiting, so the cancel has to be noticed
    // while no data is arriving.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    http.Cancel();
  });
  const auto start = Clock::now();
  std::string body;
  EXPECT_FALSE(http.SendRequest(faults_->url("stall-headers"), {}, &body, nullptr));
  // The thread holds a reference to http, so it must end before http goes out of scope.
  canceller.join();
  EXPECT_LT(secondsSince(start), 3.0);
  EXPECT_EQ(http.errorText(), "cancelled");
}

TEST_F(HttpTransfer, CancelBeforeSendingSendsNothing) {
  LibcurlWrapper http;
  ASSERT_TRUE(http.Init(2000, 10000));
  // The cancel is remembered: SendRequest does not clear it when it starts.
  http.Cancel();
  std::string body;
  EXPECT_FALSE(http.SendRequest(nginx_->url("small.txt"), {}, &body, nullptr));
  EXPECT_EQ(body, "");
  EXPECT_EQ(http.responseCode(), 0);
}

TEST_F(HttpTransfer, SpeedLimitCapsTheReceiveRate) {
  // The limit is given in KiB/s and kept in bytes: 600 * 1024 = 614400. Zero means no limit. The
  // setter works without Init.
  LibcurlWrapper probe;
  probe.setSpeedLimit(600);
  EXPECT_EQ(probe.speedLimitBytesPerSecond(), 614400);
  probe.setSpeedLimit(0);
  EXPECT_EQ(probe.speedLimitBytesPerSecond(), 0);

  // 1 MiB at 512 KiB/s: at least 2 s, and not far more.
  LibcurlWrapper http;
  ASSERT_TRUE(http.Init(2000, 20000));
  http.setSpeedLimit(512);
  std::vector<uint8_t> bytes;
  const auto start = Clock::now();
  ASSERT_TRUE(http.SendRequest(nginx_->url("data.bin"), {}, nullptr, &bytes)) << http.errorText();
  const double seconds = secondsSince(start);
  EXPECT_EQ(bytes.size(), kDataSize);
  const double rate = kDataSize / seconds;
  // The 5% allowance puts the fastest accepted time at about 1.9 s. The lower bound below is wide,
  // accepting up to 5 s, so that a slow machine passes.
  EXPECT_LE(rate, 512 * 1024 * 1.05) << seconds << " s";
  EXPECT_GE(rate, 512 * 1024 * 0.4) << seconds << " s";
}

TEST_F(HttpTransfer, SpeedLimitChangesWhileRunning) {
  LibcurlWrapper http;
  ASSERT_TRUE(http.Init(0, 0));
  http.setSpeedLimit(128);  // the whole file would take 8 s
  ProgressLog progress;
  http.setProgressFunc(&ProgressLog::report, &progress);
  // The control is shared, so the other thread can change the limit without touching the wrapper.
  std::shared_ptr<TransferControl> control = http.control();
  std::atomic<double> firstPhase{0};
  const auto start = Clock::now();
  std::thread steer([&] {
    while (progress.received < 256 * 1024 && secondsSince(start) < 10)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    firstPhase = secondsSince(start);
    control->speedLimitBytesPerSecond = 0;  // lifted
  });
  std::vector<uint8_t> bytes;
  const bool ok = http.SendRequest(nginx_->url("data.bin"), {}, nullptr, &bytes);
  const double total = secondsSince(start);
  // Joined before the assertion: leaving the test early with a running std::thread would terminate
  // the process.
  steer.join();
  ASSERT_TRUE(ok) << http.errorText();
  EXPECT_EQ(bytes.size(), kDataSize);
  // 256 KiB at 128 KiB/s took about 2 s; the remaining 768 KiB, unlimited, hardly any.
  EXPECT_GE(firstPhase.load(), 1.6);
  // At the old limit the remaining 768 KiB would take 6 s, so finishing within 1.5 s shows that
  // the change reached the running transfer.
  EXPECT_LT(total - firstPhase.load(), 1.5);
}

TEST_F(HttpTransfer, CallbacksCanStopTheTransfer) {
  {
    LibcurlWrapper http;
    ASSERT_TRUE(http.Init(2000, 10000));
    // Stops at the first report with data; reports without any bytes are let through.
    http.setProgressFunc([](void*, uint32_t bytes, uint32_t) { return bytes > 0 ? 1 : 0; }, nullptr);
    std::string body;
    EXPECT_FALSE(http.SendRequest(nginx_->url("data.bin"), {}, &body, nullptr));
  }
  {
    LibcurlWrapper http;
    ASSERT_TRUE(http.Init(2000, 10000));
    // Taking fewer bytes than were offered is libcurl's sign of a write error, so the transfer is
    // aborted.
    http.setWriteFunc([](const void*, size_t, size_t, void*) -> size_t { return 0; }, 0, nullptr);
    EXPECT_FALSE(http.SendRequest(nginx_->url("data.bin"), {}, nullptr, nullptr));
  }
}

// ---- multipart upload

TEST_F(HttpTransfer, MultipartUploadArrivesIntact) {
  LibcurlWrapper http;
  ASSERT_TRUE(http.Init(2000, 10000));
  // Created before the AddFile calls, whose log lines it has to catch.
  test::LogCapture logs;
  ASSERT_TRUE(http.AddFile(files_->file("data.bin"), "file1"));
  ASSERT_TRUE(http.AddFile(files_->file("small.txt"), "file2"));
  EXPECT_TRUE(logs.contains("Adding " + files_->file("data.bin") + " to form upload."));
  // The map iterates by key, so the fields are sent as a, b, z whatever order they are written in
  // here. The empty value checks that such a field is still sent.
  const std::map<std::string, std::string> fields = {{"b", "two words"}, {"a", "1"}, {"z", ""}};
  std::string response;
  ASSERT_TRUE(http.SendRequest(faults_->url("echo"), fields, &response, nullptr)) << http.errorText();

  rapidjson::Document echo;
  echo.Parse(response.c_str());
  ASSERT_TRUE(echo.IsObject()) << response;
  EXPECT_EQ(std::string(echo["content_type"].GetString()).rfind("multipart/form-data; boundary=", 0), 0u);
  const auto& parts = echo["parts"];
  // Two files and three fields. This is an assertion because the loop below indexes expected[],
  // which has five entries, by the number of parts received.
  ASSERT_EQ(parts.Size(), 5u);
  struct Expected {
    const char* name;
    const char* filename;  // null for a text field
    std::string contents;
  };
  const Expected expected[] = {
      {"file1", "data.bin", data()},
      {"file2", "small.txt", "hello, world\n"},
      {"a", nullptr, "1"},
      {"b", nullptr, "two words"},
      {"z", nullptr, ""},
  };
  for (rapidjson::SizeType i = 0; i < parts.Size(); ++i) {
    const Expected& e = expected[i];
    SCOPED_TRACE(e.name);
    const auto& p = parts[i];
    EXPECT_STREQ(p["name"].GetString(), e.name);
    EXPECT_EQ(p["size"].GetUint64(), e.contents.size());
    // Comparing digests checks the megabyte of file data without the server having to send it
    // back.
    EXPECT_STREQ(p["md5"].GetString(), md5HexUpper(e.contents.data(), e.contents.size()).c_str());
    if (e.filename) {
      // Only the last path component is sent, not the local directory.
      EXPECT_STREQ(p["filename"].GetString(), e.filename);
      EXPECT_STREQ(p["content_type"].GetString(), "application/octet-stream");
    } else {
      EXPECT_TRUE(p["filename"].IsNull());
      EXPECT_STREQ(p["text"].GetString(), e.contents.c_str());
    }
  }
  const rapidjson::Document request = lastRequest();
  ASSERT_TRUE(request.IsObject());
  EXPECT_STREQ(request["method"].GetString(), "POST");
  EXPECT_FALSE(request["headers"].HasMember("Expect"));  // no 100-continue wait
}

TEST_F(HttpTransfer, AnUnreadableUploadFailsTheSend) {
  LibcurlWrapper http;
  EXPECT_FALSE(http.AddFile(files_->file("data.bin"), "f"));  // not initialised
  ASSERT_TRUE(http.Init(2000, 10000));
  // The failure is remembered. SendRequest then refuses to send the rest of the form, so the
  // server never receives an upload that lacks a file.
  EXPECT_FALSE(http.AddFile(workFile("missing.bin"), "file1"));
  std::string response;
  EXPECT_FALSE(http.SendRequest(faults_->url("echo"), {{"a", "1"}}, &response, nullptr));
  EXPECT_EQ(response, "");
  EXPECT_NE(http.errorText().find("missing.bin"), std::string::npos) << http.errorText();
}

// ---- HTTPS

// A self-signed certificate for the given subjectAltName, made by the
// openssl command line. Empty when that is not possible.
bool makeCertificate(const std::string& dir, const std::string& san) {
  // The -nodes option leaves the key without a passphrase, so the server can load it unattended.
  // The single quotes keep the paths and the name intact in the shell.
  const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                              " -subj /CN=kiln-test -addext 'subjectAltName=" + san + "' -keyout '" + dir +
                              "/key.pem' -out '" + dir + "/cert.pem' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

TEST_F(HttpTransfer, HttpsVerifiesThePeerAndTheHostName) {
  struct Case {
    const char* name;
    const char* san;
    bool trustIt;
    bool succeeds;
  };
  // The first two cases differ only in trust, the last two only in the certificate's name, so each
  // check is tested on its own.
  const Case cases[] = {
      {"self-signed, not trusted", "IP:127.0.0.1", false, false},
      {"trusted, names 127.0.0.1", "IP:127.0.0.1", true, true},
      {"trusted, names another host", "DNS:other.example", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir certs;
    ASSERT_TRUE(makeCertificate(certs.path(), c.san));
    test::FaultServer tls(files_->path(), certs.file("cert.pem"), certs.file("key.pem"));
    ASSERT_TRUE(tls.start()) << tls.log();
    // A static setting that outlives the wrapper, so it is chosen before the wrapper is created
    // and cleared at the end of the round. Otherwise a later case or test would inherit this
    // certificate.
    LibcurlWrapper::setCaBundlePath(c.trustIt ? certs.file("cert.pem") : "");
    LibcurlWrapper http;
    ASSERT_TRUE(http.Init(2000, 5000));
    std::string body;
    EXPECT_EQ(http.SendRequest(tls.url("files/small.txt"), {}, &body, nullptr), c.succeeds) << http.errorText();
    // After a failed handshake no part of the answer may reach the caller.
    EXPECT_EQ(body, c.succeeds ? "hello, world\n" : "");
    LibcurlWrapper::setCaBundlePath("");
  }
}

}  // namespace
}  // namespace kiln
