/*
 * Turns the text description into a TerrainFileData in two passes. The first walks the lines,
 * stores most values straight into the result and only collects fills and plane grids. The second,
 * once the whole text is read, works out the zone grid size from the scene and logic tile sizes,
 * fills the three planes and lays the grids over them. This split lets the scene and logic lines
 * come after the planes that depend on them.
 */
#include "TerrainDescription.h"

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace kiln::terrain_tool {
namespace {

// strtoll clamps what overflows to the ends of long long, which the range test then rejects.
// Trailing characters fail as well ("12a"), and v is written only on success.
bool toInt(const std::string& s, int32_t& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  const long long n = std::strtoll(s.c_str(), &end, 10);
  if (*end != '\0' || n < INT32_MIN || n > INT32_MAX) return false;
  v = static_cast<int32_t>(n);
  return true;
}

// strtof accepts "inf" and "nan" and returns infinity on overflow; isfinite turns these down.
// Unlike in toInt, v may be overwritten even when the result is false.
bool toFloat(const std::string& s, float& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  v = std::strtof(s.c_str(), &end);
  return *end == '\0' && std::isfinite(v);
}

// The index is the plane's position in TerrainFileData::planes, so the order walk, jump, air
// matters.
int planeIndex(const std::string& name) {
  if (name == "walk") return 0;
  if (name == "jump") return 1;
  if (name == "air") return 2;
  return -1;
}

int cellValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c == '.' || c == '#') return 0;
  return -1;
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

}  // namespace

