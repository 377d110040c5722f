// The sweep-and-prune structure against a brute-force oracle: after every
// report the pairs it holds are exactly the overlapping, pairable live boxes,
// and the listener's calls obey the reporting rules. validate() runs after
// every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "map/ArraySAP.h"
#include "support/TestSupport.h"

namespace {

using namespace SweepAndPrune;

struct Event {
  bool create;
  uint32_t a, b;
  bool operator==(const Event&) const = default;
};

class RecordingListener : public SAPCommonListner {
 public:
  void* OnPairCreate(uint32_t a, uint32_t b) override {
    events.push_back({true, a, b});
    EXPECT_TRUE(live.insert({a, b}).second) << "created twice: " << a << " " << b;
    return reinterpret_cast<void*>(static_cast<uintptr_t>(a * 65537u + b + 1));
  }
  void OnPairDelete(uint32_t a, uint32_t b, void* data) override {
    events.push_back({false, a, b});
    EXPECT_EQ(live.erase({a, b}), 1u) << "deleted without a create: " << a << " " << b;
    EXPECT_EQ(data, reinterpret_cast<void*>(static_cast<uintptr_t>(a * 65537u + b + 1)));
  }
  std::vector<Event> events;
  std::set<std::pair<uint32_t, uint32_t>> live;
};

// The user id of every box is its handle, so pairs read back as handles.
struct Model {
  struct Box {
    AABB aabb;
    uint16_t group, mask;
  };
  std::map<uint32_t, Box> live;     // after the last report
  std::map<uint32_t, Box> pending;  // as the next report will see them
  std::set<uint32_t> removed;

  static void order(float& lo, float& hi) {
    if (std::isnan(lo)) lo = 0;
    if (std::isnan(hi)) hi = 0;
    if (lo > hi) std::swap(lo, hi);
    if (std::fabs(hi - lo) <= 0.000001f) hi = lo + 0.001f;
  }
  static bool overlaps(AABB a, AABB b) {
    for (AABB* x : {&a, &b}) {
      order(x->minX, x->maxX);
      order(x->minY, x->maxY);
      order(x->minZ, x->maxZ);
    }
    auto axis = [](float amin, float amax, float bmin, float bmax) {
      return EncodeFloat(bmax) >= EncodeFloat(amin) && EncodeFloat(amax) >= EncodeFloat(bmin);
    };
    return axis(a.minX, a.maxX, b.minX, b.maxX) && axis(a.minY, a.maxY, b.minY, b.maxY) &&
           axis(a.minZ, a.maxZ, b.minZ, b.maxZ);
  }
  // Every pairable overlapping pair of live boxes: a plain sort on the
  // encoded x minimum, then each box against those starting within its x
  // extent (the full test decides; the sort only skips far boxes).
  std::set<std::pair<uint32_t, uint32_t>> pairs() const {
    struct Entry {
      uint32_t handle, minX, maxX;
      const Box* box;
    };
    std::vector<Entry> entries;
    for (const auto& [h, b] : live) {
      AABB a = b.aabb;
      order(a.minX, a.maxX);
      entries.push_back({h, EncodeFloat(a.minX), EncodeFloat(a.maxX), &b});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.minX < b.minX; });
    std::set<std::pair<uint32_t, uint32_t>> out;
    for (size_t i = 0; i < entries.size(); ++i) {
      for (size_t j = i + 1; j < entries.size() && entries[j].minX <= entries[i].maxX; ++j) {
        const Box &a = *entries[i].box, &b = *entries[j].box;
        if ((b.group & a.mask) && (b.mask & a.group) && overlaps(a.aabb, b.aabb))
          out.insert({std::min(entries[i].handle, entries[j].handle), std::max(entries[i].handle, entries[j].handle)});
      }
    }
    return out;
  }
};

class Scenario {
 public:
  Scenario() { sap.SetCommonListner(&listener); }

  uint32_t add(const AABB& b, uint16_t group = 1, uint16_t mask = 1) {
    const uint32_t h = sap.AddObject(0, b, group, mask);
    // The structure hands the user id to the listener; we use the handle.
    EXPECT_NE(h, ArraySAP::kInvalidHandle);
    EXPECT_TRUE(sap.validate().empty()) << sap.validate();
    handles.insert(h);
    return h;
  }

  ArraySAP sap;
  RecordingListener listener;
  std::set<uint32_t> handles;
};

AABB box(float x0, float y0, float z0, float x1, float y1, float z1) { return {x0, y0, z0, x1, y1, z1}; }

// The user id must be the handle for the oracle; AddObject returns the handle
// only after taking the user id, so the randomized test adds with the handle
// it expects (the free list's top, or the next new one).
class OracleRun {
 public:
  OracleRun() { sap.SetCommonListner(&listener); }

