#pragma once
// AStarFindPath: the zone grid of a map (three byte planes over its logic
// tiles) and the path finder over it. A search first tries the straight
// line, then runs A* on integer costs (10000 a straight step, 14142 a
// diagonal, 15000 more for a turn) with a binary heap that may hold stale
// copies of a node. Waypoints are generated end-first from the last
// successful search: the turns, jump starts and ends, and the start.
//
// Cells are (x = column, y = row). The planes are stored column after column
// (cell (x, y) at x * rows + y) and copied at init, so the caller's buffer may
// go. Column 0 and row 0 are never entered by A* (the straight test may pass
// through them). No step cuts a corner: a diagonal step, in A* or in the
// straight test, needs both orthogonal cells beside it walkable.
//
// Main thread only.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace AStar {

struct Point {
  int32_t x = 0;
  int32_t y = 0;
  uint8_t jump = 0;  // 1: a jump starts here
  bool operator==(const Point&) const = default;
};

}  // namespace AStar

namespace kiln {

// The cells visited by the grid line walk from (x0, y0) to (x1, y1): integer
// steps, cell i = (x0 + floor(i * dx / steps), y0 + floor(i * dy / steps)) for
// i = 1 .. steps (the start itself is not listed), so the walk always ends on
// and visits the end cell and never leaves the segment's box.
struct GridLine {
  GridLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
  int32_t steps() const { return steps_; }
  int32_t xAt(int32_t i) const;
  int32_t yAt(int32_t i) const;

 private:
  int32_t x0_, y0_;
  int64_t dx_, dy_;
  int32_t steps_;
};

class AStarFindPath {
 public:
  // The largest grid accepted: the terrain loader's zone-cell limit.
  static constexpr int64_t kMaxCells = 4 * 1024 * 1024;

  struct Planes {
    const uint8_t* walk;  // 0 blocked, else walkable (the zone code)
    const uint8_t* jump;  // 9: a jump cell
    const uint8_t* air;   // 7 fly, 8 water, 9 both
  };

  AStarFindPath() = default;
  AStarFindPath(const AStarFindPath&) = delete;
  AStarFindPath& operator=(const AStarFindPath&) = delete;

  // Copies the planes (cols * rows bytes each). 0 and nothing kept when the
  // sizes are not positive or exceed kMaxCells, or a plane is missing.
  int init(const Planes& planes, int32_t cols, int32_t rows);
  void clear();
  bool initialised() const { return initialised_; }
  int32_t cols() const { return cols_; }
  int32_t rows() const { return rows_; }

  // 1 when a path or a straight line from start to end was found. The end
  // may be moved off a blocked cell first (endX/endY tell where to).
  int findWay(const AStar::Point& start, const AStar::Point& end);
  // Appends the last found path's waypoints, from the end back to the start.
  void generateInflexPoint(std::vector<AStar::Point>& out, float distance);
  bool invalid(int32_t x, int32_t y) const { return !initialised_ || x < 0 || y < 0 || x >= cols_ || y >= rows_; }

  // Plane values; 0 outside the grid.
  uint8_t walkAt(int32_t x, int32_t y) const { return invalid(x, y) ? 0 : walk_[index(x, y)]; }
  uint8_t jumpAt(int32_t x, int32_t y) const { return invalid(x, y) ? 0 : jump_[index(x, y)]; }
  uint8_t airAt(int32_t x, int32_t y) const { return invalid(x, y) ? 0 : air_[index(x, y)]; }
  bool walkable(int32_t x, int32_t y) const { return walkAt(x, y) != 0; }
  bool isJump(int32_t x, int32_t y) const { return jumpAt(x, y) == 9; }

  // After a search: whether it was the straight line, the end it used, and
  // (for tests) every cell of the found route from start to end.
  bool straight() const { return straight_; }
  int32_t endX() const { return end_.x; }
  int32_t endY() const { return end_.y; }
  std::vector<AStar::Point> routeCells() const;
  // Nodes expanded by the last search (benchmarks report it).
  uint64_t expansions() const { return expansions_; }

 private:
  struct Node {
    int32_t x, y;
    uint8_t emitted;
    uint8_t closed;
    uint8_t direction;  // code of the step that reached it (5 = none moved; 0 = start or unset)
    int64_t g;          // 0 = no cost yet
    int64_t h;          // 0 = not computed
    Node* parent;
  };
  struct HeapItem {
    int32_t x, y;
    int64_t f;
  };

  size_t index(int32_t x, int32_t y) const { return static_cast<size_t>(x) * static_cast<size_t>(rows_) + y; }
  Node& node(int32_t x, int32_t y) { return nodes_[index(x, y)]; }
  bool cornerFree(int32_t fromX, int32_t fromY, int32_t toX, int32_t toY) const;
  bool straightLine(const AStar::Point& from, const AStar::Point& to) const;
  bool moveEnd();
  void weigh(Node& c, int32_t nx, int32_t ny);
  void push(const HeapItem& item);
  HeapItem pop();

  int32_t cols_ = 0, rows_ = 0;
  std::vector<uint8_t> walk_, jump_, air_;
  std::vector<Node> nodes_;
  std::vector<HeapItem> heap_;
  AStar::Point start_, end_;
  bool straight_ = false;
  bool found_ = false;
  bool initialised_ = false;
  uint64_t expansions_ = 0;
};

}  // namespace kiln
