// Jobs on the two task threads, the progress relay, write errors, and
// stopping the service with work in flight.
#include <atomic>
#include <set>

#include "platform/PlatformGlue.h"
#include "resservice/ServiceFixture.h"

namespace kiln {
namespace {

// Records where each step ran; blocks in Do() until opened or cancelled.
class ProbeTask : public Task {
 public:
  // Owned by the test, not the task, because Free() deletes the task and the counts are read
  // afterwards. Several tasks may share one trace, and their counts then add up. The atomics are
  // written inside Do() on a worker while the test polls them; the plain counters belong to
  // Finish(), Free() and Cancel().
  struct Trace {
    std::atomic<int> did{0};
    // Starts as true so that a job which did not run fails the check for false.
    std::atomic<bool> doOnMain{true};
    std::atomic<bool> entered{false};
    int finished = 0;
    bool finishOnMain = false;
    int freed = 0;
    int cancels = 0;
    bool cancelledByUser = false;
    std::thread::id doThread;
    std::mutex mutex;
  };
  ProbeTask(Trace& trace, bool block) : trace_(trace), block_(block) {}
  bool Do() override {
    // Set before the wait, so a test can tell that the job is held inside Do() and not still
    // queued.
    trace_.entered = true;
    {
      std::lock_guard<std::mutex> lock(trace_.mutex);
      trace_.doThread = std::this_thread::get_id();
    }
    trace_.doOnMain = isMainThread();
    while (block_ && !open_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Counted after the wait: entered with did still 0 means the job is blocked, did at 1 means
    // Do() came back.
    ++trace_.did;
    return true;
  }
  void Finish() override {
    ++trace_.finished;
    trace_.finishOnMain = isMainThread();
  }
  void Free() override {
    ++trace_.freed;
    delete this;
  }
  void Cancel(bool byUser) override {
    ++trace_.cancels;
    trace_.cancelledByUser = byUser;
    // Do() polls this flag about once a millisecond and then returns true as usual. It is atomic
    // because Cancel() comes from another thread than the one in Do().
    open_ = true;
  }

 private:
  Trace& trace_;
  bool block_;
  std::atomic<bool> open_{false};
};

class TaskTest : public test::ServiceFixture {
 protected:
  // Runs frames while it waits, since Finish() comes on the main thread and merely sleeping there
  // would hold it up.
  bool waitFor(const std::function<bool()>& done) { return stepUntil(done); }
};

TEST_F(TaskTest, JobsRunOnTheirThreadsAndFinishOnTheMainThread) {
  ProbeTask::Trace simple, post;
  const uint32_t a = service()->DoAsyncTask(new ProbeTask(simple, false));
  const uint32_t b = service()->DoAsyncPostTask(new ProbeTask(post, false));
  EXPECT_NE(a, b);
  // No frame has run since the calls, so the job is still registered even if its Do() has already
  // returned.
  EXPECT_TRUE(service()->hasTask(a));
  ASSERT_TRUE(waitFor([&] { return simple.freed == 1 && post.freed == 1; }));
  for (ProbeTask::Trace* t : {&simple, &post}) {
    EXPECT_EQ(t->did.load(), 1);
    EXPECT_FALSE(t->doOnMain.load());
    EXPECT_EQ(t->finished, 1);
    EXPECT_TRUE(t->finishOnMain);
  }
  EXPECT_NE(simple.doThread, post.doThread) << "simple and post tasks have a thread each";
  EXPECT_EQ(service()->taskCount(), 0u);
}

TEST_F(TaskTest, FunctionJobsHandTheirResultToTheCompletion) {
  std::vector<std::pair<bool, bool>> results;  // (result, on the main thread)
  std::atomic<bool> workOnMain{true};
  for (bool value : {true, false}) {
    // The loop variable is captured by value because the job may run after this pass has ended;
    // the results live until both completions are in.
    service()->DoAsyncTask(
        [value, &workOnMain] {
          workOnMain = isMainThread();
          return value;
        },
        [&results](bool result) { results.emplace_back(result, isMainThread()); });
  }
  ASSERT_TRUE(waitFor([&] { return results.size() == 2; }));
  EXPECT_FALSE(workOnMain.load());
  EXPECT_EQ(results, (std::vector<std::pair<bool, bool>>{{true, true}, {false, true}}));
}

TEST_F(TaskTest, ACancelReachesARunningJob) {
  ProbeTask::Trace trace;
  const uint32_t id = service()->DoAsyncTask(new ProbeTask(trace, true));
  ASSERT_TRUE(waitFor([&] { return trace.entered.load(); }));
  // Cancel() runs inside this call: the count is checked next with no frame in between.
  service()->cancelTask(id);
  EXPECT_EQ(trace.cancels, 1);
  EXPECT_TRUE(trace.cancelledByUser);
  ASSERT_TRUE(waitFor([&] { return trace.freed == 1; }));
  // A cancelled job that returns from Do() still gets its Finish().
  EXPECT_EQ(trace.finished, 1);
  service()->cancelTask(id);  // gone: nothing happens
  EXPECT_EQ(trace.cancels, 1);
}

TEST_F(TaskTest, ProgressIsRelayedInOrderAndNoByteIsLost) {
  std::vector<std::pair<int, int>> seen;
  service()->AddUpdateProgressListner([&](int received, int total) { seen.emplace_back(received, total); });
  std::atomic<bool> sent{false};
  service()->DoAsyncTask(
      [this, &sent] {
        // 1 + 2 + ... + 100 is 5050, so the total agrees with the sum of the parts.
        for (int i = 1; i <= 100; ++i) service()->NotifyUpdateProgressInfo(i, 5050);
        sent = true;
        return true;
      },
      nullptr);
  ASSERT_TRUE(waitFor([&] { return sent.load() && seen.size() == 100; }));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], std::make_pair(i + 1, 5050));

