// The stand-in voice kit: its queue and listeners on the main thread, the
// fake library's answering thread, init and the refusals.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "engine/yvsdk/FakeVoiceScript.h"
#include "engine/yvsdk/YVTool.h"
#include "support/TestSupport.h"

using namespace YVSDK;
using kiln::test::LogCapture;

namespace {

// Exercises the voice kit from command to answer: after initSDK a command is refused or sent, the
// library's thread queues its notifications, and dispatchMsg hands them one at a time to the
// listeners on the calling thread. Since answers come from another thread, the tests wait on
// pending before they dispatch. Posting and dispatching also work without initSDK, which the queue
// tests use to stay independent of the library. The kit is a singleton, so the fixture destroys it
// after each test.
constexpr uint32_t kAppId = 1234567;

// Keeps a copy of each notification, then runs the optional hook, which lets a test change the
// listener list in the middle of a dispatch round.
template <class M>
struct Recorder : YVListener<M> {
  std::vector<M> seen;
  std::function<void()> then;
  void onNotify(const M& m) override {
    seen.push_back(m);
    if (then) then();
  }
};

std::unique_ptr<YVMessage> login(int32_t result, const std::string& uid) {
  auto m = std::make_unique<LoginResponse>();
  m->result = result;
  m->userId = uid;
  return m;
}

// Queues a message from the calling thread, so the order is fixed and no waiting is needed. The
// vector is filled with push_back because an initializer list would have to copy the unique_ptr.
void postOne(YVTool* kit, std::unique_ptr<YVMessage> m) {
  std::vector<std::unique_ptr<YVMessage>> v;
  v.push_back(std::move(m));
  kit->post(std::move(v));
}

// Waits (bounded) until the library's thread has queued `n` notifications.
bool waitPending(YVTool* kit, size_t n, int ms = 5000) {
  // Nothing is dispatched here, so the caller still finds the notifications in the queue. Each
  // pass sleeps at least 1 ms, which makes ms a lower bound on the time allowed.
  for (int i = 0; i < ms; ++i) {
    if (kit->pending() >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

class VoiceKit : public ::testing::Test {
 protected:
  void SetUp() override { fake::clearScript(); }
  void TearDown() override {
    // A second init keeps the first, so a kit left over would stay initialised and the test of
    // refusals before init would depend on which test ran earlier.
    YVTool::destroyInstance();
    fake::clearScript();
  }
  YVTool* kit() { return YVTool::getInstance(); }
  LogCapture logs;
};

TEST_F(VoiceKit, OneNotificationPerDispatchToEveryListenerOfItsKind) {
  Recorder<LoginResponse> a, b;
  Recorder<RecordStopNotify> other;
  kit()->addListener<LoginResponse>(&a);
  kit()->addListener<LoginResponse>(&b);
  kit()->addListener<LoginResponse>(&a);  // once is enough
  kit()->addListener<RecordStopNotify>(&other);
  // Three adds leave two listeners, because adding a again changes nothing.
  EXPECT_EQ(kit()->listenerCount(kNotifyLogin), 2u);
  ASSERT_TRUE(kit()->validate());

  postOne(kit(), login(0, "u1"));
  postOne(kit(), login(2, "u2"));
  kit()->dispatchMsg(0.016f);
  ASSERT_EQ(a.seen.size(), 1u);
  ASSERT_EQ(b.seen.size(), 1u);
  EXPECT_EQ(a.seen[0].userId, "u1");
  // Two messages were queued and one dispatch delivered one of them to both a and b, so one
  // remains.
  EXPECT_EQ(kit()->pending(), 1u);
  kit()->dispatchMsg(0.016f);
  EXPECT_EQ(a.seen.at(1).result, 2);
  EXPECT_TRUE(other.seen.empty());
  kit()->dispatchMsg(0.016f);  // empty queue: nothing
  EXPECT_EQ(a.seen.size(), 2u);
  // Dispatches are counted even when the queue is empty: three calls for two messages.
  EXPECT_EQ(kit()->dispatchCalls(), 3u);

  // A number nobody listens for is logged and leaves the kit in a valid state.
  postOne(kit(), std::make_unique<YVMessage>(0x7777));
  kit()->dispatchMsg(0.016f);
  EXPECT_TRUE(logs.contains("CallBackFunc not find: 0x7777 "));
  EXPECT_TRUE(kit()->validate());
}

TEST_F(VoiceKit, ListenersRemovedOrAddedInsideACall) {
  Recorder<LoginResponse> first, second, third, late;
  kit()->addListener<LoginResponse>(&first);
  kit()->addListener<LoginResponse>(&second);
  kit()->addListener<LoginResponse>(&third);
  // The first removes itself and the second, and adds a new one.
  first.then = [&] {
    // The round for "a" is under way here. The kit must skip second although it was registered
    // when the round began, still reach third, and hold late back until "b". The counts for first,
    // second, third and late go from 1, 0, 1, 0 to 1, 0, 2, 1.
    kit()->removeListener<LoginResponse>(&first);
    kit()->removeListener<LoginResponse>(&second);
    kit()->addListener<LoginResponse>(&late);
    EXPECT_TRUE(kit()->validate());
  };
  postOne(kit(), login(0, "a"));
  postOne(kit(), login(0, "b"));
  kit()->dispatchMsg(0);
  EXPECT_EQ(first.seen.size(), 1u);
  EXPECT_TRUE(second.seen.empty());
  EXPECT_EQ(third.seen.size(), 1u);
  EXPECT_TRUE(late.seen.empty()) << "added during a round waits for the next notification";
  kit()->dispatchMsg(0);
  EXPECT_EQ(first.seen.size(), 1u);
  EXPECT_EQ(third.seen.size(), 2u);
  EXPECT_EQ(late.seen.size(), 1u);
  kit()->removeListener<LoginResponse>(&third);
  kit()->removeListener<LoginResponse>(&late);
  EXPECT_EQ(kit()->listenerCount(kNotifyLogin), 0u);
  postOne(kit(), login(0, "c"));
  kit()->dispatchMsg(0);
  // Once its last listener is removed, a kind is reported the same way as one that never had any.
  EXPECT_TRUE(logs.contains("CallBackFunc not find: 0x11003 "));
  EXPECT_TRUE(kit()->validate());
}

TEST_F(VoiceKit, EveryCommandIsRefusedBeforeInit) {
  // The commands take different arguments, so each is wrapped in a callable without any to share
  // one loop.
  const std::vector<std::pair<const char*, std::function<bool()>>> cases = {
      {"cpLogin", [&] { return kit()->cpLogin("n", "u"); }},
      {"cpLogout", [&] { return kit()->cpLogout(); }},
      {"setRecord", [&] { return kit()->setRecord(60, true); }},
      {"startRecord", [&] { return kit()->startRecord("p", 1, "e"); }},
      {"stopRecord", [&] { return kit()->stopRecord(); }},
      {"playRecord", [&] { return kit()->playRecord("u", "p", "e"); }},
      {"stopPlay", [&] { return kit()->stopPlay(); }},
      {"upLoadFile", [&] { return kit()->upLoadFile("p", "f"); }},
      {"downLoadFile", [&] { return kit()->downLoadFile("u", "p", "f"); }},
  };
  for (const auto& [name, call] : cases) {
    logs.clear();
    EXPECT_FALSE(call()) << name;
    EXPECT_TRUE(logs.contains("YVSDK not Init.")) << name;
    // The refusal must come before anything is sent to the library, so no command line may appear.
    EXPECT_FALSE(logs.contains("YVIM_SendCmd")) << name;
  }
  EXPECT_FALSE(kit()->isRecording());
}

TEST_F(VoiceKit, InitFailsForABadAppIdOrWhenScriptedAndASecondInitKeepsTheFirst) {
  // These have one, six and eight digits, while the seven-digit kAppId is accepted further down.
  for (uint32_t bad : {0u, 123456u, 10000000u}) {
    logs.clear();
    EXPECT_FALSE(kit()->initSDK(bad, "/tmp/", false, false)) << bad;
    EXPECT_TRUE(logs.contains("YVIM_Init: Fail."));
  }
  fake::Script failing;
  failing.initFails = true;
  fake::installScript(failing);
  // The id is a good one, so the failure can come from the installed script alone. The same kit
  // then initialises normally once the script is cleared.
  EXPECT_FALSE(kit()->initSDK(kAppId, "/tmp/", false, false));
  fake::clearScript();

  logs.clear();
  EXPECT_TRUE(kit()->initSDK(kAppId, "/tmp/", false, false));
  EXPECT_TRUE(logs.contains("YVIM_Init: Success."));
  logs.clear();
  // An id of 0 was refused above; success here shows that the arguments are not looked at once the
  // kit is initialised.
  EXPECT_TRUE(kit()->initSDK(0, "/elsewhere/", false, false));
  EXPECT_FALSE(logs.contains("YVIM_Init"));
  EXPECT_TRUE(kit()->isInit());
}

TEST_F(VoiceKit, CommandsAreLoggedWithTheirModuleNumberAndJsonPacket) {
  ASSERT_TRUE(kit()->initSDK(kAppId, "/tmp/", false, false));
  // The raw strings hold the lines exactly as logged, including the JSON escapes: a"b is written
  // as a\"b and c\d as c\\d. The order counts, since startRecord leaves the kit recording until
  // the end is dispatched, which this test never does.
  const std::vector<std::pair<std::function<bool()>, std::string>> cases = {
      {[&] { return kit()->cpLogin("hero", "u42"); }, R"(YVIM_SendCmd 1 0x11002 {"nickname":"hero","uid":"u42"})"},
      {[&] { return kit()->cpLogin("a\"b", "c\\d"); }, R"(YVIM_SendCmd 1 0x11002 {"nickname":"a\"b","uid":"c\\d"})"},
      {[&] { return kit()->cpLogout(); }, "YVIM_SendCmd 1 0x11004 {}"},
      {[&] { return kit()->setRecord(60, true); }, R"(YVIM_SendCmd 9 0x19014 {"seconds":60,"flag":true})"},
      {[&] { return kit()->upLoadFile("v/a.amr", "f1"); },
       R"(YVIM_SendCmd 9 0x19010 {"path":"v/a.amr","fileId":"f1"})"},
      {[&] { return kit()->downLoadFile("http://x/1", "v/b.amr", "f2"); },
       R"(YVIM_SendCmd 9 0x19012 {"url":"http://x/1","path":"v/b.amr","fileId":"f2"})"},
      {[&] { return kit()->startRecord("v/\"q\".amr", 3, "e"); },
       R"(YVIM_SendCmd 9 0x19000 {"path":"v/\"q\".amr","mode":3,"extra":"e"})"},
      {[&] { return kit()->stopRecord(); }, "YVIM_SendCmd 9 0x19001 {}"},
      {[&] { return kit()->stopPlay(); }, "YVIM_SendCmd 9 0x19005 {}"},
  };
  for (const auto& [call, line] : cases) {
    EXPECT_TRUE(call()) << line;
    EXPECT_TRUE(logs.contains(line)) << line;
  }
}

TEST_F(VoiceKit, TheDefaultServiceAnswersFromItsThread) {
  ASSERT_TRUE(kit()->initSDK(kAppId, "/tmp/", false, false));
  Recorder<LoginResponse> logins;
  Recorder<RecordStopNotify> stops;
  Recorder<RecordFinishPlayNotify> plays;
  Recorder<UpLoadFileResponse> ups;
  Recorder<DownLoadFileResponse> downs;
  kit()->addListener<LoginResponse>(&logins);
  kit()->addListener<RecordStopNotify>(&stops);
  kit()->addListener<RecordFinishPlayNotify>(&plays);
  kit()->addListener<UpLoadFileResponse>(&ups);
  kit()->addListener<DownLoadFileResponse>(&downs);

  // The quote in the user id checks that escaping on the way out is undone before the answer comes
  // back.
  ASSERT_TRUE(kit()->cpLogin("hero", "u\"42"));
  ASSERT_TRUE(waitPending(kit(), 1));
  kit()->dispatchMsg(0);
  ASSERT_EQ(logins.seen.size(), 1u);
  EXPECT_EQ(logins.seen[0].result, 0);
  EXPECT_EQ(logins.seen[0].userId, "u\"42");

  ASSERT_TRUE(kit()->startRecord("v/a.amr", 1, "x"));
  EXPECT_TRUE(kit()->isRecording());
  logs.clear();
  EXPECT_FALSE(kit()->startRecord("v/b.amr", 1, "y"));
  EXPECT_FALSE(kit()->playRecord("u", "p", "z"));
  // One line for each refusal: a running recording blocks both a second recording and a playback.
  EXPECT_EQ(logs.count("isRecording"), 2u);
  ASSERT_TRUE(kit()->stopRecord());
  ASSERT_TRUE(waitPending(kit(), 1));
  EXPECT_TRUE(kit()->isRecording()) << "until the end is dispatched";
  kit()->dispatchMsg(0);
  EXPECT_FALSE(kit()->isRecording());
  ASSERT_EQ(stops.seen.size(), 1u);
  EXPECT_EQ(stops.seen[0].path, "v/a.amr");
  EXPECT_EQ(stops.seen[0].ext, "x");

  ASSERT_TRUE(kit()->playRecord("http://x/m", "v/a.amr", "p"));
  logs.clear();
  EXPECT_FALSE(kit()->startRecord("v/c.amr", 1, ""));
  EXPECT_TRUE(logs.contains("isPlaying"));
  ASSERT_TRUE(kit()->stopPlay());  // ends it now, not after the second
  // Playback would otherwise be answered after a second, so the 900 ms limit passes only if
  // stopPlay cut it short.
  ASSERT_TRUE(waitPending(kit(), 1, 900));
  kit()->dispatchMsg(0);
  ASSERT_EQ(plays.seen.size(), 1u);
  EXPECT_EQ(plays.seen[0].ext, "p");
  EXPECT_FALSE(kit()->isPlaying());

  ASSERT_TRUE(kit()->upLoadFile("v/a.amr", "f1"));
  ASSERT_TRUE(kit()->downLoadFile("http://x/f1", "v/d.amr", "f1"));
  ASSERT_TRUE(waitPending(kit(), 2));
  // Two answers are waiting and each call delivers one.
  kit()->dispatchMsg(0);
  kit()->dispatchMsg(0);
  ASSERT_EQ(ups.seen.size(), 1u);
  ASSERT_EQ(downs.seen.size(), 1u);
  EXPECT_EQ(ups.seen[0].fileUrl, "http://voice.invalid/f1");
  EXPECT_EQ(ups.seen[0].percent, 100u);
  EXPECT_EQ(downs.seen[0].fileName, "v/d.amr");
  EXPECT_TRUE(kit()->validate());
}

TEST_F(VoiceKit, ScriptedAnswersOfOneTriggerArriveTogether) {
  fake::Script script;
  std::string error;
  ASSERT_TRUE(fake::parseScript(
      "# comment\n"
      "{\"on\": \"0x19010\", \"after_ms\": 30, \"notify\": \"upLoadFile\", \"fields\": [0, \"\", \"u\", 100]}\n"
      "\n"
      "{\"on\": 102416, \"notify\": \"recordVoice\", \"fields\": [\"lvl\"]}\n"
      "{\"on\": \"0x19010\", \"after_ms\": 5, \"notify\": \"reconnect\", \"fields\": [9]}\n",
      script, error))
      << error;
  ASSERT_EQ(script.rules.size(), 3u);
  EXPECT_EQ(script.rules[1].on, 0x19010u);  // 102416 in decimal
  EXPECT_EQ(script.rules[2].line, 5);
  fake::installScript(script);
  ASSERT_TRUE(kit()->initSDK(kAppId, "/tmp/", false, false));
  ASSERT_TRUE(kit()->upLoadFile("a", "b"));
  // All three (one trigger) appear in one go, after the longest delay.
  size_t seen = 0;
  // Stops at the first non-zero reading instead of waiting for three, because waitPending(3) would
  // also pass if the answers trickled in one by one. The rules' delays are 30, none and 5 ms, so
  // separate posting would show up as a smaller count.
  for (int i = 0; i < 5000 && seen == 0; ++i) {
    seen = kit()->pending();
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(seen, 3u);
}

TEST_F(VoiceKit, DestroyJoinsTheLibraryThreadWithAnswersOutstanding) {
  ASSERT_TRUE(kit()->initSDK(kAppId, "/tmp/", false, false));
  ASSERT_TRUE(kit()->playRecord("u", "p", "e"));  // answered a second later
  ASSERT_TRUE(kit()->cpLogin("a", "b"));
  const auto t0 = std::chrono::steady_clock::now();
  YVTool::destroyInstance();
  // Less than the second the playback answer needs, so destroying the kit has to drop outstanding
  // answers, not wait for them.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(900));
  // A new kit starts the library again.
  ASSERT_TRUE(kit()->initSDK(kAppId, "/tmp/", false, false));
  ASSERT_TRUE(kit()->cpLogin("a", "b"));
  EXPECT_TRUE(waitPending(kit(), 1));
}

TEST_F(VoiceKit, ManyLibraryThreadsPostingWhileTheMainThreadDispatches) {
  struct Counter : YVListener<RecordVoiceNotify> {
    // Needs no lock: onNotify runs inside dispatchMsg, which only the main thread calls.
    std::vector<std::string> texts;
    void onNotify(const RecordVoiceNotify& m) override { texts.push_back(m.text); }
  } counter;
  kit()->addListener<RecordVoiceNotify>(&counter);
  constexpr int kThreads = 4, kBatches = 200;
  // Holds the threads back until all of them exist, so that their posts overlap with each other
  // and with the dispatching.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kBatches; ++i) {
        // Two messages posted together, as one library callback.
        yvpacket* a = yvpacket_get_parser();
        yvpacket* b = yvpacket_get_parser();
        parser_set_string(a, "text", (std::to_string(t) + ":" + std::to_string(i) + "a").c_str());
        parser_set_string(b, "text", (std::to_string(t) + ":" + std::to_string(i) + "b").c_str());
        const yvmessage batch[2] = {{kNotifyRecordVoice, a}, {kNotifyRecordVoice, b}};
        // kit() runs on the worker here, but the instance already exists since addListener was
        // called before the threads started.
        YVTool::onLibraryMessages(kit(), batch, 2);
        // The packets are freed as soon as the call returns, so the kit must have taken their
        // contents out by then.
        yvpacket_free_parser(a);
        yvpacket_free_parser(b);
      }
    });
  }
  YVTool* tool = kit();
  go = true;
  const size_t total = kThreads * kBatches * 2;
  // Empty dispatches count as spins too, so a lost message ends the loop at the bound and not in a
  // hang.
  for (int spins = 0; counter.texts.size() < total && spins < 10000000; ++spins) tool->dispatchMsg(0);
  // After the join nothing more can be posted, so the drain that follows leaves the queue empty
  // for good.
  for (auto& th : threads) th.join();
  while (tool->pending()) tool->dispatchMsg(0);
  ASSERT_EQ(counter.texts.size(), total);
  // Each batch stays together and each thread's batches keep their order.
  std::vector<int> next(kThreads, 0);
  // Batches of different threads may interleave, but a pair may not be split. For "2:17a", t is 2,
  // next[2] must be 17 and the following text must be "2:17b"; next[2] then becomes 18.
  for (size_t i = 0; i < total; i += 2) {
    const std::string& first = counter.texts[i];
    const int t = std::stoi(first.substr(0, first.find(':')));
    const std::string expect = std::to_string(t) + ":" + std::to_string(next[t]);
    EXPECT_EQ(first, expect + "a");
    EXPECT_EQ(counter.texts[i + 1], expect + "b");
    ++next[t];
  }
}

}  // namespace
