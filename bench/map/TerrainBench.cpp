// Terrain figures, each next to an anchor from the same run:
//   - parsing a file of 10 000 tiles, per layout, against zlib's uncompress
//     of the same body (the stream layout's work is mostly that inflate);
//   - a frame panning a 1136 x 640 camera over 64 x 64 slices (window work,
//     grids through the free list) against a still frame (no window work).
// The slices have no sprite registry behind them: the figure is the node's
// own work, not decoding.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <vector>

#include "engine/core/AutoreleasePool.h"
#include "engine/render/Renderer.h"
#include "map/Terrain.h"
#include "map/TerrainData.h"
#include "map/TerrainWriter.h"
#include "support/BenchRatio.h"

namespace kiln {
namespace {

TerrainFileData bigFile(int32_t selector, int tiles) {
  TerrainFileData f;
  f.selector = selector;
  f.sliceSize = 256;
  f.sceneWidth = 8192;
  f.sceneHeight = 4096;
  f.directory = "maps/bench/";
  f.zoneCols = (f.sceneWidth + 59) / 60;
  f.zoneRows = (f.sceneHeight + 29) / 30;
  f.planes.assign(size_t{3} * f.zoneCols * f.zoneRows, 1);
  for (int i = 0; i < tiles; ++i) {
    TerrainTileRecord t;
    t.type = i % 10 == 0 ? 5 : 3;
    t.resourceName = "art/deco" + std::to_string(i % 97) + ".csprite";
    t.outLayer = 30 + i % 4;
    t.x = i * 7 % 8192;
    t.y = i * 13 % 4096;
    t.left = t.x - 20;
    t.right = t.x + 20;
    t.top = t.y - 30;
    t.bottom = t.y + 10;
    t.rotation = i % 360;
    (t.type == 5 ? f.particles : f.sprites).push_back(t);
  }
  return f;
}

std::vector<uint8_t> fileBytes(int32_t selector) {
  std::vector<uint8_t> out;
  std::string error;
  writeTerrainFile(bigFile(selector, 10000), out, error);
  return out;
}

void parseBench(benchmark::State& state, int32_t selector) {
  const std::vector<uint8_t> file = fileBytes(selector);
  for (auto _ : state) {
    TerrainFileData f;
    std::string reason;
    if (!terrain::parseTerrainFile(file.data(), static_cast<uint32_t>(file.size()), 60, 30, f, reason))
      state.SkipWithError(reason.c_str());
    benchmark::DoNotOptimize(f.sprites.data());
  }
}

// The anchor: uncompress of the file's body, compressed as the stream layout
// stores it (for the fixed layout, its body compressed the same way).
void uncompressBench(benchmark::State& state, int32_t selector) {
  const std::vector<uint8_t> file = fileBytes(selector);
  std::vector<uint8_t> body(file.begin() + 12, file.end());
  if (!terrain::isCompressedSelector(selector)) {
    uLongf n = compressBound(static_cast<uLong>(body.size()));
    std::vector<uint8_t> z(n);
    compress2(z.data(), &n, body.data(), static_cast<uLong>(body.size()), Z_BEST_COMPRESSION);
    z.resize(n);
    body.swap(z);
  }
  const uLong inflated = terrain::isCompressedSelector(selector) ? file[8] | (file[9] << 8) | (file[10] << 16) |
                                                                       (uLong(file[11]) << 24)
                                                                 : uLong(file.size() - 12);
  for (auto _ : state) {
    std::vector<uint8_t> out(inflated);
    uLongf n = inflated;
    if (uncompress(out.data(), &n, body.data(), static_cast<uLong>(body.size())) != Z_OK)
      state.SkipWithError("uncompress");
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_ParseStream(benchmark::State& s) { parseBench(s, 1); }
void BM_UncompressStreamBody(benchmark::State& s) { uncompressBench(s, 1); }
void BM_ParseFixed(benchmark::State& s) { parseBench(s, 0); }
void BM_UncompressFixedBody(benchmark::State& s) { uncompressBench(s, 0); }
BENCHMARK(BM_ParseStream);
BENCHMARK(BM_UncompressStreamBody);
BENCHMARK(BM_ParseFixed);
BENCHMARK(BM_UncompressFixedBody);

SweepAndPrune::AABB cameraAt(float x, float y) {
  SweepAndPrune::AABB b;
  b.minX = x;
  b.minY = y;
  b.maxX = x + 1136;
  b.maxY = y + 640;
  return b;
}

void terrainFrame(benchmark::State& state, bool panning) {
  AutoreleasePool pool;
  Terrain* terrain = Terrain::create();
  terrain->retain();
  SGlobalTerrainData d;
  d.cols = d.rows = 64;
  d.sliceSize = 256;
  d.flags = SGlobalTerrainData::kRowsFromBottom;
  d.directory = "maps/bench/";
  terrain->setup(d);
  terrain->setLoadExtent(256);
  Renderer renderer;
  float x = 2000, y = 3000;
  terrain->setCameraBox(cameraAt(x, y));
  terrain->visit(renderer, Mat4());
  float dx = 7, dy = 3;
  for (auto _ : state) {
    if (panning) {
      x += dx;
      y += dy;
      if (x > 64 * 256 - 1500 || x < 200) dx = -dx;
      if (y > 64 * 256 - 1000 || y < 200) dy = -dy;
      terrain->setCameraBox(cameraAt(x, y));
    }
    terrain->visit(renderer, Mat4());
  }
  state.counters["grids"] = static_cast<double>(terrain->gridsCreated());
  terrain->release();
  pool.clear();
}

void BM_TerrainPanningFrame(benchmark::State& s) { terrainFrame(s, true); }
void BM_TerrainStillFrame(benchmark::State& s) { terrainFrame(s, false); }
BENCHMARK(BM_TerrainPanningFrame);
BENCHMARK(BM_TerrainStillFrame);

}  // namespace
}  // namespace kiln

KILN_BENCH_MAIN({{"BM_ParseStream", "BM_UncompressStreamBody"},
                 {"BM_ParseFixed", "BM_UncompressFixedBody"},
                 {"BM_TerrainPanningFrame", "BM_TerrainStillFrame"}})
