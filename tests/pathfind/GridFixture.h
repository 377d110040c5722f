#pragma once
// Zone grids for the path tests: drawn from text ('#' blocked, 'J' jump,
// digits a zone code, anything else walkable code 1; row 0 is the first
// line) or generated from a seed, stored column after column as maps store
// them.
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "map/AStarFindPath.h"

namespace AStar {
inline void PrintTo(const Point& p, std::ostream* os) { *os << "(" << p.x << "," << p.y << "," << int(p.jump) << ")"; }
}  // namespace AStar

namespace kiln::test {

struct ZoneGrid {
  int32_t cols = 0, rows = 0;
  std::vector<uint8_t> walk, jump, air;

  uint8_t& walkAt(int32_t x, int32_t y) { return walk[static_cast<size_t>(x) * rows + y]; }
  uint8_t& jumpAt(int32_t x, int32_t y) { return jump[static_cast<size_t>(x) * rows + y]; }
  AStarFindPath::Planes planes() const { return {walk.data(), jump.data(), air.data()}; }

  static ZoneGrid fromText(const std::vector<std::string>& lines) {
    ZoneGrid g;
    g.rows = static_cast<int32_t>(lines.size());
    g.cols = static_cast<int32_t>(lines[0].size());
    g.walk.assign(static_cast<size_t>(g.cols) * g.rows, 1);
    g.jump.assign(g.walk.size(), 0);
    g.air.assign(g.walk.size(), 0);
    for (int32_t y = 0; y < g.rows; ++y) {
      for (int32_t x = 0; x < g.cols; ++x) {
        const char c = lines[static_cast<size_t>(y)][static_cast<size_t>(x)];
        if (c == '#') g.walkAt(x, y) = 0;
        if (c == 'J') g.jumpAt(x, y) = 9;
        if (c >= '2' && c <= '9') g.walkAt(x, y) = static_cast<uint8_t>(c - '0');
      }
    }
    return g;
  }

  // Column 0 and row 0 blocked (the finder never enters them), `blocked`
  // of the rest blocked, a few jump cells.
  static ZoneGrid random(std::mt19937& rng, int32_t cols, int32_t rows, double blocked, double jumps) {
    ZoneGrid g;
    g.cols = cols;
    g.rows = rows;
    g.walk.assign(static_cast<size_t>(cols) * rows, 1);
    g.jump.assign(g.walk.size(), 0);
    g.air.assign(g.walk.size(), 0);
    std::uniform_real_distribution<double> u(0, 1);
    for (int32_t x = 0; x < cols; ++x) {
      for (int32_t y = 0; y < rows; ++y) {
        if (x == 0 || y == 0 || u(rng) < blocked) g.walkAt(x, y) = 0;
        else if (u(rng) < jumps) g.jumpAt(x, y) = 9;
      }
    }
    return g;
  }
};

}  // namespace kiln::test