  uint32_t expectedHandle() const { return freeList.empty() ? nextNew : freeList.back(); }

  void add(const AABB& b, uint16_t group, uint16_t mask) {
    const uint32_t expected = expectedHandle();
    const uint32_t h = sap.AddObject(expected, b, group, mask);
    ASSERT_EQ(h, expected);
    if (freeList.empty()) ++nextNew; else freeList.pop_back();
    model.pending[h] = {b, group, mask};
    model.removed.erase(h);
  }
  void update(uint32_t h, const AABB& b) {
    ASSERT_EQ(sap.UpdateObject(h, b), 1);
    if (model.pending.count(h)) model.pending[h].aabb = b;
    else model.live[h].aabb = b;
  }
  void remove(uint32_t h) {
    ASSERT_EQ(sap.RemoveObject(h), 1);
    if (model.pending.erase(h)) {
      freeList.push_back(h);  // freed at once
    } else {
      model.removed.insert(h);
    }
  }
  void report() {
    listener.events.clear();
    // Pairs that exist before the report and involve removed boxes are the
    // ones deleted first.
    std::set<std::pair<uint32_t, uint32_t>> before = listener.live;
    sap.DumpPairs();
    ASSERT_EQ(sap.validate(), "");
    // Removal deletes come first, in ascending key order; then the changed
    // set's calls, ascending.
    size_t i = 0;
    uint32_t lastKey = 0;
    bool first = true;
    for (; i < listener.events.size(); ++i) {
      const Event& e = listener.events[i];
      if (e.create || (!model.removed.count(e.a) && !model.removed.count(e.b))) break;
      const uint32_t key = (e.a << 16) | e.b;
      if (!first) {
        EXPECT_LT(lastKey, key);
      }
      lastKey = key;
      first = false;
    }
    first = true;
    for (; i < listener.events.size(); ++i) {
      const Event& e = listener.events[i];
      EXPECT_FALSE(model.removed.count(e.a) || model.removed.count(e.b)) << "a removed box in the changed set";
      const uint32_t key = (e.a << 16) | e.b;
      if (!first) {
        EXPECT_LT(lastKey, key);
      }
      lastKey = key;
      first = false;
    }
    // Apply the frame to the model.
    for (uint32_t h : model.removed) {
      model.live.erase(h);
      freeRemoved.push_back(h);
    }
    // Removed handles join the free list in the order they were queued.
    for (uint32_t h : removedOrder) freeList.push_back(h);
    removedOrder.clear();
    freeRemoved.clear();
    model.removed.clear();
    for (auto& [h, b] : model.pending) model.live[h] = b;
    model.pending.clear();
    ASSERT_EQ(listener.live, model.pairs());
    ASSERT_EQ(sap.pairCount(), listener.live.size());
    (void)before;
  }

  ArraySAP sap;
  RecordingListener listener;
  Model model;
  std::vector<uint32_t> freeList;
  std::vector<uint32_t> removedOrder;
  std::vector<uint32_t> freeRemoved;
  uint32_t nextNew = 0;
};

TEST(ArraySAP, EncodedFloatsSortAsFloats) {
  const float values[] = {-INFINITY, -1e30f, -2.5f, -1.0f, -0.0f, 0.0f, 1e-30f, 1.0f, 32768.0f, 1e30f, INFINITY};
  for (size_t i = 1; i < std::size(values); ++i)
    EXPECT_LE(EncodeFloat(values[i - 1]), EncodeFloat(values[i])) << values[i - 1] << " " << values[i];
  EXPECT_LT(EncodeFloat(-1.0f), EncodeFloat(1.0f));
  EXPECT_EQ(EncodeFloat(0.0f), 0x80000000u);
  EXPECT_EQ(EncodeFloat(-0.0f), 0x7FFFFFFFu);  // -0 sorts just below +0
}

