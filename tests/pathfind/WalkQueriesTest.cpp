// The map's walk queries as one table over a small zone grid, with zone info
// on and off, at the grid's edges and with non-finite input.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "GridFixture.h"
#include "map/WalkQueries.h"

namespace kiln::test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class WalkQueriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Zones: 5 safe, 6 safe and shadow, 2 shadow; one jump cell; air codes set below.
    grid = ZoneGrid::fromText({
        "..........",
        ".55.66.22.",
        "...J......",
        "....####..",
        "..........",
    });
    grid.air[static_cast<size_t>(1) * grid.rows + 4] = 7;
    grid.air[static_cast<size_t>(2) * grid.rows + 4] = 8;
    grid.air[static_cast<size_t>(3) * grid.rows + 4] = 9;
    ASSERT_EQ(finder.init(grid.planes(), grid.cols, grid.rows), 1);
  }
  ZoneGrid grid;
  AStarFindPath finder;
  WalkQueries walk{finder};
};

TEST_F(WalkQueriesTest, ZoneLookups) {
  struct Case {
    float x, y;
    int zone;
    bool safe, shadow, jump, fly, water;
  } cases[] = {
      {0.5f, 0.5f, 1, false, false, false, false, false},
      {1.9f, 1.2f, 5, true, false, false, false, false},
      {4.0f, 1.0f, 6, true, true, false, false, false},
      {7.0f, 1.0f, 2, false, true, false, false, false},
      {3.5f, 2.5f, 1, false, false, true, false, false},
      {4.0f, 3.0f, 0, false, false, false, false, false},
      {1.0f, 4.0f, 1, false, false, false, true, false},
      {2.0f, 4.0f, 1, false, false, false, false, true},
      {3.0f, 4.0f, 1, false, false, false, true, true},
      {10.0f, 0.0f, 0, false, false, false, false, false},  // the edge is outside
      {-0.5f, 0.0f, 0, false, false, false, false, false},  // truncation would read 0: outside first
      {kNaN, 1.0f, 0, false, false, false, false, false},
      {1.0f, kInf, 0, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(walk.GetZoneInfo(c.x, c.y), c.zone);
    EXPECT_EQ(walk.IsSafeArea({c.x, c.y}), c.safe);
    EXPECT_EQ(walk.IsShadowArea({c.x, c.y}), c.shadow);
    EXPECT_EQ(walk.IsJumpArea({c.x, c.y}), c.jump);
    EXPECT_EQ(walk.IsFlyArea({c.x, c.y}), c.fly);
    EXPECT_EQ(walk.IsWaterArea({c.x, c.y}), c.water);
  }
  walk.setUseZoneInfo(false);
  EXPECT_EQ(walk.GetZoneInfo(4.0f, 3.0f), 1);  // every cell reads walkable 1
  EXPECT_EQ(walk.GetZoneInfo(kNaN, 0), 1);
  EXPECT_FALSE(walk.IsSafeArea({1, 1}));
}

TEST_F(WalkQueriesTest, LinesAndWalks) {
  // Straight lines: through the wall or around it; jump cells allowed.
  EXPECT_EQ(walk.lineDDA(0, 3, 9, 3), 0);
  EXPECT_EQ(walk.lineDDA(0, 2, 9, 2), 1);
  EXPECT_EQ(walk.lineDDA(2, 2, 2, 2), 1);
  EXPECT_EQ(walk.lineDDA(0, 0, 12, 0), 0);  // outside
  EXPECT_EQ(walk.IsStraightLine({0, 3}, {9, 3}), 0);
  EXPECT_EQ(walk.IsStraightLine({5, 3}, {5, 4}), 1);  // standing on a blocked cell, a walkable target
  EXPECT_EQ(walk.IsStraightLine({0, 0}, {kNaN, 0}), 0);
  // FixWalkPoint: a walkable target unchanged; a blocked one clamped to the
  // step before the wall (fractions are exact on an axis-aligned line).
  EXPECT_EQ(walk.FixWalkPoint({0.5f, 3.5f}, {9, 2}), Vec2(9, 2));
  EXPECT_EQ(walk.FixWalkPoint({0, 3}, {5, 3}), Vec2(3, 3));
  // FindWalkDirPoint: up to 30 steps, stopping before a wall or the edge.
  EXPECT_EQ(walk.FindWalkDirPoint({0, 3}, {1, 0}), Vec2(3, 3));
  EXPECT_EQ(walk.FindWalkDirPoint({0, 4}, {2, 0}), Vec2(9, 4));
  EXPECT_EQ(walk.FindWalkDirPoint({1, 1}, {0, 0}), Vec2(1, 1));
  // FindStraightEnd: the end, or the cell before the first zone-0 cell.
  EXPECT_EQ(walk.FindStraightEnd({0, 3}, {4.5f, 1.5f}, 2.0f), Vec2(3, 3));
  EXPECT_EQ(walk.FindStraightEnd({0, 2}, {4.5f, 1.0f}, 2.0f), Vec2(9, 2));
  EXPECT_EQ(walk.FindStraightEnd({0, 2}, {0, 0}, 2.0f), Vec2(0, 2));
  EXPECT_EQ(walk.FindStraightEnd({0, 2}, {50, 1}, 1.0f), Vec2(9, 1));  // along row 1, the edge stops it

  walk.setUseZoneInfo(false);
  EXPECT_EQ(walk.IsStraightLine({0, 3}, {9, 3}), 1);
  EXPECT_EQ(walk.FixWalkPoint({0, 3}, {5, 3}), Vec2(0, 3));
  EXPECT_EQ(walk.FindWalkDirPoint({0, 3}, {1, 0}), Vec2(0, 3));
  EXPECT_EQ(walk.FindStraightEnd({0, 3}, {4.5f, 1.5f}, 2.0f), Vec2(9, 3));  // unwalked
}

TEST_F(WalkQueriesTest, FindWayListsWaypointsStartToEnd) {
  std::vector<AStar::Point> points;
  ASSERT_TRUE(walk.findWay({1.5f, 2.5f}, {8.2f, 2.9f}, 0, points));
  ASSERT_GE(points.size(), 2u);
  EXPECT_EQ(points.front(), (AStar::Point{1, 2, 0}));
  EXPECT_EQ(points.back(), (AStar::Point{8, 2, 0}));
  EXPECT_FALSE(walk.findWay({1, 1}, {1, 1}, 0, points));
  EXPECT_TRUE(points.empty());
  EXPECT_FALSE(walk.findWay({1, 1}, {kNaN, 1}, 0, points));
  AStarFindPath empty;
  WalkQueries none(empty);
  EXPECT_EQ(none.GetZoneInfo(1, 1), 0);
  EXPECT_FALSE(none.findWay({1, 1}, {2, 2}, 0, points));
  EXPECT_EQ(none.FixWalkPoint({1, 1}, {2, 2}), Vec2(1, 1));
}

}  // namespace
}  // namespace kiln::test
