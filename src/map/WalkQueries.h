#pragma once
// The walk queries a map offers its scripts over its zone grid: zone lookups,
// straight-line tests, clamping a walk target, finding how far a straight
// walk goes, and path finding with waypoints. Positions are in logic-tile
// cells (fractions allowed); scripts convert world positions themselves.
//
// With zone info off (the map's switch) every cell reads as walkable code 1.
// A position that is not finite, or lies outside the grid, counts as outside
// (checked before it is converted to a cell). Without a grid everything is
// outside. Main thread only.
#include <cstdint>
#include <vector>

#include "engine/core/Geometry.h"
#include "map/AStarFindPath.h"

namespace kiln {

class WalkQueries {
 public:
  explicit WalkQueries(AStarFindPath& grid) : grid_(grid) {}  // borrowed; lives as long as the map

  void setUseZoneInfo(bool on) { zoneInfo_ = on; }
  bool useZoneInfo() const { return zoneInfo_; }

  // 1 with zone info off; 0 outside or without a grid; else the walk value.
  int GetZoneInfo(float x, float y) const;
  bool IsSafeArea(const Vec2& p) const;    // zone 5 or 6
  bool IsShadowArea(const Vec2& p) const;  // zone 2 or 6
  bool IsJumpArea(const Vec2& p) const;
  bool IsFlyArea(const Vec2& p) const;
  bool IsWaterArea(const Vec2& p) const;

  // The grid line walk: 0 at the first blocked (or outside) cell, else 1.
  int lineDDA(float x0, float y0, float x1, float y1) const;
  int IsStraightLine(const Vec2& from, const Vec2& to) const;
  Vec2 FixWalkPoint(const Vec2& from, const Vec2& to) const;
  Vec2 FindWalkDirPoint(const Vec2& from, const Vec2& direction) const;
  Vec2 FindStraightEnd(const Vec2& from, const Vec2& target, float scale) const;
  // Waypoints from start to end with their jump flags; false and both
  // emptied when no path was found.
  bool findWay(const Vec2& from, const Vec2& to, float distance, std::vector<AStar::Point>& points);

 private:
  // The cell of a position, or false when it is outside.
  bool cellOf(float x, float y, int32_t& cx, int32_t& cy) const;
  bool inside(float x, float y) const {
    int32_t cx, cy;
    return cellOf(x, y, cx, cy);
  }
  bool walkableCell(int32_t x, int32_t y) const { return grid_.walkable(x, y); }

  AStarFindPath& grid_;
  bool zoneInfo_ = true;
};

}  // namespace kiln
