#pragma once
// Reading grid maps and scenarios in the Moving AI benchmark format (as
// make_maps.py writes them, and as the public benchmark sets are), and
// turning a map into zone planes: map cell (x, y) becomes zone cell
// (x + 1, y + 1) behind a blocked column 0 and row 0, which the path finder
// never enters. Header-only, for the content tools and the tests.
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kiln::movingai {

struct Map {
  int32_t width = 0, height = 0;
  std::vector<std::string> rows;
  // '.', 'G' and 'S' are passable; everything else ('@', 'O', 'T', 'W') blocks.
  bool passable(int32_t x, int32_t y) const {
    const char c = rows[static_cast<size_t>(y)][static_cast<size_t>(x)];
    return c == '.' || c == 'G' || c == 'S';
  }
};

struct Scenario {
  int32_t startX, startY, goalX, goalY;
  double optimal;
};

// False with `error` set when the text is not a map of its stated size.
inline bool parseMap(const std::string& text, Map& out, std::string& error) {
  std::istringstream in(text);
  std::string word;
  out = Map{};
  bool sawMap = false;
  while (!sawMap && in >> word) {
    if (word == "type") {
      in >> word;
    } else if (word == "height") {
      in >> out.height;
    } else if (word == "width") {
      in >> out.width;
    } else if (word == "map") {
      sawMap = true;
    } else {
      error = "unexpected header word '" + word + "'";
      return false;
    }
  }
  if (!sawMap || out.width <= 0 || out.height <= 0 || int64_t{out.width} * out.height > 4 * 1024 * 1024) {
    error = "no map section, or a size that is not positive or too large";
    return false;
  }
  std::string line;
  std::getline(in, line);  // rest of the "map" line
  while (static_cast<int32_t>(out.rows.size()) < out.height && std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (static_cast<int32_t>(line.size()) != out.width) {
      error = "row " + std::to_string(out.rows.size()) + " is not " + std::to_string(out.width) + " cells wide";
      return false;
    }
    out.rows.push_back(line);
  }
  if (static_cast<int32_t>(out.rows.size()) != out.height) {
    error = "fewer rows than the stated height";
    return false;
  }
  return true;
}

inline bool parseScenarios(const std::string& text, std::vector<Scenario>& out, std::string& error) {
  std::istringstream in(text);
  std::string line;
  out.clear();
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line.rfind("version", 0) == 0) continue;
    std::istringstream words(line);
    int bucket, width, height;
    std::string mapName;
    Scenario s{};
    if (!(words >> bucket >> mapName >> width >> height >> s.startX >> s.startY >> s.goalX >> s.goalY >> s.optimal)) {
      error = "scenario line " + std::to_string(number) + " is malformed";
      return false;
    }
    out.push_back(s);
  }
  return true;
}

// The three zone planes, column after column (cell (x, y) at x * rows + y):
// walk 1 for passable, 0 blocked; no jump or air cells.
struct Planes {
  int32_t cols = 0, rows = 0;
  std::vector<uint8_t> walk, jump, air;
};

inline Planes toPlanes(const Map& map) {
  Planes p;
  p.cols = map.width + 1;
  p.rows = map.height + 1;
  const size_t n = static_cast<size_t>(p.cols) * static_cast<size_t>(p.rows);
  p.walk.assign(n, 0);
  p.jump.assign(n, 0);
  p.air.assign(n, 0);
  for (int32_t x = 0; x < map.width; ++x)
    for (int32_t y = 0; y < map.height; ++y)
      if (map.passable(x, y)) p.walk[static_cast<size_t>(x + 1) * static_cast<size_t>(p.rows) + (y + 1)] = 1;
  return p;
}

}  // namespace kiln::movingai