  // More reports than the queue holds while no frame runs (the application
  // in the background): the last entry absorbs the rest.
  seen.clear();
  // 1000 reports of 2 bytes make 2000. With a capacity of C, the first C - 1 entries keep 2 bytes
  // each and the last holds 2000 - 2(C - 1), along with the newest total, 2000 + 999 = 2999.
  for (int i = 0; i < 1000; ++i) service()->NotifyUpdateProgressInfo(2, 2000 + i);
  step();
  ASSERT_EQ(seen.size(), ResService::kProgressQueueCapacity);
  long sum = 0;
  for (auto& p : seen) sum += p.first;
  EXPECT_EQ(sum, 2000);
  EXPECT_EQ(seen.back().second, 2999);
}

TEST_F(TaskTest, AReplacedListenerDoesNotGetTheOldReports) {
  std::vector<std::string> seen;
  service()->AddUpdateProgressListner([&](int received, int) {
    seen.push_back("old" + std::to_string(received));
    if (received == 2) {
      // The swap happens inside the old listener's own call, while 3 and 4 are still queued. Those
      // two are dropped: they reach neither listener, and the new one starts with 5.
      service()->AddUpdateProgressListner([&](int r, int) { seen.push_back("new" + std::to_string(r)); });
    }
  });
  for (int i = 1; i <= 4; ++i) service()->NotifyUpdateProgressInfo(i, 10);
  step();
  service()->NotifyUpdateProgressInfo(5, 10);
  step();
  EXPECT_EQ(seen, (std::vector<std::string>{"old1", "old2", "new5"}));
  service()->RemoveUpdateProgressListner();
  service()->NotifyUpdateProgressInfo(6, 10);
  step();
  EXPECT_EQ(seen.size(), 3u);
}

TEST_F(TaskTest, AWriteErrorRaisesShowErrorOnTheMainThread) {
  service()->DoAsyncTask(
      [this] {
        service()->setWriteError(true, "FileHttpWriteFunc");
        return true;
      },
      nullptr);
  ASSERT_TRUE(waitFor([&] { return luaNumber("#errors") == 1; }));
  EXPECT_EQ(luaString("errors[1]"), "FileHttpWriteFunc");
  EXPECT_EQ(service()->getWriteError(), "FileHttpWriteFunc");
  // Clearing the flag raises nothing, whatever the text; the three frames also show that the first
  // error is reported once, not on each frame.
  service()->setWriteError(false, "ignored");
  steps(3);
  EXPECT_EQ(luaNumber("#errors"), 1);
}

TEST_F(TaskTest, TheNetworkSpeedEntrySetsTheDownloadLimit) {
  platform::networkSpeedChanged(300);
  EXPECT_EQ(service()->getDownloadSpeedLimit(), 300);
  platform::networkSpeedChanged(-5);
  EXPECT_EQ(service()->getDownloadSpeedLimit(), 0) << "none";
}

TEST_F(TaskTest, StopWithWorkInFlightFreesEverythingOnce) {
  // Local reads queued behind a job that holds the loader, jobs running and
  // queued on both task threads, and completions nobody has delivered.
  for (int i = 0; i < 50; ++i) test::writeFile(assets() + "/s" + std::to_string(i), "s");
  // Three tasks share the queued trace, so its freed count should reach 3.
  ProbeTask::Trace loaderJob, running, queued, postRunning;
  test::Recorder gate;
  service()->RequestAsyncTask(1, new ProbeTask(loaderJob, true), &gate, 0);
  ASSERT_TRUE(waitFor([&] { return loaderJob.entered.load(); }));
  // Sized up front: the service is given pointers to the elements, so the vector must not grow.
  std::vector<test::Recorder> listeners(50);
  for (int i = 0; i < 50; ++i) {
    service()->RequestAsyncLoad("s" + std::to_string(i), 100 + i, &listeners[i], static_cast<uint8_t>(i % 3));
    service()->RequestAsyncLoad("s" + std::to_string(i), 100 + i, &listeners[i], 0);  // merged: two entries
  }
  service()->DoAsyncTask(new ProbeTask(running, true));
  for (int i = 0; i < 3; ++i) service()->DoAsyncTask(new ProbeTask(queued, true));
  service()->DoAsyncPostTask(new ProbeTask(postRunning, true));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Sleeps without stepping, so that no frame delivers anything before Stop().
  while (!(running.entered && postRunning.entered) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));

