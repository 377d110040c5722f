// TimerQuest::Update against a std::priority_queue scheduler doing the same
// work, and hashString against std::hash<std::string_view>. Each measured
// figure is printed with its anchor's time from the same run as a ratio
// (the "x_anchor" counter: measured time / anchor time).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <queue>
#include <string>
#include <string_view>
#include <vector>

#include "app/StringHash.h"
#include "app/TimerQuest.h"

namespace {

using Clock = std::chrono::steady_clock;

std::map<std::string, double>& anchors() {
  static std::map<std::string, double> table;
  return table;
}

// Runs the benchmark loop and returns nanoseconds per iteration.
template <class F>
double timedLoop(benchmark::State& state, F&& body) {
  const auto start = Clock::now();
  for (auto _ : state) body();
  const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  return state.iterations() ? ns / static_cast<double>(state.iterations()) : 0;
}

void recordAnchor(const std::string& name, double ns) { anchors()[name] = ns; }

void reportRatio(benchmark::State& state, const std::string& anchor, double ns) {
  auto it = anchors().find(anchor);
  if (it != anchors().end() && it->second > 0) state.counters["x_anchor"] = ns / it->second;
}

// ---------------------------------------------------------------- timers

uint64_t g_calls = 0;
int countCall(int) {
  ++g_calls;
  return 0;
}
void dropNothing(int) {}
const kiln::QuestCalls kCountingCalls{&countCall, &dropNothing};

constexpr int kQuests = 10000;
constexpr double kPeriod = 100.0;   // quest i first runs at kPeriod + i * kSpacing
constexpr double kSpacing = 0.01;   // so 100 quests fall due each second

// A binary-heap scheduler of period quests: the anchor.
class HeapScheduler {
 public:
  void add(int handler, double period) {
    heap_.push({now_ + period, period, ++sequence_, handler});
  }
  void update(double now) {
    now_ = now;
    while (!heap_.empty() && heap_.top().next <= now) {
      Entry e = heap_.top();
      heap_.pop();
      countCall(e.handler);
      e.next += e.period;
      again_.push_back(e);
    }
    for (const Entry& e : again_) heap_.push(e);  // not run again in this update
    again_.clear();
  }
  void setNow(double now) { now_ = now; }

 private:
  struct Entry {
    double next;
    double period;
    uint64_t sequence;
    int handler;
  };
  struct Later {
    bool operator()(const Entry& a, const Entry& b) const {
      return a.next != b.next ? a.next > b.next : a.sequence < b.sequence;  // newest first among equals
    }
  };
  std::priority_queue<Entry, std::vector<Entry>, Later> heap_;
  std::vector<Entry> again_;
  uint64_t sequence_ = 0;
  double now_ = 0;
};

void fillTimerQuest(kiln::TimerQuest& quests) {
  for (int i = 0; i < kQuests; ++i) {
    quests.Update(i * kSpacing, 0);  // the first run is one period after the last Update
    quests.AddPeriodQuest(i + 1, kPeriod, -1);
  }
}

void fillHeap(HeapScheduler& heap) {
  for (int i = 0; i < kQuests; ++i) {
    heap.setNow(i * kSpacing);
    heap.add(i + 1, kPeriod);
  }
}

// Nothing due: every Update is at a time before the first run.
void BM_HeapUpdateNoneDue(benchmark::State& state) {
  HeapScheduler heap;
  fillHeap(heap);
  recordAnchor("none", timedLoop(state, [&] { heap.update(50.0); }));
}

void BM_TimerQuestUpdateNoneDue(benchmark::State& state) {
  kiln::TimerQuest quests(kCountingCalls);
  fillTimerQuest(quests);
  reportRatio(state, "none", timedLoop(state, [&] { quests.Update(50.0, 0); }));
}

// A few due: each Update moves 0.03 s on, so about 3 quests run and are
// rescheduled per Update, in a steady state.
void BM_HeapUpdateFewDue(benchmark::State& state) {
  HeapScheduler heap;
  fillHeap(heap);
  double now = kPeriod;
  const uint64_t before = g_calls;
  recordAnchor("few", timedLoop(state, [&] { heap.update(now += 0.03); }));
  state.counters["runs_per_update"] = static_cast<double>(g_calls - before) / static_cast<double>(state.iterations());
}

void BM_TimerQuestUpdateFewDue(benchmark::State& state) {
  kiln::TimerQuest quests(kCountingCalls);
  fillTimerQuest(quests);
  double now = kPeriod;
  const uint64_t before = g_calls;
  reportRatio(state, "few", timedLoop(state, [&] { quests.Update(now += 0.03, 0); }));
  state.counters["runs_per_update"] = static_cast<double>(g_calls - before) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_HeapUpdateNoneDue);
BENCHMARK(BM_TimerQuestUpdateNoneDue);
BENCHMARK(BM_HeapUpdateFewDue);
BENCHMARK(BM_TimerQuestUpdateFewDue);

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
  const double ns = timedLoop(state, [&] {
    size_t sum = 0;
    for (const auto& s : names) sum += hasher(std::string_view(s));
    benchmark::DoNotOptimize(sum);
  });
  recordAnchor("hash", ns);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * totalBytes()));
}

void BM_HashString(benchmark::State& state) {
  const auto& names = resourceNames();
  const double ns = timedLoop(state, [&] {
    uint32_t sum = 0;
    for (const auto& s : names) sum += kiln::hashString(s.c_str(), 0);
    benchmark::DoNotOptimize(sum);
  });
  reportRatio(state, "hash", ns);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * totalBytes()));
}

BENCHMARK(BM_StdHash);
BENCHMARK(BM_HashString);

}  // namespace

BENCHMARK_MAIN();
