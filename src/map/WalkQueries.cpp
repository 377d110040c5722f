/*
 * Answers walk questions by turning positions into grid cells and reading the zone planes there.
 * Positions pass through one bounds check before the grid is read; the line queries then step
 * along a GridLine between two cells and stop at the first blocked one, and path finding is handed
 * to the grid itself. The zone info switch is tested separately by the queries that honour it, so
 * the others still read the grid when it is off.
 */
#include "map/WalkQueries.h"

#include <algorithm>
#include <cmath>

namespace kiln {

bool WalkQueries::cellOf(float x, float y, int32_t& cx, int32_t& cy) const {
  if (!grid_.initialised() || !std::isfinite(x) || !std::isfinite(y)) return false;
  // The sign is tested before the cast because truncation would turn -0.5 into cell 0. The upper
  // bound is exclusive: with 10 columns, 9.9 is in cell 9 and 10.0 is outside.
  if (x < 0 || y < 0 || x >= static_cast<float>(grid_.cols()) || y >= static_cast<float>(grid_.rows())) return false;
  cx = static_cast<int32_t>(x);
  cy = static_cast<int32_t>(y);
  return !grid_.invalid(cx, cy);
}

int WalkQueries::GetZoneInfo(float x, float y) const {
  if (!zoneInfo_) return 1;
  int32_t cx, cy;
  if (!cellOf(x, y, cx, cy)) return 0;
  return grid_.walkAt(cx, cy);
}

bool WalkQueries::IsSafeArea(const Vec2& p) const {
  const int zone = GetZoneInfo(p.x, p.y);
  // With zone info off the lookup gives 1, so this is false everywhere, as is the shadow test
  // below.
  return zone == 5 || zone == 6;
}

bool WalkQueries::IsShadowArea(const Vec2& p) const {
  const int zone = GetZoneInfo(p.x, p.y);
  return zone == 2 || zone == 6;
}

bool WalkQueries::IsJumpArea(const Vec2& p) const {
  int32_t cx, cy;
  return cellOf(p.x, p.y, cx, cy) && grid_.jumpAt(cx, cy) == 9;
}

bool WalkQueries::IsFlyArea(const Vec2& p) const {
  int32_t cx, cy;
  if (!cellOf(p.x, p.y, cx, cy)) return false;
  const uint8_t air = grid_.airAt(cx, cy);
  // Code 9 counts as both fly and water; 7 is fly alone and 8 is water alone.
  return air == 7 || air == 9;
}

bool WalkQueries::IsWaterArea(const Vec2& p) const {
  int32_t cx, cy;
  if (!cellOf(p.x, p.y, cx, cy)) return false;
  const uint8_t air = grid_.airAt(cx, cy);
  return air == 8 || air == 9;
}

int WalkQueries::lineDDA(float x0, float y0, float x1, float y1) const {
  int32_t ax, ay, bx, by;
  if (!cellOf(x0, y0, ax, ay) || !cellOf(x1, y1, bx, by)) return 0;
  const GridLine line(ax, ay, bx, by);
  // Counting starts at 1, so the start cell itself is not tested.
  for (int32_t i = 1; i <= line.steps(); ++i)
    if (!walkableCell(line.xAt(i), line.yAt(i))) return 0;
  return 1;
}

int WalkQueries::IsStraightLine(const Vec2& from, const Vec2& to) const {
  if (!zoneInfo_) return 1;
  int32_t ax, ay, bx, by;
  if (!cellOf(from.x, from.y, ax, ay) || !cellOf(to.x, to.y, bx, by)) return 0;
  // Standing on a blocked cell, a walkable target is reachable.
  if (!walkableCell(ax, ay) && walkableCell(bx, by)) return 1;
  return lineDDA(from.x, from.y, to.x, to.y);
}

Vec2 WalkQueries::FixWalkPoint(const Vec2& from, const Vec2& to) const {
  int32_t ax, ay, bx, by;
  if (!zoneInfo_ || !cellOf(from.x, from.y, ax, ay) || !cellOf(to.x, to.y, bx, by)) return from;
  // A walkable target is returned as it is, even when cells on the way are blocked; the line
  // matters only for a blocked target.
  if (walkableCell(bx, by)) return to;
  const GridLine line(ax, ay, bx, by);
  for (int32_t i = 1; i <= line.steps(); ++i) {
    if (!walkableCell(line.xAt(i), line.yAt(i))) {
      // The fraction of the line covered by the last good step. From cell (2,3) to (6,3) in 4
      // steps with the third blocked, k is 2/4 and the result is (4,3). The fractions of the start
      // position are dropped.
      const float k = static_cast<float>(i - 1) / static_cast<float>(line.steps());
      return Vec2(ax + k * static_cast<float>(bx - ax), ay + k * static_cast<float>(by - ay));
    }
  }
  return from;
}

Vec2 WalkQueries::FindWalkDirPoint(const Vec2& from, const Vec2& direction) const {
  int32_t cx, cy;
  if (!zoneInfo_ || !cellOf(from.x, from.y, cx, cy)) return from;
  if (!std::isfinite(direction.x) || !std::isfinite(direction.y)) return from;
  // Dividing by the longer component makes each step move exactly one cell along that axis: (3,-4)
  // becomes (0.75,-1). The walk then takes at most 30 such steps.
  const float longest = std::max(std::fabs(direction.x), std::fabs(direction.y));
  if (!(longest > 0)) return from;  // no direction: stay
  const float sx = direction.x / longest, sy = direction.y / longest;
  float x = static_cast<float>(cx), y = static_cast<float>(cy);
  for (int step = 0; step < 30; ++step) {
    const float nx = x + sx, ny = y + sy;
    int32_t tx, ty;
    if (!cellOf(nx, ny, tx, ty) || !walkableCell(tx, ty)) break;  // the step back: stay at the last good one
    x = nx;
    y = ny;
  }
  return Vec2(x, y);
}

Vec2 WalkQueries::FindStraightEnd(const Vec2& from, const Vec2& target, float scale) const {
  // A target of exactly (0,0) means no target, so the walker stays.
  if (target.x == 0 && target.y == 0) return from;
  const Vec2 end(std::trunc(target.x * scale), std::trunc(target.y * scale));
  if (!zoneInfo_) return end;
  int32_t ax, ay, bx, by;
  if (!cellOf(from.x, from.y, ax, ay)) return from;
  if (!std::isfinite(end.x) || !std::isfinite(end.y)) return from;
  // The end may lie outside the grid: cells past the edge read zone 0.
  const double ex = std::clamp<double>(end.x, -1.0e9, 1.0e9), ey = std::clamp<double>(end.y, -1.0e9, 1.0e9);
  bx = static_cast<int32_t>(ex);
  by = static_cast<int32_t>(ey);
  const GridLine line(ax, ay, bx, by);
  for (int32_t i = 1; i <= line.steps(); ++i) {
    const int32_t x = line.xAt(i), y = line.yAt(i);
    // Bounds are checked before the cell is read. Only zone 0 stops this walk, and the result is
    // the whole cell before it.
    if (grid_.invalid(x, y) || grid_.walkAt(x, y) == 0) {
      if (i == 1) return Vec2(static_cast<float>(ax), static_cast<float>(ay));
      return Vec2(static_cast<float>(line.xAt(i - 1)), static_cast<float>(line.yAt(i - 1)));
    }
  }
  return end;
}

bool WalkQueries::findWay(const Vec2& from, const Vec2& to, float distance, std::vector<AStar::Point>& points) {
  points.clear();
  int32_t ax, ay, bx, by;
  if (!cellOf(from.x, from.y, ax, ay) || !cellOf(to.x, to.y, bx, by)) return false;
  if (!grid_.findWay({ax, ay, 0}, {bx, by, 0})) return false;
  // Reads the path that the search just before left in the grid, so the two calls must stay in
  // this order.
  grid_.generateInflexPoint(points, std::isfinite(distance) ? distance : 0.0f);
  std::reverse(points.begin(), points.end());  // scripts read start to end
  return true;
}

}  // namespace kiln
