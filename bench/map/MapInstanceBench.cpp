// Map instance figures, each next to an anchor from the same run:
//   - a frame (view moved, report run) panning a 1136 x 640 view over
//     10 000 tiles against a frame with the view still (the report alone);
//   - installing a 10 000-tile terrain file into the map against parsing it
//     alone (the installation's own work is the difference).
// The tiles draw nothing (types 0 and 4), so the figures are the area of
// interest's and the map's bookkeeping, not node creation.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/core/AutoreleasePool.h"
#include "map/MapInstance.h"
#include "map/TerrainData.h"
#include "map/TerrainResLoader.h"
#include "map/TerrainWriter.h"
#include "support/BenchRatio.h"

namespace kiln {
namespace {

TerrainFileData bigMap(int tiles) {
  TerrainFileData f;
  f.selector = 1;
  f.sliceSize = 256;
  f.sceneWidth = 8192;
  f.sceneHeight = 4096;
  f.directory = "maps/bench/";
  f.zoneCols = (f.sceneWidth + 59) / 60;
  f.zoneRows = (f.sceneHeight + 29) / 30;
  f.planes.assign(size_t{3} * f.zoneCols * f.zoneRows, 1);
  for (int i = 0; i < tiles; ++i) {
    TerrainTileRecord t;
    t.type = i % 2 == 0 ? 0 : 4;
    t.resourceName = "art/deco" + std::to_string(i % 97) + ".csprite";
    t.x = i * 7 % 8192;
    t.y = i * 13 % 4096;
    t.left = t.x - 20;
    t.right = t.x + 20;
    t.top = t.y - 30;
    t.bottom = t.y + 10;
    f.sprites.push_back(t);
  }
  return f;
}

std::vector<uint8_t> mapBytes() {
  std::vector<uint8_t> out;
  std::string error;
  writeTerrainFile(bigMap(10000), out, error);
  return out;
}

void frameBench(benchmark::State& state, bool panning) {
  AutoreleasePool pool;
  const std::vector<uint8_t> bytes = mapBytes();
  MapInstance map(nullptr, nullptr);
  int32_t cols = 0, rows = 0;
  if (!TerrainResLoader::installTerrainFile(map, bytes.data(), static_cast<uint32_t>(bytes.size()), "bench", cols,
                                            rows))
    state.SkipWithError("install");
  float x = 2000, y = 1500, dx = 7, dy = 3;
  map.moveView(Rect(x, y, 1136, 640));
  map.UpdateTerrianNode();
  for (auto _ : state) {
    if (panning) {
      x += dx;
      y += dy;
      if (x > 8192 - 1500 || x < 200) dx = -dx;
      if (y > 4096 - 1000 || y < 200) dy = -dy;
    }
    map.moveView(Rect(x, y, 1136, 640));
    map.UpdateTerrianNode();
  }
  pool.clear();
}

void BM_MapFramePanning(benchmark::State& s) { frameBench(s, true); }
void BM_MapFrameStill(benchmark::State& s) { frameBench(s, false); }
BENCHMARK(BM_MapFramePanning);
BENCHMARK(BM_MapFrameStill);

void BM_MapLoad(benchmark::State& state) {
  AutoreleasePool pool;
  const std::vector<uint8_t> bytes = mapBytes();
  MapInstance map(nullptr, nullptr);
  for (auto _ : state) {
    int32_t cols = 0, rows = 0;
    if (!TerrainResLoader::installTerrainFile(map, bytes.data(), static_cast<uint32_t>(bytes.size()), "bench", cols,
                                              rows))
      state.SkipWithError("install");
    map.UpdateTerrianNode();  // the pending boxes join in one batch
    state.PauseTiming();
    map.ClearAllTile(false);
    state.ResumeTiming();
  }
  pool.clear();
}

void BM_MapParseOnly(benchmark::State& state) {
  const std::vector<uint8_t> bytes = mapBytes();
  for (auto _ : state) {
    TerrainFileData f;
    std::string reason;
    if (!terrain::parseTerrainFile(bytes.data(), static_cast<uint32_t>(bytes.size()), 60, 30, f, reason))
      state.SkipWithError(reason.c_str());
    benchmark::DoNotOptimize(f.sprites.data());
  }
}
BENCHMARK(BM_MapLoad);
BENCHMARK(BM_MapParseOnly);

}  // namespace
}  // namespace kiln

KILN_BENCH_MAIN({{"BM_MapFramePanning", "BM_MapFrameStill"}, {"BM_MapLoad", "BM_MapParseOnly"}})
