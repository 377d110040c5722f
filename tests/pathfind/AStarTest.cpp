// The path finder: the worked cases as a table, then seeded random grids
// against a breadth-first search and Dijkstra with the same moves, then fixed
// seeds against an independent Python implementation of the same rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <deque>
#include <fstream>
#include <queue>
#include <sstream>

#include "GridFixture.h"
#include "map/AStarFindPath.h"
#include "support/TestSupport.h"

namespace kiln::test {
namespace {

using Points = std::vector<AStar::Point>;

Points search(const ZoneGrid& g, AStar::Point from, AStar::Point to, float distance, int* result = nullptr) {
  AStarFindPath finder;
  EXPECT_EQ(finder.init(g.planes(), g.cols, g.rows), 1);
  const int r = finder.findWay(from, to);
  if (result) *result = r;
  Points out;
  finder.generateInflexPoint(out, distance);
  return out;
}

TEST(AStarFindPath, WorkedCases) {
  struct Case {
    const char* name;
    std::vector<std::string> grid;
    AStar::Point from, to;
    float distance;
    int result;
    Points points;  // end first
  };
  const std::vector<Case> cases = {
      {"same cell: no path", {"......", "......", "......"}, {2, 1}, {2, 1}, 0, 0, {}},
      {"a clear straight line: the end and the start",
       {"........", "........", "........"}, {1, 1}, {6, 2}, 0, 1, {{6, 2}, {1, 1}}},
      {"a straight line with a distance: the point before the end",
       {"............", "............"}, {1, 1}, {11, 1}, 3, 1, {{8, 1}, {1, 1}}},
      {"within the distance: nothing", {"......", "......"}, {1, 1}, {3, 1}, 3, 1, {}},
      // Each turn lists the cells on both sides of it; the end and the first
      // step (from a start without a direction) count as turns too.
      {"around corners: the turn cells and the start",
       {"#######",
        "#.....#",
        "#.###.#",
        "#.#...#",
        "#######"},
       {1, 3}, {3, 3}, 0, 1, {{3, 3}, {4, 3}, {5, 2}, {5, 1}, {2, 1}, {1, 1}, {1, 2}, {1, 3}}},
      {"a blocked target behind a wall moves toward the start",
       {"########",
        "#......#",
        "#......#",
        "#...####",
        "#...####"},
       {1, 1}, {6, 4}, 0, 1, {{3, 4}, {1, 1}}},
      {"a blocked target in the start's row fails", {"#######", "#...#.#", "#######"}, {1, 1}, {4, 1}, 0, 0, {}},
      {"no diagonal squeeze between blocked orthogonal cells",
       {"#####",
        "#.#.#",
        "##..#",
        "#####"},
       {1, 1}, {2, 2}, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int result = -1;
    const Points points = search(ZoneGrid::fromText(c.grid), c.from, c.to, c.distance, &result);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(points, c.points);
  }
}

TEST(AStarFindPath, JumpCellsFlagTheJumpStart) {
  // Row 2 must cross a jump strip: the waypoint where the jump starts has flag 1.
  const ZoneGrid g = ZoneGrid::fromText({
      "#########",
      "####J####",
      "#...J...#",
      "####J####",
      "#########",
  });
  int result = 0;
  const Points points = search(g, {1, 2}, {7, 2}, 0, &result);
  ASSERT_EQ(result, 1);
  bool jumpStart = false;
  for (const AStar::Point& p : points)
    if (p.jump) jumpStart = jumpStart || (p.x == 3 && p.y == 2);
  EXPECT_TRUE(jumpStart);
  EXPECT_EQ(points.front(), (AStar::Point{7, 2, 0}));
  EXPECT_EQ(points.back(), (AStar::Point{1, 2, 0}));
}

TEST(AStarFindPath, InitRefusesBadSizes) {
  AStarFindPath finder;
  const ZoneGrid g = ZoneGrid::fromText({"..", ".."});
  EXPECT_EQ(finder.init(g.planes(), 0, 2), 0);
  EXPECT_EQ(finder.init(g.planes(), 2, -1), 0);
  EXPECT_EQ(finder.init(g.planes(), 4096, 4097), 0);  // past the cell limit
  EXPECT_EQ(finder.init({nullptr, g.jump.data(), g.air.data()}, 2, 2), 0);
  EXPECT_FALSE(finder.initialised());
  EXPECT_EQ(finder.findWay({0, 0}, {1, 1}), 0);
  EXPECT_TRUE(finder.invalid(0, 0));
  ASSERT_EQ(finder.init(g.planes(), 2, 2), 1);
  EXPECT_EQ(finder.findWay({0, 0}, {5, 1}), 0);  // outside
  EXPECT_EQ(finder.findWay({-1, 0}, {1, 1}), 0);
}

// Breadth-first reachability and Dijkstra lengths with the finder's moves:
// eight neighbours, never into column 0 or row 0 or a blocked cell, no
// diagonal with a blocked orthogonal cell beside it.
struct Reference {
  const ZoneGrid& g;
  bool legal(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
    if (x1 < 1 || y1 < 1 || x1 >= g.cols || y1 >= g.rows) return false;
    if (std::abs(x1 - x0) > 1 || std::abs(y1 - y0) > 1 || (x0 == x1 && y0 == y1)) return false;
    auto walk = [&](int32_t x, int32_t y) { return const_cast<ZoneGrid&>(g).walkAt(x, y) != 0; };
    if (!walk(x1, y1)) return false;
    if (x0 != x1 && y0 != y1 && (!walk(x1, y0) || !walk(x0, y1))) return false;
    return true;
  }
  double shortest(int32_t sx, int32_t sy, int32_t ex, int32_t ey) const {
    std::vector<double> dist(static_cast<size_t>(g.cols) * g.rows, INFINITY);
    using Item = std::pair<double, int64_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> open;
    auto id = [&](int32_t x, int32_t y) { return static_cast<int64_t>(x) * g.rows + y; };
    dist[static_cast<size_t>(id(sx, sy))] = 0;
    open.push({0, id(sx, sy)});
    while (!open.empty()) {
      auto [d, n] = open.top();
      open.pop();
      const int32_t x = static_cast<int32_t>(n / g.rows), y = static_cast<int32_t>(n % g.rows);
      if (d > dist[static_cast<size_t>(n)]) continue;
      if (x == ex && y == ey) return d;
      for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy) {
          if (!legal(x, y, x + dx, y + dy)) continue;
          const double nd = d + ((dx && dy) ? std::sqrt(2.0) : 1.0);
          const size_t m = static_cast<size_t>(id(x + dx, y + dy));
          if (nd < dist[m]) {
            dist[m] = nd;
            open.push({nd, static_cast<int64_t>(m)});
          }
        }
    }
    return INFINITY;
  }
};

TEST(AStarFindPath, RandomGridsAgreeWithBreadthFirstSearch) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  const int grids = 1500;
#else
  const int grids = 10000;
#endif
  std::mt19937 rng(42);
  AStarFindPath finder;
  int found = 0;
  for (int n = 0; n < grids; ++n) {
    std::uniform_int_distribution<int> sideSmall(2, 24), sideLarge(2, 256);
    const bool large = n % 50 == 0;
    const int32_t cols = large ? sideLarge(rng) : sideSmall(rng), rows = large ? sideLarge(rng) : sideSmall(rng);
    const double blocked = std::uniform_real_distribution<double>(0, 0.45)(rng);
    const ZoneGrid g = ZoneGrid::random(rng, cols, rows, blocked, n % 3 == 0 ? 0.05 : 0.0);
    ASSERT_EQ(finder.init(g.planes(), cols, rows), 1);
    std::uniform_int_distribution<int32_t> cx(0, cols - 1), cy(0, rows - 1);
    const AStar::Point from{cx(rng), cy(rng)}, to{cx(rng), cy(rng)};
    const int result = finder.findWay(from, to);
    // A moved end is what the finder searched for; a failed search reports
    // its last expanded cell instead, so the reference uses the moved end
    // computed the same way from a fresh search's own rule.
    const Reference ref{g};
    if (result) {
      ++found;
      const auto cells = finder.routeCells();
      ASSERT_GE(cells.size(), 2u);
      EXPECT_EQ(cells.front().x, from.x);
      EXPECT_EQ(cells.front().y, from.y);
      EXPECT_EQ(cells.back().x, finder.endX());
      EXPECT_EQ(cells.back().y, finder.endY());
      double length = 0;
      for (size_t i = 1; i < cells.size(); ++i) {
        const auto &a = cells[i - 1], &b = cells[i];
        // The straight line may touch column 0 or row 0 only where open; ours are blocked.
        ASSERT_TRUE(ref.legal(a.x, a.y, b.x, b.y)) << "grid " << n << " step " << i;
        length += (a.x != b.x && a.y != b.y) ? std::sqrt(2.0) : 1.0;
      }
      EXPECT_GE(length + 1e-9, ref.shortest(from.x, from.y, finder.endX(), finder.endY())) << "grid " << n;
    } else if (const_cast<ZoneGrid&>(g).walkAt(to.x, to.y) != 0 && !(from.x == to.x && from.y == to.y)) {
      // The end was not moved: a failure means it cannot be reached.
      EXPECT_TRUE(std::isinf(ref.shortest(from.x, from.y, to.x, to.y))) << "grid " << n;
    }
  }
  EXPECT_GT(found, grids / 10);
}

// The same searches through an independent implementation written in Python
// from the same rules: identical waypoints and jump flags.
TEST(AStarFindPath, WaypointsMatchAnIndependentImplementation) {
  TempDir dir;
  const std::string input = dir.path() + "/grids.txt";
  std::ostringstream text;
  std::vector<Points> ours;
  std::mt19937 rng(7);
  AStarFindPath finder;
  const int grids = 300;
  for (int n = 0; n < grids; ++n) {
    const int32_t cols = std::uniform_int_distribution<int32_t>(3, 40)(rng);
    const int32_t rows = std::uniform_int_distribution<int32_t>(3, 40)(rng);
    const ZoneGrid g = ZoneGrid::random(rng, cols, rows, std::uniform_real_distribution<double>(0, 0.4)(rng), 0.04);
    std::uniform_int_distribution<int32_t> cx(0, cols - 1), cy(0, rows - 1);
    const AStar::Point from{cx(rng), cy(rng)}, to{cx(rng), cy(rng)};
    const float distance = (n % 4 == 0) ? static_cast<float>(n % 7) * 0.75f : 0.0f;
    text << cols << ' ' << rows << ' ' << from.x << ' ' << from.y << ' ' << to.x << ' ' << to.y << ' ' << distance
         << '\n';
    for (int32_t y = 0; y < rows; ++y) {
      for (int32_t x = 0; x < cols; ++x) {
        ZoneGrid& m = const_cast<ZoneGrid&>(g);
        text << (m.walkAt(x, y) == 0 ? '#' : m.jumpAt(x, y) == 9 ? 'J' : '.');
      }
      text << '\n';
    }
    finder.init(g.planes(), cols, rows);
    Points points;
    if (finder.findWay(from, to)) finder.generateInflexPoint(points, distance);
    ours.push_back(points);
  }
  writeFile(input, text.str());
  const std::string output = dir.path() + "/waypoints.txt";
  const std::string command = "python3 " + std::string(KILN_TESTS_DIR) + "/pathfind/astar_reference.py " + input +
                              " > " + output;
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::istringstream lines(readFile(output));
  std::string line;
  for (int n = 0; n < grids; ++n) {
    ASSERT_TRUE(std::getline(lines, line));
    std::ostringstream mine;
    for (const AStar::Point& p : ours[static_cast<size_t>(n)]) mine << p.x << ',' << p.y << ',' << int(p.jump) << ' ';
    EXPECT_EQ(mine.str(), line) << "grid " << n;
  }
}

}  // namespace
}  // namespace kiln::test
