// The area-of-interest structure against Bullet's axis sweep (16-bit handles
// up to 16 384 boxes, its 32-bit variant beyond) doing the same work in the
// same run: 1k/10k/60k static boxes with 2 moving per frame, with 10 %
// jittering per frame, and a load of N boxes. Ratios: anchor time / ours.
#include <benchmark/benchmark.h>

#include <btBulletCollisionCommon.h>

#include <memory>
#include <random>
#include <vector>

#include "map/ArraySAP.h"
#include "support/BenchRatio.h"

namespace {

using namespace SweepAndPrune;

// Times two broadphases over the same seeded boxes, in a per-frame form and a load form. The frame
// benchmarks fill the structure once outside the timed loop, then move some boxes per iteration
// and ask for the pairs; the load benchmarks build and tear down the whole structure inside the
// loop. Both sides of a comparison use the same scene seed, and the frame runs the same step seed,
// so they replay one movement sequence. ratioPairs joins the runs by name and has to follow the
// registered argument lists.
struct Scene {
  std::vector<AABB> boxes;
  float extent;
};

// Boxes of 4..12 units over a square whose size keeps about 2 overlaps per box.
Scene makeScene(int n, uint32_t seed) {
  Scene s;
  // The side grows with the square root of n, so the area per box stays at 256 square units and
  // the overlap density does not rise with n: 10 000 boxes get a side of 1600.
  s.extent = 16.0f * std::sqrt(static_cast<float>(n));
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> pos(0, s.extent), size(4, 12);
  for (int i = 0; i < n; ++i) {
    const float x = pos(rng), y = pos(rng), w = size(rng), h = size(rng);
    // Every box spans 0 to 1 in z, so x and y alone decide which boxes overlap.
    s.boxes.push_back({x, y, 0, x + w, y + h, 1});
  }
  return s;
}

class CountingListener : public SAPCommonListner {
 public:
  void* OnPairCreate(uint32_t, uint32_t) override { return nullptr; }
  void OnPairDelete(uint32_t, uint32_t, void*) override {}
};

// Adds the same offset to min and max, so a box keeps its size, up to float rounding, however
// often it moves.
AABB moved(const AABB& b, float dx, float dy) { return {b.minX + dx, b.minY + dy, b.minZ, b.maxX + dx, b.maxY + dy, b.maxZ}; }

// ---- ours

void BM_SapFrame(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool jitter = state.range(1) != 0;
  Scene scene = makeScene(n, 1);
  ArraySAP sap;
  CountingListener listener;
  sap.SetCommonListner(&listener);
  std::vector<uint32_t> handles;
  // handles[i] belongs to scene.boxes[i]; the update loops index both with the same i.
  for (const AABB& b : scene.boxes) handles.push_back(sap.AddObject(0, b, 1, 1));
  sap.DumpPairs();
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> step(-1, 1);
  size_t frame = 0;
  for (auto _ : state) {
    if (jitter) {
      // Starts at frame % 10 and takes every tenth box, so a box moves once in ten frames and 1000
      // boxes give 100 updates a frame.
      for (size_t i = frame % 10; i < scene.boxes.size(); i += 10) {
        scene.boxes[i] = moved(scene.boxes[i], step(rng), step(rng));
        sap.UpdateObject(handles[i], scene.boxes[i]);
      }
    } else {
      // One box from the start and one from the middle, 0 and 500 of 1000, with steps of up to 4
      // units per axis.
      for (size_t i : {size_t{0}, scene.boxes.size() / 2}) {
        scene.boxes[i] = moved(scene.boxes[i], step(rng) * 4, step(rng) * 4);
        sap.UpdateObject(handles[i], scene.boxes[i]);
      }
    }
    benchmark::DoNotOptimize(sap.DumpPairs());
    ++frame;
  }
}

void BM_SapLoad(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Scene scene = makeScene(n, 2);
  for (auto _ : state) {
    auto sap = std::make_unique<ArraySAP>();
    CountingListener listener;
    sap->SetCommonListner(&listener);
    for (const AABB& b : scene.boxes) sap->AddObject(0, b, 1, 1);
    benchmark::DoNotOptimize(sap->DumpPairs());
  }
}

// ---- Bullet

std::unique_ptr<btBroadphaseInterface> makeBullet(int n, const Scene& s) {
  const btVector3 lo(-64, -64, -64), hi(s.extent + 64, s.extent + 64, 64);
  // Bullet keeps two edges per box on an axis and indexes them in the handle's width: 60 016
  // handles would need over 120 000 edges, more than 16 bits can number. The 1000 and 10 000 runs
  // therefore take the 16-bit sweep, the 60 000 runs the 32-bit one.
  if (n <= 16000) return std::make_unique<btAxisSweep3>(lo, hi, static_cast<unsigned short>(n + 16));
  return std::make_unique<bt32BitAxisSweep3>(lo, hi, static_cast<unsigned int>(n + 16));
}

btVector3 minOf(const AABB& b) { return {b.minX, b.minY, b.minZ}; }
btVector3 maxOf(const AABB& b) { return {b.maxX, b.maxY, b.maxZ}; }

void BM_BulletFrame(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool jitter = state.range(1) != 0;
  Scene scene = makeScene(n, 1);
  auto broadphase = makeBullet(n, scene);
  std::vector<btBroadphaseProxy*> proxies;
  for (const AABB& b : scene.boxes)
    proxies.push_back(broadphase->createProxy(minOf(b), maxOf(b), 0, nullptr, 1, 1, nullptr));
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> step(-1, 1);
  size_t frame = 0;
  for (auto _ : state) {
    if (jitter) {
      for (size_t i = frame % 10; i < scene.boxes.size(); i += 10) {
        scene.boxes[i] = moved(scene.boxes[i], step(rng), step(rng));
        broadphase->setAabb(proxies[i], minOf(scene.boxes[i]), maxOf(scene.boxes[i]), nullptr);
      }
    } else {
      for (size_t i : {size_t{0}, scene.boxes.size() / 2}) {
        scene.boxes[i] = moved(scene.boxes[i], step(rng) * 4, step(rng) * 4);
        broadphase->setAabb(proxies[i], minOf(scene.boxes[i]), maxOf(scene.boxes[i]), nullptr);
      }
    }
    benchmark::DoNotOptimize(broadphase->getOverlappingPairCache()->getNumOverlappingPairs());
    ++frame;
  }
  for (btBroadphaseProxy* p : proxies) broadphase->destroyProxy(p, nullptr);
}

void BM_BulletLoad(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Scene scene = makeScene(n, 2);
  for (auto _ : state) {
    auto broadphase = makeBullet(n, scene);
    for (const AABB& b : scene.boxes) broadphase->createProxy(minOf(b), maxOf(b), 0, nullptr, 1, 1, nullptr);
    benchmark::DoNotOptimize(broadphase->getOverlappingPairCache()->getNumOverlappingPairs());
  }
}

BENCHMARK(BM_SapFrame)->ArgsProduct({{1000, 10000, 60000}, {0, 1}});
BENCHMARK(BM_BulletFrame)->ArgsProduct({{1000, 10000, 60000}, {0, 1}});
BENCHMARK(BM_SapLoad)->Arg(1000)->Arg(10000)->Arg(60000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulletLoad)->Arg(1000)->Arg(10000)->Arg(60000)->Unit(benchmark::kMillisecond);

// Google Benchmark appends the arguments to the function name with slashes, so these strings must
// come out the same, as in "BM_SapFrame/1000/1". Three sizes give nine pairs, ours first and the
// anchor second.
std::vector<std::pair<std::string, std::string>> ratioPairs() {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const char* n : {"1000", "10000", "60000"}) {
    for (const char* j : {"0", "1"})
      pairs.push_back({std::string("BM_SapFrame/") + n + "/" + j, std::string("BM_BulletFrame/") + n + "/" + j});
    pairs.push_back({std::string("BM_SapLoad/") + n, std::string("BM_BulletLoad/") + n});
  }
  return pairs;
}

}  // namespace

KILN_BENCH_MAIN(ratioPairs())
