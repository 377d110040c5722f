// Benchmark-format maps (random, maze and rooms, from tools/map-gen) turned
// into zone planes: the finder finds every scenario's route, and a Dijkstra
// over the converted planes with the finder's moves reproduces the lengths
// the scenario files give.
#include <gtest/gtest.h>

#include <cmath>
#include <queue>

#include "map/AStarFindPath.h"
#include "support/TestSupport.h"
#include "tools/map-gen/MovingAiMap.h"

namespace kiln::test {
namespace {

// Checks the path finder on generated maps and, separately, the conversion of those maps. Each map
// is parsed, turned into planes and given to AStarFindPath, which must end on the goal of each
// scenario. The function below then measures the same route on its own, and its length, not the
// finder's, is held against the file's. Cells are numbered x * rows + y in the planes, the
// distance table and the heap, so one number serves all three.
double dijkstra(const movingai::Planes& p, int32_t sx, int32_t sy, int32_t ex, int32_t ey) {
  auto open = [&](int32_t x, int32_t y) {
    // Column 0 and row 0 count as closed because the finder never enters them. The bounds come
    // first, so walk is not read outside its range.
    return x >= 1 && y >= 1 && x < p.cols && y < p.rows && p.walk[static_cast<size_t>(x) * p.rows + y] != 0;
  };
  std::vector<double> dist(static_cast<size_t>(p.cols) * p.rows, INFINITY);
  using Item = std::pair<double, size_t>;
  std::priority_queue<Item, std::vector<Item>, std::greater<>> heap;
  const size_t start = static_cast<size_t>(sx) * p.rows + sy;
  dist[start] = 0;
  heap.push({0, start});
  while (!heap.empty()) {
    auto [d, n] = heap.top();
    heap.pop();
    // A cell is pushed again when a shorter way to it turns up, and the older entry stays in the
    // heap; this drops it.
    if (d > dist[n]) continue;
    const int32_t x = static_cast<int32_t>(n / p.rows), y = static_cast<int32_t>(n % p.rows);
    if (x == ex && y == ey) return d;
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy) {
        if ((!dx && !dy) || !open(x + dx, y + dy)) continue;
        // A diagonal step needs both cells beside it open, so a route cannot cut a wall's corner.
        // Without this the lengths would come out shorter than the scenarios'.
        if (dx && dy && (!open(x + dx, y) || !open(x, y + dy))) continue;
        const size_t m = static_cast<size_t>(x + dx) * p.rows + (y + dy);
        const double nd = d + ((dx && dy) ? std::sqrt(2.0) : 1.0);
        if (nd < dist[m]) {
          dist[m] = nd;
          heap.push({nd, m});
        }
      }
  }
  return INFINITY;
}

TEST(MovingAiMaps, EveryScenarioIsFoundAndLengthsAreReproduced) {
  TempDir dir;
  const std::string command = "python3 " + std::string(KILN_SOURCE_DIR) + "/tools/map-gen/make_maps.py " +
                              dir.path() + " --seed 3 --size 65 --scenarios 25";
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (const char* name : {"random", "maze", "room"}) {
    SCOPED_TRACE(name);
    movingai::Map map;
    std::vector<movingai::Scenario> scenarios;
    std::string error;
    ASSERT_TRUE(movingai::parseMap(readFile(dir.path() + "/" + name + ".map"), map, error)) << error;
    ASSERT_TRUE(movingai::parseScenarios(readFile(dir.path() + "/" + name + ".scen"), scenarios, error)) << error;
    ASSERT_GT(scenarios.size(), 10u);
    const movingai::Planes planes = movingai::toPlanes(map);
    AStarFindPath finder;
    ASSERT_EQ(finder.init({planes.walk.data(), planes.jump.data(), planes.air.data()}, planes.cols, planes.rows), 1);
    for (const movingai::Scenario& s : scenarios) {
      // Scenario cells count from 0, but the planes carry an extra blocked column and row in
      // front, so map cell (0,0) is plane cell (1,1).
      const int32_t sx = s.startX + 1, sy = s.startY + 1, gx = s.goalX + 1, gy = s.goalY + 1;
      EXPECT_EQ(finder.findWay({sx, sy}, {gx, gy}), 1) << sx << "," << sy << " -> " << gx << "," << gy;
      EXPECT_EQ(finder.endX(), gx);
      EXPECT_EQ(finder.endY(), gy);
      EXPECT_NEAR(dijkstra(planes, sx, sy, gx, gy), s.optimal, 1e-6);
    }
  }
}

TEST(MovingAiMaps, MalformedFilesAreRefused) {
  movingai::Map map;
  std::string error;
  EXPECT_FALSE(movingai::parseMap("type octile\nheight 2\nwidth 3\nmap\n...\n..\n", map, error));
  EXPECT_FALSE(movingai::parseMap("type octile\nheight 3\nwidth 3\nmap\n...\n", map, error));
  EXPECT_FALSE(movingai::parseMap("height -1\nwidth 3\nmap\n", map, error));
  EXPECT_FALSE(movingai::parseMap("bogus\n", map, error));
  std::vector<movingai::Scenario> scenarios;
  EXPECT_FALSE(movingai::parseScenarios("version 1\n0 a.map 3 3 1 1\n", scenarios, error));
  EXPECT_TRUE(movingai::parseMap("type octile\nheight 1\nwidth 2\nmap\nG@\n", map, error));
  const movingai::Planes p = movingai::toPlanes(map);
  EXPECT_EQ(p.cols, 3);
  EXPECT_EQ(p.rows, 2);
  // Column by column: column 0 is the border {0,0}, column 1 is the border cell and then 'G'
  // {0,1}, column 2 is the border cell and then '@' {0,0}.
  EXPECT_EQ(p.walk, (std::vector<uint8_t>{0, 0, 0, 1, 0, 0}));
}

}  // namespace
}  // namespace kiln::test
