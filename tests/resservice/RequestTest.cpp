// Requests through the running service: the file lookup, merging, priorities,
// aborts, and the per-frame delivery limit.
#include <atomic>

#include "engine/io/FileUtils.h"
#include "resservice/ServiceFixture.h"

namespace kiln {
namespace {

// Requests merge and aborts find their target by this key, so one path must give the same key
// throughout a run. The hash is cut to 32 bits.
uint32_t keyOf(const std::string& path) { return static_cast<uint32_t>(std::hash<std::string>()(path)); }

// Holds the loader thread inside Do() until released.
class GateTask : public Task {
 public:
  // The task keeps a reference and a pointer to the caller's flags, so both must outlive their use
  // in Do().
  explicit GateTask(std::atomic<bool>& open, std::atomic<bool>* entered = nullptr) : open_(open), entered_(entered) {}
  bool Do() override {
    // Set before the wait, so a test can tell that the loader is held here and not merely that the
    // gate is queued.
    if (entered_) entered_->store(true);
    while (!open_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  }

 private:
  std::atomic<bool>& open_;
  std::atomic<bool>* entered_;
};

class RequestTest : public test::ServiceFixture {
 protected:
  uint32_t request(const std::string& path, test::Recorder& listener, uint8_t priority = 1) {
    return service()->RequestAsyncLoad(path, keyOf(path), &listener, priority);
  }
  // Parks the loader on a gate so that requests queue up behind it.
  void blockLoader(std::atomic<bool>& open) {
    // This flag lives on the stack, although the task holds its address. Do() stores to it once,
    // before its wait loop, so the task no longer uses it after the loop below has seen true.
    std::atomic<bool> entered{false};
    // The gate is a request like the others: it counts in pendingRequestCount() and takes a
    // listener. Waiting until it has been entered ensures that later requests queue up behind it
    // instead of racing it.
    service()->RequestAsyncTask(keyOf("gate"), new GateTask(open, &entered), &gateListener_, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!entered.load() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(entered.load());
  }
  // A member, because the gate's completion is delivered in frames stepped long after
  // blockLoader() has returned.
  test::Recorder gateListener_;
};

TEST_F(RequestTest, LocalReadsFollowTheLookupOrder) {
  test::writeFile(assets() + "/both.txt", "from the application package");
  test::writeFile(patchs() + "both.txt", "from patchs");
  test::writeFile(assets() + "/ui/only.txt", "only packaged");
  // Bait for the "../outside.txt" case: if this text ever arrives, a name has escaped from
  // "patchs/".
  test::writeFile(external() + "outside.txt", "must stay unread");
  test::writeFile(assets() + "/outside.txt", "the packaged one");
  struct Case {
    std::string path;
    int32_t result;
    std::string bytes;
  };
  // A read that finds nothing still completes, with ResResultQueued and no bytes.
  // "ui/../outside.txt" also has a parent step but stays inside the assets directory, so the
  // packaged file is delivered.
  const Case cases[] = {
      {"both.txt", ResResultOk, "from patchs"},
      {"ui/only.txt", ResResultOk, "only packaged"},
      {"missing.txt", ResResultQueued, ""},
      // A name that would climb out of "patchs/" is not looked for there.
      {"../outside.txt", ResResultQueued, ""},
      {"ui/../outside.txt", ResResultOk, "the packaged one"},
  };
  // Sized once up front: the service keeps the listeners' addresses, and a vector that grew would
  // move them.
  std::vector<test::Recorder> listeners(std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) request(cases[i].path, listeners[i]);
  ASSERT_TRUE(stepUntil([&] {
    for (auto& l : listeners)
      if (l.frees == 0) return false;
    return true;
  }));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].path);
    ASSERT_EQ(listeners[i].completions.size(), 1u);
    EXPECT_EQ(listeners[i].completions[0].result, cases[i].result);
    EXPECT_EQ(listeners[i].completions[0].type, ResLocalFile);
    EXPECT_EQ(listeners[i].completions[0].bytes, cases[i].bytes);
    EXPECT_TRUE(listeners[i].completions[0].onMainThread);
    EXPECT_EQ(listeners[i].frees, 1);
  }
  EXPECT_EQ(service()->pendingRequestCount(), 0u);
  EXPECT_EQ(service()->validate(), "");
}

TEST_F(RequestTest, TheFileUtilitiesReadThroughTheService) {
  test::writeFile(assets() + "/cfg.txt", "packaged");
  test::writeFile(patchs() + "cfg.txt", "updated");
  test::writeFile(patchs() + "new/only.txt", "downloaded");
  FileUtils* files = FileUtils::getInstance();
  EXPECT_EQ(files->getStringFromFile("cfg.txt"), "updated");
  EXPECT_EQ(files->getStringFromFile("new/only.txt"), "downloaded");
  EXPECT_TRUE(files->isFileExist("new/only.txt"));
  EXPECT_FALSE(files->isFileExist("new/none.txt"));
  // cfg.txt exists in two places. getStringFromFile() returns the "patchs/" copy above, while
  // getDataFromDisk() gives the packaged one.
  EXPECT_EQ(files->getDataFromDisk("cfg.txt").view(), "packaged");
}

TEST_F(RequestTest, RequestsForOneKeyMergeIntoOneRead) {
  test::writeFile(assets() + "/shared.txt", "bytes");
  std::atomic<bool> open{false};
  blockLoader(open);
  test::Recorder first, second;
  // Merged listeners share one buffer and are called in request order. When the first takes it,
  // the second still completes with ResResultOk but gets no bytes.
  first.takeBytes = true;
  const uint32_t a = request("shared.txt", first);
  const uint32_t b = request("shared.txt", second);
  // The ids differ even though the read is shared, because an id stands for one listener and lets
  // it be aborted alone.
  EXPECT_NE(a, b);
  EXPECT_EQ(service()->pendingRequestCount(), 2u);  // the gate and the one merged read
  open = true;
  ASSERT_TRUE(stepUntil([&] { return second.frees == 1; }));
  ASSERT_EQ(first.completions.size(), 1u);
  ASSERT_EQ(second.completions.size(), 1u);
  EXPECT_EQ(first.completions[0].id, a);
  EXPECT_EQ(second.completions[0].id, b);
  EXPECT_EQ(first.completions[0].bytes, "bytes");
  EXPECT_EQ(second.completions[0].bytes, "") << "the first listener took the bytes";
  EXPECT_EQ(second.completions[0].result, ResResultOk);
}

TEST_F(RequestTest, PrioritiesAreServedInOrderAndPastTwoCountsAsTwo) {
  for (const char* name : {"p0", "p1", "p2", "p9"}) test::writeFile(assets() + "/" + name, name);
  std::atomic<bool> open{false};
  blockLoader(open);
  test::CallLog order;
  test::Recorder r9("p9", &order), r2("p2", &order), r1("p1", &order), r0("p0", &order);
  // The requests arrive in reverse order of urgency, so arrival order alone cannot pass. Priority
  // 9 is queued before 2: if it were a level of its own, p2 would be served first, but both count
  // as 2 and p9 goes ahead by arrival.
  request("p9", r9, 9);
  request("p2", r2, 2);
  request("p1", r1, 1);
  request("p0", r0, 0);
  open = true;
  ASSERT_TRUE(stepUntil([&] { return r2.frees == 1; }));
  EXPECT_EQ(order.entries, (std::vector<std::string>{"p0:done", "p0:free", "p1:done", "p1:free", "p9:done",
                                                      "p9:free", "p2:done", "p2:free"}));
}

TEST_F(RequestTest, AtMostFourCompletionsPerFrame) {
  std::vector<test::Recorder> listeners(5);
  for (int i = 0; i < 5; ++i) {
    test::writeFile(assets() + "/f" + std::to_string(i), "x");
    request("f" + std::to_string(i), listeners[i]);
  }
  // All five reads are finished before the first frame, so only the delivery limit can hold one
  // back: the first step delivers 4, the second the remaining one.
  ASSERT_TRUE(waitCompleted(5));
  auto delivered = [&] {
    int n = 0;
    for (auto& l : listeners) n += static_cast<int>(l.completions.size());
    return n;
  };
  step();
  EXPECT_EQ(delivered(), 4);
  step();
  EXPECT_EQ(delivered(), 5);
  EXPECT_EQ(service()->validate(), "");
}

TEST_F(RequestTest, AbortingTheFirstOfTwoListenersCallsOnlyTheSecond) {
  test::writeFile(assets() + "/two.txt", "2");
  std::atomic<bool> open{false};
  blockLoader(open);
  test::Recorder first, second;
  const uint32_t a = request("two.txt", first);
  request("two.txt", second);
  // The closed gate keeps the merged read from starting, so the abort meets a queued request. Key
  // and id together pick out one listener, and the read goes on for the other.
  service()->AbortAsyncLoad(keyOf("two.txt"), a);
  EXPECT_EQ(first.frees, 1) << "an abort frees the listener at once";
  service()->AbortAsyncLoad(keyOf("two.txt"), a);
  EXPECT_EQ(first.frees, 1) << "a second abort of the same id does nothing";
  open = true;
  ASSERT_TRUE(stepUntil([&] { return second.frees == 1; }));
  EXPECT_TRUE(first.completions.empty());
  ASSERT_EQ(second.completions.size(), 1u);
  EXPECT_EQ(second.completions[0].bytes, "2");
}

TEST_F(RequestTest, AbortingTheOnlyListenerCancelsAndANewRequestStartsAfresh) {
  test::writeFile(assets() + "/one.txt", "1");
  std::atomic<bool> open{false};
  blockLoader(open);
  test::Recorder gone, fresh;
  const uint32_t id = request("one.txt", gone);
  service()->AbortAsyncLoad(keyOf("one.txt"), id);
  EXPECT_EQ(gone.frees, 1);
  // The state is checked while the gate is still closed, with the request cancelled but the loader
  // not yet past it.
  EXPECT_EQ(service()->validate(), "");
  request("one.txt", fresh);  // a separate request, not the cancelled one
  open = true;
  ASSERT_TRUE(stepUntil([&] { return fresh.frees == 1; }));
  // Extra frames give the cancelled request a chance to deliver late; the checks below show that
  // it neither completes nor frees its listener a second time.
  steps(3);
  EXPECT_TRUE(gone.completions.empty());
  EXPECT_EQ(gone.frees, 1);
  ASSERT_EQ(fresh.completions.size(), 1u);
  EXPECT_EQ(fresh.completions[0].bytes, "1");
  EXPECT_EQ(service()->pendingRequestCount(), 0u);
  EXPECT_EQ(service()->validate(), "");
}

TEST_F(RequestTest, AbortsDuringDeliveryAreHonoured) {
  test::writeFile(assets() + "/d.txt", "d");
  std::atomic<bool> open{false};
  blockLoader(open);
  test::CallLog order;
  test::Recorder a("a", &order), b("b", &order), c("c", &order);
  request("d.txt", a);
  const uint32_t idB = request("d.txt", b);
  const uint32_t idC = request("d.txt", c);
  // b is freed inside a's callback, so "b:free" comes before "a:free" and b never gets a "done".
  // The delivery loop must therefore cope with listeners vanishing while it runs.
  a.onComplete = [&](uint32_t, ResLoadInfo&) { service()->AbortAsyncLoad(keyOf("d.txt"), idB); };
  // c ends its own request during its completion, yet "c:free" may appear only once: the abort and
  // the normal end of delivery must not both free it.
  c.onComplete = [&](uint32_t, ResLoadInfo&) { service()->AbortAsyncLoad(keyOf("d.txt"), idC); };  // itself
  open = true;
  ASSERT_TRUE(stepUntil([&] { return c.frees == 1; }));
  steps(2);
  EXPECT_EQ(order.entries, (std::vector<std::string>{"a:done", "b:free", "a:free", "c:done", "c:free"}));
  EXPECT_EQ(service()->validate(), "");
}

TEST_F(RequestTest, ARequestFromInsideACallbackStartsAfresh) {
  test::writeFile(assets() + "/again.txt", "again");
  test::Recorder first, second;
  // The new request uses the key of the one being delivered at that moment. Joining it could miss
  // the delivery, so it needs its own read, and the bytes must arrive again.
  first.onComplete = [&](uint32_t, ResLoadInfo&) { request("again.txt", second); };
  request("again.txt", first);
  ASSERT_TRUE(stepUntil([&] { return second.frees == 1; }));
  ASSERT_EQ(second.completions.size(), 1u);
  EXPECT_EQ(second.completions[0].bytes, "again");
  EXPECT_EQ(service()->pendingRequestCount(), 0u);
}

TEST_F(RequestTest, RecordsAreReused) {
  test::writeFile(assets() + "/r.txt", "r");
  for (int round = 0; round < 3; ++round) {
    test::Recorder listener;
    request("r.txt", listener);
    ASSERT_TRUE(stepUntil([&] { return listener.frees == 1; }));
    // Each round ends before the next begins, so the one record is back on the free list every
    // time. A count of 2 would mean that a round had made a new record instead of reusing it.
    EXPECT_EQ(service()->freeRequestCount(), 1u) << "one record serves every round";
  }
}

// Runs a task on the loader thread and reports the result code.
class FlagTask : public Task {
 public:
  FlagTask(bool ok, int* freed) : ok_(ok), freed_(freed) {}
  bool Do() override {
    onMainThread = isMainThread();
    return ok_;
  }
  void Free() override {
    // The counter lives outside the task, so it can still be read after the object has deleted
    // itself. It must outlive the task.
    ++*freed_;
    delete this;
  }
  // Starts as true so that a task whose Do() never ran fails the check; only a run on another
  // thread clears it.
  bool onMainThread = true;

