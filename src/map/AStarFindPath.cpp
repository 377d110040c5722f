/*
 * Finds a route between two cells of a grid, trying a straight line first and an A* search with an
 * extra cost for turns second. init() copies the planes and must succeed before findWay() can
 * work. findWay() leaves its outcome in start_, end_, the found and straight flags and the parent
 * links between nodes, which routeCells() and generateInflexPoint() then read. The links point
 * into nodes_, so a new init() or clear() ends the route, and each search that gets past its
 * argument checks wipes the previous one.
 */
#include "map/AStarFindPath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace kiln {
namespace {

// Costs are whole numbers scaled by 10000, so a diagonal step is the square root of 2. A change of
// direction costs as much as one and a half straight steps.
constexpr int64_t kStraightCost = 10000;
constexpr int64_t kDiagonalCost = 14142;
constexpr int64_t kTurnCost = 15000;

// Maps a step to 1 to 9: (-1,-1) gives 1, (1,0) gives 6 and (1,1) gives 9. No step gives 0, which
// stays free for nodes without a direction.
uint8_t directionCode(int32_t dx, int32_t dy) { return static_cast<uint8_t>((dy + 1) * 3 + (dx + 1) + 1); }

// floor(a / b) for b > 0.
int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

float distanceBetween(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  const double dx = double(x1) - x0, dy = double(y1) - y0;
  return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

}  // namespace

// Takes one step per cell of the longer axis, so neither coordinate changes by more than one
// between steps. The differences are 64-bit so that they and the products below do not overflow.
GridLine::GridLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
    : x0_(x0), y0_(y0), dx_(int64_t{x1} - x0), dy_(int64_t{y1} - y0) {
  steps_ = static_cast<int32_t>(std::max(std::llabs(dx_), std::llabs(dy_)));
}

// Rounds the exact point down, also for negative differences, so a line covers the same cells in
// both directions. From (0,0) to (4,-2), y runs 0, -1, -1, -2, -2. A line of a single cell has no
// steps and must not divide by them.
int32_t GridLine::xAt(int32_t i) const { return steps_ == 0 ? x0_ : static_cast<int32_t>(x0_ + floorDiv(i * dx_, steps_)); }
int32_t GridLine::yAt(int32_t i) const { return steps_ == 0 ? y0_ : static_cast<int32_t>(y0_ + floorDiv(i * dy_, steps_)); }

int AStarFindPath::init(const Planes& planes, int32_t cols, int32_t rows) {
  // Clearing first means that a rejected grid leaves the object uninitialised instead of keeping
  // the old one.
  clear();
  if (cols <= 0 || rows <= 0 || int64_t{cols} * rows > kMaxCells || !planes.walk || !planes.jump || !planes.air)
    return 0;
  const size_t n = static_cast<size_t>(cols) * static_cast<size_t>(rows);
  walk_.assign(planes.walk, planes.walk + n);
  jump_.assign(planes.jump, planes.jump + n);
  air_.assign(planes.air, planes.air + n);
  nodes_.assign(n, Node{});
  heap_.reserve(128);
  cols_ = cols;
  rows_ = rows;
  initialised_ = true;
  return 1;
}

void AStarFindPath::clear() {
  walk_ = {};
  jump_ = {};
  air_ = {};
  nodes_ = {};
  heap_ = {};
  cols_ = rows_ = 0;
  initialised_ = false;
  found_ = straight_ = false;
}

// A diagonal step needs both cells beside it to be walkable: (3,3) to (4,4) requires (4,3) and
// (3,4).
bool AStarFindPath::cornerFree(int32_t fromX, int32_t fromY, int32_t toX, int32_t toY) const {
  if (fromX == toX || fromY == toY) return true;
  return walkable(toX, fromY) && walkable(fromX, toY);
}

// The starting cell itself is not tested. A jump cell anywhere after it rules the line out and
// leaves the route to the search.
bool AStarFindPath::straightLine(const AStar::Point& from, const AStar::Point& to) const {
  const GridLine line(from.x, from.y, to.x, to.y);
  int32_t px = from.x, py = from.y;
  for (int32_t i = 1; i <= line.steps(); ++i) {
    const int32_t x = line.xAt(i), y = line.yAt(i);
    if (!walkable(x, y) || isJump(x, y) || !cornerFree(px, py, x, y)) return false;
    px = x;
    py = y;
  }
  return true;
}

// Replaces an end that is not walkable by the first suitable cell in the rectangle towards the
// start, row by row from the end. With end (5,5) and start (2,3) the order is (5,5), (4,5), (3,5),
// (5,4), (4,4), (3,4). The start's own row and column are left out, so an end sharing either one
// fails.
bool AStarFindPath::moveEnd() {
  if (walkable(end_.x, end_.y)) return true;
  if (end_.x == start_.x || end_.y == start_.y) return false;
  const int32_t stepY = start_.y > end_.y ? 1 : -1;
  const int32_t stepX = start_.x > end_.x ? 1 : -1;
  for (int32_t y = end_.y; y != start_.y; y += stepY) {
    for (int32_t x = end_.x; x != start_.x; x += stepX) {
      if (walkable(x, y) && !isJump(x, y)) {
        end_.x = x;
        end_.y = y;
        return true;
      }
    }
  }
  return false;
}

// Sifts the new item up a binary heap that keeps the smallest f at the front.
void AStarFindPath::push(const HeapItem& item) {
  heap_.push_back(item);
  size_t i = heap_.size() - 1;
  while (i > 0) {
    const size_t parent = (i - 1) / 2;
    if (!(heap_[i].f < heap_[parent].f)) break;  // ties stay below
    std::swap(heap_[i], heap_[parent]);
    i = parent;
  }
}

// The heap must not be empty. The last item takes the front place and sinks below any smaller
// child.
AStarFindPath::HeapItem AStarFindPath::pop() {
  const HeapItem top = heap_.front();
  heap_.front() = heap_.back();
  heap_.pop_back();
  size_t i = 0;
  const size_t n = heap_.size();
  for (;;) {
    const size_t left = 2 * i + 1, right = left + 1;
    if (left >= n) break;
    size_t smaller = left;
    if (right < n && heap_[right].f < heap_[left].f) smaller = right;
    if (!(heap_[smaller].f < heap_[i].f)) break;
    std::swap(heap_[i], heap_[smaller]);
    i = smaller;
  }
  return top;
}

void AStarFindPath::weigh(Node& c, int32_t nx, int32_t ny) {
  if (!cornerFree(c.x, c.y, nx, ny)) return;
  const int32_t dx = nx - c.x, dy = ny - c.y;
  const uint8_t d = directionCode(dx, dy);
  int64_t g = c.g + ((dx != 0 && dy != 0) ? kDiagonalCost : kStraightCost);
  // The start has direction 0, so the first step pays the turn cost as well: 25000 for a straight
  // one, then 10000 for each further step the same way.
  if (d != c.direction) g += kTurnCost;
  Node& n = node(nx, ny);
  // A g of 0 marks a node not reached yet, which works because every step costs something and the
  // start is already closed. Otherwise only a cheaper way replaces the old one.
  if (n.g != 0 && !(g < n.g)) return;
  n.g = g;
  n.parent = &c;
  n.direction = d;
  if (n.h == 0) n.h = (int64_t{std::abs(nx - end_.x)} + std::abs(ny - end_.y)) * kStraightCost;
  // A node that was improved is pushed again while its older item stays in the heap; findWay()
  // skips that one once the node is closed.
  push({nx, ny, g + n.h});
}

int AStarFindPath::findWay(const AStar::Point& start, const AStar::Point& end) {
  found_ = false;
  expansions_ = 0;
  if (!initialised_ || invalid(start.x, start.y) || invalid(end.x, end.y)) return 0;
  straight_ = false;
  // All-zero nodes are the state the search relies on: not reached, not closed, no parent, no
  // direction and not listed.
  std::memset(static_cast<void*>(nodes_.data()), 0, nodes_.size() * sizeof(Node));
  heap_.clear();
  start_ = start;
  end_ = end;
  if (!moveEnd()) return 0;
  // A start that is already the end counts as no route, so found_ stays false.
  if (start_.x == end_.x && start_.y == end_.y) return 0;
  Node& startNode = node(start_.x, start_.y);
  startNode.x = start_.x;
  startNode.y = start_.y;
  Node& endNode = node(end_.x, end_.y);
  endNode.x = end_.x;
  endNode.y = end_.y;
  if (straightLine(start_, end_)) {
    // Only the two ends are linked; the cells between them are worked out again from the line when
    // needed.
    endNode.parent = &startNode;
    straight_ = true;
    found_ = true;
    return 1;
  }
  Node* c = &startNode;
  for (;;) {
    c->closed = 1;
    ++expansions_;
    // The lower bound is 1, so the search never steps into column 0 or row 0.
    const int32_t x0 = std::max(c->x - 1, 1), x1 = std::min(c->x + 1, cols_ - 1);
    const int32_t y0 = std::max(c->y - 1, 1), y1 = std::min(c->y + 1, rows_ - 1);
    for (int32_t x = x0; x <= x1; ++x) {
      for (int32_t y = y0; y <= y1; ++y) {
        Node& n = node(x, y);
        if (n.closed || !walkable(x, y)) continue;
        // weigh() reads the coordinates from the node it starts from, so they must be set before
        // the node can be expanded.
        n.x = x;
        n.y = y;
        // The end is accepted as soon as an expanded cell touches it, without being weighed, so
        // its direction stays 0.
        if (x == end_.x && y == end_.y) {
          // The final step obeys the corner rule like every weighed one.
          if (!cornerFree(c->x, c->y, x, y)) continue;
          n.parent = c;
          found_ = true;
          return 1;
        }
        weigh(*c, x, y);
      }
    }
    Node* next = nullptr;
    // Items of closed nodes are leftovers from before a cheaper way was found and are dropped.
    while (!heap_.empty()) {
      const HeapItem item = pop();
      Node& candidate = node(item.x, item.y);
      if (!candidate.closed) {
        next = &candidate;
        break;
      }
    }
    if (!next) {
      // With nothing left to expand, end_ becomes the last expanded cell, but found_ stays false
      // and no route can be read.
      end_.x = c->x;
      end_.y = c->y;
      return 0;
    }
    c = next;
  }
}

std::vector<AStar::Point> AStarFindPath::routeCells() const {
  std::vector<AStar::Point> cells;
  if (!found_) return cells;
  if (straight_) {
    const GridLine line(start_.x, start_.y, end_.x, end_.y);
    cells.push_back({start_.x, start_.y, 0});
    for (int32_t i = 1; i <= line.steps(); ++i) cells.push_back({line.xAt(i), line.yAt(i), 0});
    return cells;
  }
  // The parent links lead from the end back to the start, hence the reversal.
  for (const Node* n = &nodes_[index(end_.x, end_.y)]; n; n = n->parent) cells.push_back({n->x, n->y, 0});
  std::reverse(cells.begin(), cells.end());
  return cells;
}

// Appends points in order from the end to the start. A positive distance makes the route stop
// short of the end, and nothing is added when the start is already that close.
void AStarFindPath::generateInflexPoint(std::vector<AStar::Point>& out, float distance) {
  if (!found_) return;
  Node* p = &node(end_.x, end_.y);
  const bool useDistance = distance > 0.001f;
  if (useDistance && distanceBetween(start_.x, start_.y, end_.x, end_.y) <= distance) return;
  if (straight_ && useDistance) {
    const double len = distanceBetween(start_.x, start_.y, end_.x, end_.y);
    const double ux = (double(end_.x) - start_.x) / len, uy = (double(end_.y) - start_.y) / len;
    int32_t cx = end_.x, cy = end_.y;
    // Cutting to whole cells can land too far from the end, so the offset shrinks until the cell
    // fits. From (1,1) to (11,1) with distance 2.5, the first try gives x 8, three cells away; at
    // 1.9 it gives 9, which is accepted.
    for (double g = distance;; g -= 0.2) {
      if (g < 0) {
        cx = end_.x;
        cy = end_.y;
        break;
      }
      const int32_t tx = static_cast<int32_t>(end_.x - g * ux), ty = static_cast<int32_t>(end_.y - g * uy);
      if (distanceBetween(tx, ty, end_.x, end_.y) <= distance) {
        cx = tx;
        cy = ty;
        break;
      }
    }
    if (walkable(cx, cy) && !isJump(cx, cy))
      out.push_back({cx, cy, 0});
    else
      out.push_back({end_.x, end_.y, 0});
    out.push_back({start_.x, start_.y, 0});
    return;
  }
  // Skips the cells nearer to the end than the distance, stopping at the start at the latest.
  if (useDistance) {
    while (p->parent && distanceBetween(p->x, p->y, end_.x, end_.y) < distance) p = p->parent;
  }
  // The flag keeps a cell from being appended twice within one search.
  auto append = [&out](Node* n, uint8_t jump) {
    if (n->emitted) return;
    n->emitted = 1;
    out.push_back({n->x, n->y, jump});
  };
  // As the walk reads: a first point whose walk value is 9 is marked but not listed.
  if (walkAt(p->x, p->y) != 9) out.push_back({p->x, p->y, 0});
  p->emitted = 1;
  while (p) {
    Node* r = p->parent;
    if (!r) {
      append(p, 0);
      break;
    }
    // Cells inside a run of jump cells are not listed. The ground cell after the run is listed
    // with 0 and the one before it, where the jump begins, with 1.
    const bool jp = isJump(p->x, p->y), jr = isJump(r->x, r->y);
    if (jp && jr) {
      p = r;
      continue;
    }
    if (!jp && jr) append(p, 0);
    if (jp && !jr) append(r, 1);
    if (p->direction == r->direction || jp || jr) {
      p = r;
      continue;
    }
    append(p, 0);
    append(r, 0);
    p = r->parent;
  }
}

}  // namespace kiln
