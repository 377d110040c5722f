// The engine clock: chosen once at the first call, whichever thread makes it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/core/Clock.h"

namespace kiln {
namespace {

// Tests that the clock picks its source once, even when eight threads make the first call
// together. The probe and tick functions are plain function pointers and cannot carry state, so
// they count their calls in these atomics, which the tests set back to zero before relying on
// them. One set of probes refuses or gives an unusable frequency, which must lead to the monotonic
// clock; the other supplies fake ticks whose values can be worked out exactly.
std::atomic<int> g_probes{0};
std::atomic<uint64_t> g_ticks{0};
std::atomic<int> g_frequencyReads{0};

bool noSystemTime(SystemTimeFunctions&) {
  ++g_probes;
  return false;
}

uint64_t fakeFrequency() {
  ++g_frequencyReads;
  return 1000;
}
uint64_t fakeNow() { return g_ticks.fetch_add(1) + 5000; }

bool fakeSystemTime(SystemTimeFunctions& out) {
  ++g_probes;
  out.frequency = &fakeFrequency;
  out.now = &fakeNow;
  return true;
}

// Each of 8 threads reads the clock 2000 times from the same first moment.
std::vector<std::vector<double>> readFromEightThreads(TimeSource& clock) {
  // All eight inner vectors exist before a thread starts, and each thread appends only to its own,
  // so no lock is needed.
  std::vector<std::vector<double>> seen(8);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Threads spin here until all have been started, so that their first reads, and with them
      // the choice of source, collide.
      while (!go.load()) {
      }
      for (int i = 0; i < 2000; ++i) seen[t].push_back(clock.now());
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  return seen;
}

TEST(Clock, WithoutSystemTimeTheMonotonicClockStartsNearZeroOnceForAllThreads) {
  g_probes = 0;
  MonotonicTimeSource clock(&noSystemTime);
  const auto seen = readFromEightThreads(clock);
  EXPECT_EQ(g_probes.load(), 1);
  EXPECT_FALSE(clock.usesSystemTime());
  for (const auto& values : seen) {
    EXPECT_GE(values.front(), 0.0);
    EXPECT_LT(values.front(), 1.0);
    for (size_t i = 1; i < values.size(); ++i) ASSERT_GE(values[i], values[i - 1]);
  }
}

TEST(Clock, SystemTimeIsTicksOverTheFrequencyReadOnce) {
  g_probes = 0;
  g_frequencyReads = 0;
  g_ticks = 0;
  MonotonicTimeSource clock(&fakeSystemTime);
  const auto seen = readFromEightThreads(clock);
  EXPECT_EQ(g_probes.load(), 1);
  EXPECT_EQ(g_frequencyReads.load(), 1);
  EXPECT_TRUE(clock.usesSystemTime());
  for (const auto& values : seen) {
    EXPECT_GE(values.front(), 5.0);
    for (size_t i = 1; i < values.size(); ++i) ASSERT_GT(values[i], values[i - 1]);
  }
  // The threads used 8 * 2000 = 16000 ticks, so this read gets tick 5000 + 16000 = 21000, which at
  // frequency 1000 is 21.0 seconds. An extra tick taken anywhere would change it.
  EXPECT_DOUBLE_EQ(clock.now(), (5000.0 + 16000) / 1000);
}

TEST(Clock, AProbeThatOffersNoFrequencyFallsBack) {
  MonotonicTimeSource clock([](SystemTimeFunctions& out) {
    out.frequency = [] { return uint64_t{0}; };
    out.now = &fakeNow;
    return true;
  });
  EXPECT_FALSE(clock.usesSystemTime());
  EXPECT_LT(clock.now(), 1.0);
}

TEST(Clock, TheDefaultProbeOnThisHostFallsBack) {
  MonotonicTimeSource clock;
  EXPECT_LT(clock.now(), 1.0);
  EXPECT_FALSE(clock.usesSystemTime());  // Mesa lists no EGL_NV_system_time
}

}  // namespace
}  // namespace kiln