bool parseDescription(const std::string& text, TerrainFileData& out, std::string& error) {
  out = TerrainFileData{};
  int32_t logicW = 60, logicH = 30;
  // Rows are kept as raw text because their expected shape is unknown until scene and logic have
  // been read. `line` is where the plane keyword stood, for messages; `open` is true while rows
  // may still follow.
  struct Grid {
    int plane;
    int line;
    bool open;
    std::vector<std::string> rows;
  };
  std::vector<Grid> grids;
  int fill[3] = {0, 0, 0};
  std::vector<std::string> lines;
  {
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
      if (!l.empty() && l.back() == '\r') l.pop_back();
      lines.push_back(l);
    }
  }
  bool haveScene = false, haveSlice = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string where = "line " + std::to_string(i + 1) + ": ";
    std::string line = lines[i];
    const size_t hash = line.find('#');
    // Tested before comments are stripped, since '#' in a row is a cell. Rows hold no spaces, so a
    // line such as "fill air 2" does not match and is read as a keyword.
    const bool gridLine = !grids.empty() && grids.back().open && !line.empty() &&
                          line.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz.#") == std::string::npos;
    if (gridLine) {
      grids.back().rows.push_back(line);
      continue;
    }
    if (hash != std::string::npos) line.erase(hash);
    const auto w = words(line);
    // Blank lines and pure comments leave before the grid is closed, so they may stand between
    // rows.
    if (w.empty()) continue;
    if (!grids.empty()) grids.back().open = false;  // a keyword ends the grid
    const std::string& k = w[0];
    auto bad = [&](const std::string& what) {
      error = where + what;
      return false;
    };
    if (k == "selector" && w.size() == 2) {
      if (!toInt(w[1], out.selector)) return bad("selector is not an integer");
    } else if (k == "slice" && w.size() == 2) {
      if (!toInt(w[1], out.sliceSize) || out.sliceSize <= 0) return bad("slice size must be a positive integer");
      haveSlice = true;
    } else if (k == "scene" && w.size() == 3) {
      if (!toInt(w[1], out.sceneWidth) || !toInt(w[2], out.sceneHeight) || out.sceneWidth <= 0 ||
          out.sceneHeight <= 0)
        return bad("scene needs a positive width and height");
      haveScene = true;
    } else if (k == "directory" && w.size() == 2) {
      out.directory = w[1];
    } else if (k == "logic" && w.size() == 3) {
      if (!toInt(w[1], logicW) || !toInt(w[2], logicH) || logicW <= 0 || logicH <= 0)
        return bad("logic needs a positive width and height");
    } else if (k == "minimap" && w.size() == 4) {
      if (!toInt(w[1], out.miniMapWidth) || !toInt(w[2], out.miniMapHeight)) return bad("minimap needs integers");
      out.miniMapName = w[3];
    } else if (k == "background" && w.size() == 9) {
      TerrainBackgroundNumbers& n = out.background;
      out.backgroundName = w[1];
      if (!toInt(w[2], n.n0) || !toInt(w[3], n.n1) || !toFloat(w[4], n.f2) || !toInt(w[5], n.n3) ||
          !toInt(w[6], n.n4) || !toInt(w[7], n.n5) || !toInt(w[8], n.n6))
        return bad("background needs a name, two integers, a number and four integers");
    } else if ((k == "sprite" || k == "particle") && w.size() == 14) {
      TerrainTileRecord t;
      int32_t layer = 0;
      t.resourceName = w[2];
      if (!toInt(w[1], t.type) || !toInt(w[3], layer) || !toInt(w[4], t.x) || !toInt(w[5], t.y) ||
          !toInt(w[6], t.left) || !toInt(w[7], t.top) || !toInt(w[8], t.right) || !toInt(w[9], t.bottom) ||
          !toInt(w[10], t.rotation) || !toFloat(w[11], t.scaleX) || !toFloat(w[12], t.scaleY) ||
          !toInt(w[13], t.showLevel) || layer < 0)
        return bad(k + " needs TYPE RESOURCE LAYER X Y LEFT TOP RIGHT BOTTOM ROTATION SX SY SHOW");
      t.outLayer = static_cast<uint32_t>(layer);
      (k == "sprite" ? out.sprites : out.particles).push_back(t);
    } else if (k == "fill" && w.size() == 3) {
      const int p = planeIndex(w[1]);
      int32_t v = 0;
      if (p < 0 || !toInt(w[2], v) || v < 0 || v > 255) return bad("fill needs walk, jump or air and 0-255");
      fill[p] = v;
    } else if (k == "plane" && w.size() == 2) {
      const int p = planeIndex(w[1]);
      if (p < 0) return bad("plane needs walk, jump or air");
      grids.push_back({p, static_cast<int>(i + 1), true, {}});
    } else {
      // A known keyword with the wrong number of words ends here too, as each branch tests the
      // count.
      return bad("unknown or malformed \"" + k + "\"");
    }
  }
  if (!haveScene || !haveSlice) {
    error = "the description needs \"slice\" and \"scene\"";
    return false;
  }
  // 64-bit, so that the product cannot overflow before it is compared with the limit. A scene of
  // 1025 x 1000 with 60 x 30 tiles gives 18 columns and 34 rows, 612 cells a plane.
  const int64_t cols = terrain::ceilDiv(out.sceneWidth, logicW), rows = terrain::ceilDiv(out.sceneHeight, logicH);
  if (cols * rows > terrain::kMaxZoneCells) {
    error = std::to_string(cols * rows) + " zone cells are more than a reader accepts";
    return false;
  }
  out.zoneCols = static_cast<int32_t>(cols);
  out.zoneRows = static_cast<int32_t>(rows);
  const size_t plane = static_cast<size_t>(cols * rows);
  out.planes.assign(3 * plane, 0);
  for (int p = 0; p < 3; ++p) std::fill(out.planes.begin() + p * plane, out.planes.begin() + (p + 1) * plane, fill[p]);
  // Grids go on top of the fills; when a plane is given twice, the later grid wins.
  for (const Grid& g : grids) {
    const std::string where = "plane at line " + std::to_string(g.line) + ": ";
    if (g.rows.size() != static_cast<size_t>(rows)) {
      error = where + std::to_string(g.rows.size()) + " rows, the scene has " + std::to_string(rows);
      return false;
    }
    for (int64_t y = 0; y < rows; ++y) {
      const std::string& r = g.rows[static_cast<size_t>(y)];
      if (r.size() != static_cast<size_t>(cols)) {
        error = where + "row " + std::to_string(y) + " has " + std::to_string(r.size()) + " columns, not " +
                std::to_string(cols);
        return false;
      }
      // Cells are stored column after column. With 34 rows and 612 cells a plane, jump cell (2, 3)
      // goes to 612 + 2 * 34 + 3 = 683. cellValue cannot return -1 here because only rows made of
      // valid characters were collected.
      for (int64_t x = 0; x < cols; ++x)
        out.planes[static_cast<size_t>(g.plane) * plane + static_cast<size_t>(x * rows + y)] =
            static_cast<uint8_t>(cellValue(r[static_cast<size_t>(x)]));
    }
  }
  return true;
}

}  // namespace kiln::terrain_tool