  // The blocked probes leave Do() only through Cancel(), so Stop() has to cancel them before it
  // can wait for their threads.
  service()->Stop();
  EXPECT_FALSE(service()->isRunning());
  EXPECT_EQ(gate.frees, 1);
  for (auto& l : listeners) {
    EXPECT_TRUE(l.completions.empty());
    // One Free() for each of the two merged entries, though no completion was delivered.
    EXPECT_EQ(l.frees, 2);
  }
  EXPECT_EQ(loaderJob.cancels, 1);
  EXPECT_EQ(loaderJob.freed, 1);
  EXPECT_EQ(running.did.load(), 1) << "the running job was cancelled and came back";
  EXPECT_EQ(queued.did.load(), 0) << "queued jobs never run";
  EXPECT_EQ(queued.freed, 3);
  EXPECT_EQ(service()->pendingRequestCount(), 0u);
  EXPECT_EQ(service()->validate(), "");
  service()->AbortAsyncLoad(100, 1);  // after Stop: nothing
  steps(3);
  for (auto& l : listeners) EXPECT_EQ(l.frees, 2);
}

TEST_F(TaskTest, TheServiceStartsAgainAfterAStop) {
  service()->Stop();
  ASSERT_TRUE(service()->Start());
  test::writeFile(assets() + "/again.txt", "again");
  test::Recorder listener;
  service()->RequestAsyncLoad("again.txt", 7, &listener, 1);
  ASSERT_TRUE(waitFor([&] { return listener.frees == 1; }));
  ASSERT_EQ(listener.completions.size(), 1u);
  EXPECT_EQ(listener.completions[0].bytes, "again");
}

}  // namespace
}  // namespace kiln
