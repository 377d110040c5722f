// Searches per second of the map path finder against Boost.Graph's
// astar_search on the same grids and the same start/end pairs, in the same
// run. The Boost graph has the finder's moves (eight neighbours, no corner
// cutting, column 0 and row 0 closed) with Euclidean step lengths and an
// octile heuristic, so it finds shortest routes; the counters report the
// finder's expansions and its route length over Boost's. Ratios: anchor time
// / ours.
#include <benchmark/benchmark.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>

#include <cmath>
#include <random>
#include <vector>

#include "map/AStarFindPath.h"
#include "support/BenchRatio.h"

namespace {

using kiln::AStarFindPath;

// The planes are stored column by column, cell (x, y) at x * rows + y: with 256 rows, (2, 3) is at
// 515. Non-zero in walk means open.
struct Map {
  int32_t cols, rows;
  std::vector<uint8_t> walk, jump, air;
  std::vector<std::pair<AStar::Point, AStar::Point>> scenarios;
};

// The bounds are tested before the index is formed, so callers may pass neighbours that lie off
// the grid.
bool open(const Map& m, int32_t x, int32_t y) {
  return x >= 1 && y >= 1 && x < m.cols && y < m.rows && m.walk[static_cast<size_t>(x) * m.rows + y] != 0;
}

// Random blocked cells, or rooms joined by doors: two kinds of terrain.
Map makeMap(int32_t side, bool rooms, uint32_t seed) {
  Map m{side, side, {}, {}, {}, {}};
  const size_t n = static_cast<size_t>(side) * side;
  m.walk.assign(n, 1);
  m.jump.assign(n, 0);
  m.air.assign(n, 0);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  for (int32_t x = 0; x < side; ++x)
    for (int32_t y = 0; y < side; ++y) {
      bool blocked = x == 0 || y == 0;
      // Walls run along every 16th column and row, with doors where (x + y) % 16 is at most 2. On
      // column 16, rows 16 to 18 are open and row 19, giving 3, is blocked.
      if (rooms) blocked = blocked || ((x % 16 == 0 || y % 16 == 0) && (x + y) % 16 > 2);
      else blocked = blocked || u(rng) < 0.3;
      if (blocked) m.walk[static_cast<size_t>(x) * side + y] = 0;
    }
  std::uniform_int_distribution<int32_t> c(1, side - 1);
  AStarFindPath finder;
  finder.init({m.walk.data(), m.jump.data(), m.air.data()}, side, side);
  // Keeps a pair only if the finder ends exactly on b, so both searches get connected pairs. The
  // loop has no other exit, so the terrain must offer reachable pairs.
  while (m.scenarios.size() < 64) {
    const AStar::Point a{c(rng), c(rng)}, b{c(rng), c(rng)};
    if (!open(m, a.x, a.y) || !open(m, b.x, b.y)) continue;
    if (finder.findWay(a, b) && finder.endX() == b.x && finder.endY() == b.y) m.scenarios.push_back({a, b});
  }
  return m;
}

// Both maps are built on the first call and live until exit: kind 0 is random cells, kind 1 rooms.
// These are the Arg values below.
const Map& mapFor(int kind) {
  static const Map maps[] = {makeMap(256, false, 1), makeMap(256, true, 2)};
  return maps[kind];
}

// A step changing both coordinates counts sqrt(2), others 1: (1,1), (2,2), (3,2) gives 2.414.
// Fewer than two cells give 0.
double routeLength(const std::vector<AStar::Point>& cells) {
  double len = 0;
  for (size_t i = 1; i < cells.size(); ++i)
    len += (cells[i].x != cells[i - 1].x && cells[i].y != cells[i - 1].y) ? std::sqrt(2.0) : 1.0;
  return len;
}

void BM_FindWay(benchmark::State& state) {
  const Map& m = mapFor(static_cast<int>(state.range(0)));
  AStarFindPath finder;
  finder.init({m.walk.data(), m.jump.data(), m.air.data()}, m.cols, m.rows);
  size_t i = 0;
  uint64_t expansions = 0, searches = 0;
  double length = 0;
  for (auto _ : state) {
    const auto& [a, b] = m.scenarios[i];
    benchmark::DoNotOptimize(finder.findWay(a, b));
    expansions += finder.expansions();
    // Only the first pass over the scenarios adds to the length, so pairs are not weighted by how
    // many iterations the library chose.
    if (++searches <= m.scenarios.size()) length += routeLength(finder.routeCells());
    if (++i == m.scenarios.size()) i = 0;
  }
  state.counters["expansions"] = static_cast<double>(expansions) / static_cast<double>(searches);
  // Divides by the searches actually summed: 10 searches divide by 10, 1000 by 64.
  state.counters["route_length"] = length / static_cast<double>(std::min<uint64_t>(searches, m.scenarios.size()));
}

using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS, boost::no_property,
                                    boost::property<boost::edge_weight_t, double>>;
using Vertex = boost::graph_traits<Graph>::vertex_descriptor;

// Thrown to leave astar_search at the goal, as it would otherwise go on until its queue is empty.
struct Found {};
struct GoalVisitor : boost::default_astar_visitor {
  Vertex goal;
  explicit GoalVisitor(Vertex g) : goal(g) {}
  template <class G>
  void examine_vertex(Vertex v, const G&) {
    // A vertex is examined when it leaves the queue. With this heuristic its distance is final by
    // then, so stopping here still gives a shortest route.
    if (v == goal) throw Found();
  }
};

struct Octile : boost::astar_heuristic<Graph, double> {
  int32_t rows, gx, gy;
  // Undoes the id formula x * rows + y: with 256 rows, goal 515 is column 2, row 3.
  Octile(int32_t r, Vertex goal) : rows(r), gx(static_cast<int32_t>(goal / r)), gy(static_cast<int32_t>(goal % r)) {}
  double operator()(Vertex v) const {
    const double dx = std::abs(static_cast<int32_t>(v / rows) - gx), dy = std::abs(static_cast<int32_t>(v % rows) - gy);
    // For dx 5 and dy 3 this is 5 + 0.414 * 3 = 6.24, the cost of three diagonal and two straight
    // steps. It never exceeds the true cost, which a shortest route needs.
    return std::max(dx, dy) + (std::sqrt(2.0) - 1) * std::min(dx, dy);
  }
};

void BM_BoostAStar(benchmark::State& state) {
  const Map& m = mapFor(static_cast<int>(state.range(0)));
  // Blocked cells get a vertex too, just without edges, so that ids follow from coordinates with
  // no lookup table.
  Graph g(static_cast<size_t>(m.cols) * m.rows);
  auto id = [&](int32_t x, int32_t y) { return static_cast<Vertex>(x) * m.rows + y; };
  for (int32_t x = 1; x < m.cols; ++x)
    for (int32_t y = 1; y < m.rows; ++y) {
      if (!open(m, x, y)) continue;
      // Four of the eight directions are enough: the graph is undirected, and the opposite moves
      // are added from the neighbour's side.
      const int32_t moves[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
      for (const auto& mv : moves) {
        const int32_t nx = x + mv[0], ny = y + mv[1];
        if (!open(m, nx, ny)) continue;
        // A diagonal needs both cells beside it open, which is the rule against corner cutting.
        if (mv[0] && mv[1] && (!open(m, nx, y) || !open(m, x, ny))) continue;
        boost::add_edge(id(x, y), id(nx, ny), (mv[0] && mv[1]) ? std::sqrt(2.0) : 1.0, g);
      }
    }
  // Allocated once and reused; astar_search resets the entries of all vertices at each start, and
  // that work is in its time.
  std::vector<Vertex> pred(boost::num_vertices(g));
  std::vector<double> dist(boost::num_vertices(g));
  size_t i = 0;
  uint64_t searches = 0;
  double length = 0;
  for (auto _ : state) {
    const auto& [a, b] = m.scenarios[i];
    const Vertex goal = id(b.x, b.y);
    try {
      boost::astar_search(g, id(a.x, a.y), Octile(m.rows, goal),
                          boost::predecessor_map(pred.data()).distance_map(dist.data()).visitor(GoalVisitor(goal)));
    } catch (const Found&) {
    }
    // The goal's distance is set because each scenario is known to be connected.
    if (++searches <= m.scenarios.size()) length += dist[goal];
    if (++i == m.scenarios.size()) i = 0;
  }
  state.counters["route_length"] = length / static_cast<double>(std::min<uint64_t>(searches, m.scenarios.size()));
}

BENCHMARK(BM_FindWay)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoostAStar)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

// The suffixes /0 and /1 come from Arg, so each pair compares the same map kind.
KILN_BENCH_MAIN({{"BM_FindWay/0", "BM_BoostAStar/0"}, {"BM_FindWay/1", "BM_BoostAStar/1"}})