TEST(ArraySAP, ReportingRules) {
  struct Step {
    const char* name;
    void (*run)(Scenario&);
    std::vector<Event> expected;
  };
  const std::vector<Step> steps = {
      {"touching boxes overlap",
       [](Scenario& s) {
         s.sap.AddObject(1, box(0, 0, 0, 10, 10, 10), 1, 1);
         s.sap.AddObject(2, box(10, 0, 0, 20, 10, 10), 1, 1);
         s.sap.DumpPairs();
       },
       {{true, 1, 2}}},
      {"point-like boxes are 0.001 wide",
       [](Scenario& s) {
         s.sap.AddObject(1, box(5, 5, 5, 5, 5, 5), 1, 1);
         s.sap.AddObject(2, box(5.0005f, 5, 5, 6, 6, 6), 1, 1);
         s.sap.DumpPairs();
       },
       {{true, 1, 2}}},
      {"categories must match both ways",
       [](Scenario& s) {
         s.sap.AddObject(0, box(0, 0, 0, 10, 10, 10), 4, 8);          // the view box
         s.sap.AddObject(1u << 31, box(1, 1, 1, 2, 2, 2), 8, 4);      // a terrain object
         s.sap.AddObject((1u << 31) | 1, box(1, 1, 1, 2, 2, 2), 8, 4);  // another: objects never pair
         s.sap.DumpPairs();
       },
       {{true, 0, 1u << 31}, {true, 0, (1u << 31) | 1}}},
      {"added and updated before the report pairs by its last box",
       [](Scenario& s) {
         s.sap.AddObject(1, box(0, 0, 0, 10, 10, 10), 1, 1);
         const uint32_t h = s.sap.AddObject(2, box(100, 0, 0, 110, 10, 10), 1, 1);
         s.sap.UpdateObject(h, box(5, 0, 0, 6, 1, 1));
         s.sap.DumpPairs();
       },
       {{true, 1, 2}}},
      {"added and removed before the report is silent and its handle reused",
       [](Scenario& s) {
         s.sap.AddObject(1, box(0, 0, 0, 10, 10, 10), 1, 1);
         const uint32_t h = s.sap.AddObject(2, box(0, 0, 0, 10, 10, 10), 1, 1);
         s.sap.RemoveObject(h);
         EXPECT_EQ(s.sap.AddObject(3, box(50, 50, 50, 60, 60, 60), 1, 1), h);
         s.sap.DumpPairs();
       },
       {}},
      {"lost and refound within a frame: no call; one leaves, one enters: delete then create by key",
       [](Scenario& s) {
         const uint32_t view = s.sap.AddObject(0, box(0, 0, 0, 10, 10, 10), 1, 1);
         s.sap.AddObject(1, box(1, 1, 1, 2, 2, 2), 1, 1);
         s.sap.AddObject(2, box(20, 1, 1, 21, 2, 2), 1, 1);
         s.sap.DumpPairs();
         s.sap.UpdateObject(view, box(30, 0, 0, 40, 10, 10));
         s.sap.UpdateObject(view, box(0, 0, 0, 10, 10, 10));  // back: nothing to report
         EXPECT_EQ(s.sap.DumpPairs(), 1u);
         s.sap.UpdateObject(view, box(15, 0, 0, 25, 10, 10));
         s.sap.DumpPairs();
       },
       {{true, 0, 1}, {false, 0, 1}, {true, 0, 2}}},
      {"a removed box's deletes come before the frame's creations",
       [](Scenario& s) {
         const uint32_t a = s.sap.AddObject(0, box(0, 0, 0, 10, 10, 10), 1, 1);
         s.sap.AddObject(1, box(1, 1, 1, 2, 2, 2), 1, 1);
         s.sap.DumpPairs();
         s.sap.AddObject(2, box(1, 1, 1, 2, 2, 2), 1, 1);
         s.sap.RemoveObject(a);
         EXPECT_EQ(s.sap.UpdateObject(a, box(0, 0, 0, 1, 1, 1)), 0);  // queued: refused
         EXPECT_EQ(s.sap.RemoveObject(a), 0);
         s.sap.DumpPairs();
       },
       {{true, 0, 1}, {false, 0, 1}, {true, 1, 2}}},
      {"unknown handles change nothing",
       [](Scenario& s) {
         EXPECT_EQ(s.sap.UpdateObject(7, box(0, 0, 0, 1, 1, 1)), 0);
         EXPECT_EQ(s.sap.RemoveObject(7), 0);
         EXPECT_EQ(s.sap.DumpPairs(), 0u);
       },
       {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    Scenario s;
    step.run(s);
    EXPECT_EQ(s.sap.validate(), "");
    EXPECT_EQ(s.listener.events, step.expected);
  }
}

TEST(ArraySAP, NaNAndReversedAxesAreOrdered) {
  Scenario s;
  s.sap.AddObject(1, box(10, 10, 10, 0, 0, 0), 1, 1);  // reversed
  s.sap.AddObject(2, box(NAN, NAN, NAN, 1, 1, 1), 1, 1);  // NaN reads 0
  s.sap.DumpPairs();
  EXPECT_EQ(s.sap.validate(), "");
  EXPECT_EQ(s.listener.events, (std::vector<Event>{{true, 1, 2}}));
}

TEST(ArraySAP, AtMost65536Boxes) {
  ArraySAP sap;
  for (uint32_t i = 0; i < ArraySAP::kMaxBoxes; ++i) ASSERT_EQ(sap.AddObject(i, box(0, 0, 0, 1, 1, 1), 0, 0), i);
  kiln::test::LogCapture log;
  EXPECT_EQ(sap.AddObject(1, box(0, 0, 0, 1, 1, 1), 0, 0), ArraySAP::kInvalidHandle);
  EXPECT_TRUE(log.contains("65536 boxes exist already"));
  sap.RemoveObject(100);
  EXPECT_EQ(sap.AddObject(9, box(0, 0, 0, 1, 1, 1), 0, 0), 100u);
}

// A nested report from a listener call returns at once.
TEST(ArraySAP, ANestedReportReturnsAtOnce) {
  struct Nesting : RecordingListener {
    ArraySAP* sap = nullptr;
    void* OnPairCreate(uint32_t a, uint32_t b) override {
      sap->DumpPairs();
      return RecordingListener::OnPairCreate(a, b);
    }
  } listener;
  ArraySAP sap;
  listener.sap = &sap;
  sap.SetCommonListner(&listener);
  sap.AddObject(1, box(0, 0, 0, 1, 1, 1), 1, 1);
  sap.AddObject(2, box(0, 0, 0, 1, 1, 1), 1, 1);
  sap.AddObject(3, box(0, 0, 0, 1, 1, 1), 1, 1);
  EXPECT_EQ(sap.DumpPairs(), 3u);
  EXPECT_EQ(listener.events.size(), 3u);
  EXPECT_EQ(sap.validate(), "");
}

// Seeded random frames against the oracle: jitter, long jumps, bursts of
// adds and removes with handle reuse, tied and zero-extent coordinates, both
// zeros and values beyond 32768.
TEST(ArraySAP, MatchesTheOracleOverRandomFrames) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  const int frames = 150, startBoxes = 300;
#else
  const int frames = 1000, startBoxes = 2000;
#endif
  std::mt19937 rng(2027);
  std::uniform_int_distribution<int> coin(0, 99);
  auto coordinate = [&]() -> float {
    switch (coin(rng) % 10) {
      case 0: return 0.0f;
      case 1: return -0.0f;
      case 2: return 40000.0f + static_cast<float>(coin(rng));  // past 32768
      case 3: return static_cast<float>(coin(rng) % 8) * 16.0f;  // many ties
      default: return std::uniform_real_distribution<float>(-500, 500)(rng);
    }
  };
  auto randomBox = [&]() {
    AABB b{coordinate(), coordinate(), coordinate(), 0, 0, 0};
    const bool flat = coin(rng) < 5;
    b.maxX = flat ? b.minX : b.minX + static_cast<float>(coin(rng));
    b.maxY = flat ? b.minY : b.minY + static_cast<float>(coin(rng));
    b.maxZ = b.minZ + static_cast<float>(coin(rng) % 3) * 30.0f;
    return b;
  };
  const uint16_t groups[][2] = {{4, 8}, {8, 4}, {8, 4}, {16, 32}, {32, 16}, {1, 1}};
  OracleRun run;
  for (int i = 0; i < startBoxes; ++i) {
    const auto& g = groups[coin(rng) % 6];
    run.add(randomBox(), g[0], g[1]);
  }
  run.report();
  for (int frame = 0; frame < frames; ++frame) {
    std::vector<uint32_t> present;
    for (const auto& [h, b] : run.model.live)
      if (!run.model.removed.count(h)) present.push_back(h);
    const int kind = coin(rng);
    // Jitter a tenth of the boxes, jump a few, burst adds and removes.
    for (uint32_t h : present) {
      const int r = coin(rng);
      if (r < 10) {
        AABB b = run.model.live[h].aabb;
        const float dx = std::uniform_real_distribution<float>(-8, 8)(rng);
        const float dy = std::uniform_real_distribution<float>(-8, 8)(rng);
        b.minX += dx; b.maxX += dx; b.minY += dy; b.maxY += dy;
        run.update(h, b);
      } else if (r == 10) {
        run.update(h, randomBox());
      } else if (r == 11 && kind < 30) {
        run.remove(h);
        run.removedOrder.push_back(h);
      }
    }
    const int adds = kind < 30 ? coin(rng) % 40 : coin(rng) % 3;
    for (int i = 0; i < adds; ++i) {
      const auto& g = groups[coin(rng) % 6];
      run.add(randomBox(), g[0], g[1]);
      if (coin(rng) < 20) {
        // Update before the report, sometimes remove again (silent).
        const uint32_t h = run.model.pending.rbegin()->first;
        if (coin(rng) < 50) run.update(h, randomBox());
        else run.remove(h);
      }
    }
    ASSERT_EQ(run.sap.validate(), "");
    run.report();
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
