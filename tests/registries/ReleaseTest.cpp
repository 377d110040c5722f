// Release on the last reference, on a real director loop: after the delay
// and not before (also across the 32-bit millisecond wrap), re-takes that
// keep the object, Remove while held, RecycleRes when the application goes
// to the background, and the purge.
#include <memory>

#include "platform/PlatformGlue.h"
#include "registries/RegistryFixture.h"
#include "resource/ResService.h"

namespace kiln::test {
namespace {

using Releases = RegistryFixture;

constexpr double kWrapSeconds = 4294967.296;  // 2^32 ms

// Moves the director's frame time to `seconds` (one long frame).
void jumpTo(double seconds, ManualTimeSource& clock) {
  const double frameTime = Director::getInstance()->getFrameTime();
  if (seconds > frameTime) clock.advance(seconds - frameTime);
  Director::getInstance()->mainLoop();
}

struct TimedCase {
  const char* label;
  uint32_t delayMs;
  double startAt;  // frame time (s) before the release; 0: where the test is
  double dt;       // frame length while waiting
};

TEST_F(Releases, LoadedObjectGoesAfterItsDelayAndNotBefore) {
  const TimedCase cases[] = {
      {"default delay", 200, 0, 1.0 / 60},
      {"no delay: the next update", 0, 0, 1.0 / 60},
      {"a second", 1000, 0, 1.0 / 30},
      {"short frames", 200, 0, 0.003},
      {"across the 32-bit wrap", 200, kWrapSeconds - 0.1, 1.0 / 60},
      {"released at the wrap", 1000, kWrapSeconds - 0.0005, 1.0 / 60},
  };
  for (const TimedCase& c : cases) {
    SCOPED_TRACE(c.label);
    TextRes* res = loaded("text/a.txt");
    ASSERT_NE(res, nullptr);
    if (c.startAt > 0) jumpTo(c.startAt, clock());
    res->SetDelayReleaseTime(c.delayMs);
    const uint32_t releasedAt = nowMs();
    res->release();
    EXPECT_EQ(res->GetReleaseAt(), releasedAt + c.delayMs);
    // Judged on the frame time itself, not on the registry's 32-bit stamps:
    // gone once the delay has passed (to the stamp's 1 ms), and not before.
    const double releasedTime = Director::getInstance()->getFrameTime();
    int frames = 0;
    bool gone = false;
    while (!gone && frames < 2000) {
      frame(c.dt);
      ++frames;
      gone = registry().get("text/a.txt") == nullptr;
      const double elapsedMs = (Director::getInstance()->getFrameTime() - releasedTime) * 1000.0;
      if (elapsedMs < c.delayMs - 1.0) {
        EXPECT_FALSE(gone) << "gone early: " << elapsedMs << " ms after the release";
      }
      if (elapsedMs > c.delayMs + 1.0) {
        EXPECT_TRUE(gone) << "still there " << elapsedMs << " ms after the release";
      }
    }
    EXPECT_TRUE(gone);
    EXPECT_EQ(TextRes::live, 0);
    EXPECT_EQ(registry().timedQueueSize(), 0u);
  }
}

// Re-takes before the delay: the queued entry finds the object held (or
// released again since) and leaves it.
enum class Retake { KeepHeld, ReleaseSameFrame, ReleaseLater };

struct RetakeCase {
  const char* label;
  Retake retake;
};

TEST_F(Releases, RetakeBeforeTheDelayKeepsTheObject) {
  const RetakeCase cases[] = {
      {"taken again and kept", Retake::KeepHeld},
      {"taken and released again in the same frame", Retake::ReleaseSameFrame},
      {"taken and released again later", Retake::ReleaseLater},
  };
  for (const RetakeCase& c : cases) {
    SCOPED_TRACE(c.label);
    TextRes* res = loaded("text/b.txt");
    ASSERT_NE(res, nullptr);
    res->release();
    const uint32_t first = res->GetReleaseAt();
    if (c.retake == Retake::ReleaseLater) frame(0.1);
    std::vector<Call> calls;
    auto holder = std::make_unique<TextHolder>(registry(), "text/b.txt", "again", &calls);
    EXPECT_EQ(holder->res(), res) << "the same object comes back";
    uint32_t second = first;
    if (c.retake != Retake::KeepHeld) {
      holder.reset();
      second = res->GetReleaseAt();
      if (c.retake == Retake::ReleaseSameFrame) {
        EXPECT_EQ(second, first + ResObjManager::kReleaseAtStep) << "the newer entry comes 10 ms later";
      } else {
        EXPECT_TRUE(ResObjManager::atOrAfter(second, first + 100));
      }
      EXPECT_EQ(registry().timedQueueSize(), 2u);
    }
    // Past the first entry's time the object is still there.
    while (!ResObjManager::atOrAfter(nowMs(), first)) frame(0.004);
    if (!ResObjManager::atOrAfter(nowMs(), second)) {
      EXPECT_NE(registry().get("text/b.txt"), nullptr);
    }
    if (c.retake == Retake::KeepHeld) {
      frame(1.0);
      EXPECT_NE(registry().get("text/b.txt"), nullptr) << "held objects stay";
      EXPECT_EQ(calls.size(), 1u);
      holder.reset();
      second = res->GetReleaseAt();
    }
    while (!ResObjManager::atOrAfter(nowMs(), second)) {
      EXPECT_NE(registry().get("text/b.txt"), nullptr);
      frame(0.004);
    }
    EXPECT_EQ(registry().get("text/b.txt"), nullptr) << "gone at the newest entry's time";
    EXPECT_EQ(TextRes::live, 0);
  }
}

// An object released before it finished loading goes at the next update,
// and its read is dropped.
TEST_F(Releases, UnfinishedObjectGoesAtTheNextUpdate) {
  std::vector<Call> calls;
  {
    TextHolder holder(registry(), "text/c.txt", "brief", &calls);
    EXPECT_EQ(holder.res()->GetState(), Loading);
  }
  EXPECT_EQ(registry().fastQueueSize(), 1u);
  EXPECT_EQ(TextRes::live, 1);
  frame();
  EXPECT_EQ(TextRes::live, 0);
  EXPECT_EQ(ResService::getInstance()->pendingRequestCount(), 0u) << "its request was aborted";
  for (int i = 0; i < 20; ++i) frame();
  EXPECT_TRUE(calls.empty());
  EXPECT_FALSE(logs().contains("_OnAsyncPrepareFinish"));
}

// ---------------------------------------------------------------- Remove

enum class RemoveWhen { LoadedHeld, LoadingHeld, LoadedUnheld };

struct RemoveCase {
  const char* label;
  RemoveWhen when;
};

TEST_F(Releases, RemoveNeverLeavesAHolderDangling) {
  const RemoveCase cases[] = {
      {"loaded and held", RemoveWhen::LoadedHeld},
      {"loading and held", RemoveWhen::LoadingHeld},
      {"loaded, unheld, waiting for its delay", RemoveWhen::LoadedUnheld},
  };
  for (const RemoveCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<Call> calls;
    const int createsBefore = registry().creates;
    auto old = std::make_unique<TextHolder>(registry(), "text/a.txt", "old", &calls);
    TextRes* oldRes = old->res();
    if (c.when != RemoveWhen::LoadingHeld) {
      ASSERT_TRUE(frameUntilSettled(oldRes));
    }
    if (c.when == RemoveWhen::LoadedUnheld) old.reset();

    registry().Remove(oldRes->GetHandle());
    checkValid();
    EXPECT_EQ(registry().get("text/a.txt"), nullptr);
    if (c.when == RemoveWhen::LoadedUnheld) {
      EXPECT_EQ(TextRes::live, 0) << "an unheld object goes at once";
      frame(1.0);  // its queued entry now resolves to nothing
      continue;
    }
    EXPECT_EQ(TextRes::live, 1) << "a held object stays for its holder";
    EXPECT_TRUE(oldRes->IsDetached());
    EXPECT_EQ(oldRes->GetState(), c.when == RemoveWhen::LoadedHeld ? Loaded : Unloaded);

    // The next request builds a fresh object, which loads normally.
    calls.clear();
    auto fresh = std::make_unique<TextHolder>(registry(), "text/a.txt", "fresh", &calls);
    EXPECT_NE(fresh->res(), oldRes);
    EXPECT_EQ(registry().creates - createsBefore, 2);
    ASSERT_TRUE(frameUntilSettled(fresh->res()));
    frame();
    ASSERT_EQ(calls.size(), 1u) << "only the fresh object's user";
    EXPECT_EQ(calls[0].user, "fresh");
    EXPECT_EQ(calls[0].text, "alpha");

    // The old holder's last release destroys the old object.
    old.reset();
    EXPECT_EQ(TextRes::live, 1);
    checkValid();
    fresh.reset();
    registry().RecycleRes();
    EXPECT_EQ(TextRes::live, 0);
  }
}

TEST_F(Releases, AddResourceNeverReplacesAnotherObject) {
  TextRes* res = loaded("text/a.txt");
  ASSERT_NE(res, nullptr);
  auto* intruder = new TextRes("TEXT/A.TXT", res->GetHandle(), &registry());
  EXPECT_FALSE(registry().AddResource(intruder));
  EXPECT_TRUE(logs().contains("refused"));
  EXPECT_EQ(registry().get("text/a.txt"), res);
  EXPECT_TRUE(registry().AddResource(res)) << "the registered object itself is fine";
  delete intruder;
  res->release();
}

// ---------------------------------------------------------------- background and purge

TEST_F(Releases, BackgroundRecyclesUnheldObjectsAtOnce) {
  TextRes* a = loaded("text/a.txt");
  TextRes* b = loaded("text/b.txt");
  TextRes* c = loaded("text/c.txt");
  ASSERT_TRUE(a && b && c);
  a->release();
  b->release();
  std::vector<Call> calls;
  { TextHolder brief(registry(), "text/missing.txt", "brief", &calls); }  // unfinished, in the fast queue
  EXPECT_EQ(registry().timedQueueSize(), 2u);
  EXPECT_EQ(registry().fastQueueSize(), 1u);

  platform::activityPaused();  // the application's background handler recycles the caches
  EXPECT_EQ(registry().get("text/a.txt"), nullptr);
  EXPECT_EQ(registry().get("text/b.txt"), nullptr);
  EXPECT_EQ(registry().get("text/missing.txt"), nullptr);
  EXPECT_EQ(registry().get("text/c.txt"), c) << "held objects stay";
  EXPECT_EQ(TextRes::live, 1);
  EXPECT_EQ(registry().timedQueueSize(), 0u);
  EXPECT_EQ(registry().fastQueueSize(), 0u);
  checkValid();
  platform::activityResumed();
  frame();
  c->release();
}

struct PurgeCase {
  const char* label;
  bool keepHolder;
};

TEST_F(Releases, PurgeLeavesNothingBehind) {
  const PurgeCase cases[] = {{"no holders left", false}, {"a holder outlives the registry", true}};
  for (const PurgeCase& c : cases) {
    SCOPED_TRACE(c.label);
    TearDown();
    SetUp();
    std::vector<Call> calls;
    TextRes* loadedRes = loaded("text/a.txt");
    ASSERT_NE(loadedRes, nullptr);
    loadedRes->release();  // waiting for its delay
    auto loading = std::make_unique<TextHolder>(registry(), "text/b.txt", "loading", &calls);
    std::unique_ptr<TextHolder> kept;
    if (c.keepHolder) kept = std::make_unique<TextHolder>(registry(), "text/c.txt", "kept", &calls);
    loading.reset();
    EXPECT_GE(TextRes::live, 2);

    Director::getInstance()->end();
    Director::getInstance()->mainLoop();  // the purge
    EXPECT_EQ(registry().GetAllResourceCount(), 0u);
    EXPECT_FALSE(ResourceRegistries::isHeld(&registry()));
    if (!c.keepHolder) {
      EXPECT_EQ(TextRes::live, 0);
      EXPECT_FALSE(logs().contains("still held"));
      continue;
    }
    EXPECT_TRUE(logs().contains("ResObjManager::DestroyAll: 1 resources still held"));
    EXPECT_EQ(TextRes::live, 1);
    EXPECT_TRUE(kept->res()->IsOrphaned());
    EXPECT_EQ(kept->res()->GetState(), Unloaded);
    kept.reset();  // its last release deletes it
    EXPECT_EQ(TextRes::live, 0);
    EXPECT_TRUE(calls.empty());
  }
}

}  // namespace
}  // namespace kiln::test
