// TimerQuest::Update against binary-heap schedulers doing the same work (one
// inlined into the loop, one called across a translation unit as TimerQuest
// is), over 1 000, 10 000 and 100 000 quests; one-shot quests re-added every
// Update; and hashString against std::hash<std::string_view>. Ratios (anchor
// time / ours) follow the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/BenchRatio.h"
#include "HeapScheduler.h"
#include "app/StringHash.h"
#include "app/TimerQuest.h"

namespace {

using kiln::bench::HeapScheduler;
using kiln::bench::OutOfLineHeapScheduler;

uint64_t g_calls = 0;
int countCall(int) {
  ++g_calls;
  return 0;
}
void dropNothing(int) {}
const kiln::QuestCalls kCountingCalls{&countCall, &dropNothing};

constexpr double kPeriod = 100.0;  // quest i first runs at kPeriod + i * spacing
// 100 quests fall due each second whatever the count.
double spacing(int quests) { return 100.0 / quests; }

template <class Scheduler>
void fillHeap(Scheduler& heap, int quests) {
  for (int i = 0; i < quests; ++i) {
    heap.setNow(i * spacing(quests));
    heap.add(i + 1, kPeriod);
  }
}

void fillTimerQuest(kiln::TimerQuest& quests, int count) {
  for (int i = 0; i < count; ++i) {
    quests.Update(i * spacing(count), 0);  // the first run is one period after the last Update
    quests.AddPeriodQuest(i + 1, kPeriod, -1);
  }
}

// Nothing due: every Update is at a time before the first run.
template <class Scheduler>
void BM_HeapNoneDue(benchmark::State& state) {
  Scheduler heap(&countCall);
  fillHeap(heap, static_cast<int>(state.range(0)));
  for (auto _ : state) heap.update(50.0);
}

void BM_TimerQuestNoneDue(benchmark::State& state) {
  kiln::TimerQuest quests(kCountingCalls);
  fillTimerQuest(quests, static_cast<int>(state.range(0)));
  for (auto _ : state) quests.Update(50.0, 0);
}

// A few due: each Update moves 0.03 s on, so about 3 quests run and are
// rescheduled per Update, in a steady state.
template <class Scheduler>
void BM_HeapFewDue(benchmark::State& state) {
  Scheduler heap(&countCall);
  fillHeap(heap, static_cast<int>(state.range(0)));
  double now = kPeriod;
  for (auto _ : state) heap.update(now += 0.03);
}

void BM_TimerQuestFewDue(benchmark::State& state) {
  kiln::TimerQuest quests(kCountingCalls);
  fillTimerQuest(quests, static_cast<int>(state.range(0)));
  double now = kPeriod;
  const uint64_t before = g_calls;
  for (auto _ : state) quests.Update(now += 0.03, 0);
  state.counters["runs_per_update"] =
      static_cast<double>(g_calls - before) / static_cast<double>(state.iterations());
}

// One-shot quests: N are waiting; every Update runs the few that are due and
// the script adds as many new ones, so ids keep growing and finished ids leave
// the index from its oldest end.
constexpr int kOneShotDuePerUpdate = 3;

template <class Scheduler>
void BM_HeapOneShot(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Scheduler heap(&countCall);
  for (int i = 0; i < n; ++i) heap.addOnce(i + 1, 1.0 + i * 0.001);
  double now = 1.0;
  int handler = n;
  for (auto _ : state) {
    heap.update(now += 0.001 * kOneShotDuePerUpdate);
    heap.setNow(now);
    for (int k = 0; k < kOneShotDuePerUpdate; ++k) heap.addOnce(++handler, n * 0.001);
  }
}

void BM_TimerQuestOneShot(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  kiln::TimerQuest quests(kCountingCalls);
  for (int i = 0; i < n; ++i) quests.AddDelayQuest(i + 1, 1.0 + i * 0.001);
  double now = 1.0;
  int handler = n;
  for (auto _ : state) {
    quests.Update(now += 0.001 * kOneShotDuePerUpdate, 0);
    for (int k = 0; k < kOneShotDuePerUpdate; ++k) quests.AddDelayQuest(++handler, n * 0.001);
  }
}

#define KILN_TIMER_SIZES ->Arg(1000)->Arg(10000)->Arg(100000)
BENCHMARK(BM_HeapNoneDue<HeapScheduler>) KILN_TIMER_SIZES;
BENCHMARK(BM_HeapNoneDue<OutOfLineHeapScheduler>) KILN_TIMER_SIZES;
BENCHMARK(BM_TimerQuestNoneDue) KILN_TIMER_SIZES;
BENCHMARK(BM_HeapFewDue<HeapScheduler>) KILN_TIMER_SIZES;
BENCHMARK(BM_HeapFewDue<OutOfLineHeapScheduler>) KILN_TIMER_SIZES;
BENCHMARK(BM_TimerQuestFewDue) KILN_TIMER_SIZES;
BENCHMARK(BM_HeapOneShot<HeapScheduler>) KILN_TIMER_SIZES;
BENCHMARK(BM_HeapOneShot<OutOfLineHeapScheduler>) KILN_TIMER_SIZES;
BENCHMARK(BM_TimerQuestOneShot) KILN_TIMER_SIZES;

// ---------------------------------------------------------------- hash

const std::vector<std::string>& resourceNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    char buffer[96];
    for (int i = 0; i < 1000; ++i) {
      switch (i % 4) {
        case 0: std::snprintf(buffer, sizeof buffer, "ui/icons/item_%04d.png", i); break;
        case 1: std::snprintf(buffer, sizeof buffer, "Effect/Skill/Fire_%d.xml", i); break;
        case 2: std::snprintf(buffer, sizeof buffer, "map/%03d/block_%d_%d.dat", i % 50, i % 7, i % 13); break;
        default: std::snprintf(buffer, sizeof buffer, "character/hero%02d/Mesh_%d.mesh", i % 30, i); break;
      }
      list.emplace_back(buffer);
    }
    return list;
  }();
  return names;
}

size_t totalBytes() {
  size_t n = 0;
  for (const auto& s : resourceNames()) n += s.size();
  return n;
}

void BM_StdHash(benchmark::State& state) {
  const auto& names = resourceNames();
  std::hash<std::string_view> hasher;
  for (auto _ : state) {
    size_t sum = 0;
    for (const auto& s : names) sum += hasher(std::string_view(s));
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * totalBytes()));
}

void BM_HashString(benchmark::State& state) {
  const auto& names = resourceNames();
  for (auto _ : state) {
    uint32_t sum = 0;
    for (const auto& s : names) sum += kiln::hashString(s.c_str(), 0);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * totalBytes()));
}

BENCHMARK(BM_StdHash);
BENCHMARK(BM_HashString);

std::vector<std::pair<std::string, std::string>> ratioPairs() {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const char* kind : {"NoneDue", "FewDue", "OneShot"}) {
    for (const char* n : {"1000", "10000", "100000"}) {
      const std::string ours = std::string("BM_TimerQuest") + kind + "/" + n;
      pairs.push_back({ours, std::string("BM_Heap") + kind + "<OutOfLineHeapScheduler>/" + n});
      pairs.push_back({ours, std::string("BM_Heap") + kind + "<HeapScheduler>/" + n});
    }
  }
  pairs.push_back({"BM_HashString", "BM_StdHash"});
  return pairs;
}

}  // namespace

KILN_BENCH_MAIN(ratioPairs())