 private:
  bool ok_;
  int* freed_;
};

TEST_F(RequestTest, LoaderJobsReportTheirResultAndAreFreedAfterTheListeners) {
  int freed = 0;
  struct Case {
    bool ok;
    int32_t result;
  };
  // A job whose Do() returns false completes with ResResultStarted, unlike a missing file, which
  // reports ResResultQueued.
  for (const Case& c : {Case{true, ResResultOk}, Case{false, ResResultStarted}}) {
    test::Recorder listener;
    Task* seen = nullptr;
    listener.onComplete = [&](uint32_t, ResLoadInfo& info) {
      seen = info.task;
      // The task can be read here because it is freed only after its listeners. Once the listener
      // is freed, the test compares just the pointer value and does not touch the object.
      EXPECT_FALSE(static_cast<FlagTask*>(info.task)->onMainThread);
    };
    auto* task = new FlagTask(c.ok, &freed);
    service()->RequestAsyncTask(keyOf("job"), task, &listener, 0);
    ASSERT_TRUE(stepUntil([&] { return listener.frees == 1; }));
    ASSERT_EQ(listener.completions.size(), 1u);
    EXPECT_EQ(listener.completions[0].type, ResTask);
    EXPECT_EQ(listener.completions[0].result, c.result);
    EXPECT_EQ(seen, task);
  }
  // One free for each of the two tasks, whether the job succeeded or failed.
  EXPECT_EQ(freed, 2);
}

}  // namespace
}  // namespace kiln
