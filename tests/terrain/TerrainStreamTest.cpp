// Slice streaming through the real sprite registry on a director loop: a
// random camera walk over 8 x 8 slices keeps exactly the cells of the box
// grown by the load extent, reuses its grids, requests nothing for a move
// inside the same cells, and reloads after unload.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <thread>

#include "csprite/ResCsprite.h"
#include "csprite/ResCspriteManager.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/Scene.h"
#include "map/Terrain.h"
#include "map/TerrainGrid.h"
#include "support/SliceFiles.h"
#include "support/TestSupport.h"

namespace kiln {
namespace {

// Moves a camera box over a terrain of 8 x 8 slices, calls visit(), and compares the resident
// grids with a cell window the test works out itself. SetUp() writes one small sprite per slice
// before launch() and then arms the terrain. Grids appear during visit() but their images may need
// later frames, so tests that check arrival run frameUntil() with allArrived(). Counts of loads,
// created and free grids show what each move cost.
constexpr int kSide = 8, kSlice = 256;
constexpr float kExtent = 256;

// The cell of a coordinate, counted independently: cells are (i*s, (i+1)*s].
int expectedCell(double v, int count) {
  // Written as !(v > 0) so that NaN also lands in cell 0.
  if (!(v > 0)) return 0;
  // 256 gives ceil(1) - 1 = 0 and 257 gives 2 - 1 = 1; the clamp gives a box off the map the
  // nearest edge cell.
  return std::clamp(static_cast<int>(std::ceil(v / kSlice)) - 1, 0, count - 1);
}

SweepAndPrune::AABB box(float x, float y, float w, float h) {
  SweepAndPrune::AABB b;
  b.minX = x;
  b.minY = y;
  b.maxX = x + w;
  b.maxY = y + h;
  return b;
}

class TerrainStreamTest : public test::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    writeScript("main", "function Start() end\nfunction Update() end\nfunction Stop() end\n");
    // File names count from 1, row first, while gridAt() takes a zero-based column, then row.
    for (int r = 1; r <= kSide; ++r)
      for (int c = 1; c <= kSide; ++c) {
        char name[64];
        std::snprintf(name, sizeof name, "/maps/s/%02d%02d.csprite", r, c);
        test::writeFile(assets() + name, test::solidSlice(4, 4, uint8_t(r * 20), uint8_t(c * 20), 0));
      }
    launch();
    step();
    terrain_ = Terrain::create();
    // This reference keeps the terrain usable after removeFromParent() in the scene test;
    // TearDown() gives it back.
    terrain_->retain();
    data_.cols = data_.rows = kSide;
    data_.sliceSize = kSlice;
    data_.flags = SGlobalTerrainData::kRowsFromBottom;
    data_.directory = "maps/s/";
    terrain_->setup(data_);
    terrain_->setLoadExtent(kExtent);
  }
  void TearDown() override {
    terrain_->release();
    EngineFixture::TearDown();
  }
  void visit() {
    terrain_->visit(renderer_, Mat4());
    ASSERT_EQ(terrain_->validate(), "");
  }
  void expectResidentFor(const SweepAndPrune::AABB& b) {
    const int c0 = expectedCell(b.minX - kExtent, kSide), c1 = expectedCell(b.maxX + kExtent, kSide);
    const int r0 = expectedCell(b.minY - kExtent, kSide), r1 = expectedCell(b.maxY + kExtent, kSide);
    for (int r = 0; r < kSide; ++r)
      for (int c = 0; c < kSide; ++c) {
        const bool want = c >= c0 && c <= c1 && r >= r0 && r <= r1;
        TerrainGrid* g = terrain_->gridAt(c, r);
        ASSERT_EQ(g != nullptr, want) << "cell " << c << "," << r << " for box " << b.minX << "," << b.minY;
        if (g) {
          ASSERT_EQ(g->column(), c + 1);
          ASSERT_EQ(g->row(), r + 1);
          ASSERT_NE(g->resource(), nullptr);
          ASSERT_EQ(std::string(g->resource()->GetName()), data_.sliceName(c + 1, r + 1));
        }
      }
  }
  bool frameUntil(const std::function<bool()>& done, double seconds = 10) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The condition is tested before each frame, so a state already reached runs none. The
    // deadline turns a load that never ends into a false result.
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Cells without a grid are skipped, so this is also true when nothing is resident.
  bool allArrived() const {
    for (int r = 0; r < kSide; ++r)
      for (int c = 0; c < kSide; ++c)
        if (TerrainGrid* g = terrain_->gridAt(c, r))
          if (g->isLoading()) return false;
    return true;
  }

  Renderer renderer_;
  Terrain* terrain_ = nullptr;
  SGlobalTerrainData data_;
};

TEST(TerrainCells, CellIndexRule) {
  struct Case {
    float v;
    int cell;
  };
  // NaN and both infinities give cell 0, while large finite values give the last cell. 1e30 / 256
  // does not fit an int, so the limit has to apply before any conversion to int.
  const Case cases[] = {{0, 0}, {256, 0}, {257, 1}, {0.5f, 0}, {-500, 0}, {511, 1}, {512, 1}, {513, 2},
                        {NAN, 0}, {INFINITY, 0}, {-INFINITY, 0}, {1e30f, 7}, {1e9f, 7}};
  for (const Case& c : cases) EXPECT_EQ(Terrain::cellIndex(c.v, 0, 256, 8), c.cell) << c.v;
  EXPECT_EQ(Terrain::cellIndex(300, 100, 256, 8), 0) << "the origin shifts the cells";
}

TEST_F(TerrainStreamTest, RandomWalkKeepsTheExtendedBoxResident) {
  std::mt19937 rng(7);
  // Positions run from -400 to 2148, so boxes can lie wholly off the 2048-unit map. At x = 2148
  // the left bound is 2148 - 256 = 1892, still column 7.
  std::uniform_real_distribution<float> pos(-400, kSide * kSlice + 100);
  size_t peak = 0;
  for (int i = 0; i < 150; ++i) {
    const SweepAndPrune::AABB b = box(pos(rng), pos(rng), 500, 300);
    terrain_->setCameraBox(b);
    visit();
    expectResidentFor(b);
    // An ASSERT inside a helper returns only from that helper, so the walk has to stop itself
    // here.
    if (HasFatalFailure()) return;
    peak = std::max(peak, terrain_->residentCount() + terrain_->freeCount());
    // Only one move in ten runs a frame, so a grid can be needed elsewhere before its load is
    // done.
    if (i % 10 == 0) step();
  }
  EXPECT_LE(terrain_->gridsCreated(), peak) << "grids are reused through the free list";
  EXPECT_GT(terrain_->loadsStarted(), 2 * terrain_->gridsCreated());
  EXPECT_TRUE(frameUntil([&] { return allArrived(); }));
  // Arrived slices show their texture at their cell's corner.
  for (int r = 0; r < kSide; ++r)
    for (int c = 0; c < kSide; ++c)
      if (TerrainGrid* g = terrain_->gridAt(c, r)) {
        ASSERT_NE(g->getTexture(), nullptr);
        EXPECT_EQ(g->getPosition().x, float(kSlice * c));
        EXPECT_EQ(g->getPosition().y, float(kSlice * r));
        EXPECT_EQ(g->getContentSize().width, 4);
      }
}

TEST_F(TerrainStreamTest, OnePixelMoveRequestsNothingAndUnloadThenMoveReloads) {
  // With the extent, x runs from 344.5 to 1256.5 and y from 344.5 to 1156.5, cells 1 to 4 both
  // ways. One unit to the right, 345.5 to 1257.5 gives the same columns.
  const SweepAndPrune::AABB b = box(600.5f, 600.5f, 400, 300);
  terrain_->setCameraBox(b);
  visit();
  const uint64_t loads = terrain_->loadsStarted();
  EXPECT_EQ(terrain_->residentCount(), 16u);  // columns 1..4, rows 1..4
  terrain_->setCameraBox(box(601.5f, 600.5f, 400, 300));
  EXPECT_TRUE(terrain_->isDirty());
  visit();
  EXPECT_EQ(terrain_->loadsStarted(), loads);
  EXPECT_EQ(terrain_->freeCount(), 0u);
  terrain_->setCameraBox(box(601.5f, 600.5f, 400, 300));
  EXPECT_FALSE(terrain_->isDirty()) << "the same box does not mark the node";

  // One column leaves, one enters: the leaving grids go to the free list
  // and the next entering column takes them.
  terrain_->setCameraBox(box(601.5f + 256, 600.5f, 400, 300));
  visit();
  expectResidentFor(box(601.5f + 256, 600.5f, 400, 300));
  // Columns went from 1..4 to 2..5. Four grids are free because the entering column did not take
  // those leaving in the same visit; the move to 3..6 then uses them.
  EXPECT_EQ(terrain_->freeCount(), 4u);
  const uint64_t created = terrain_->gridsCreated();
  terrain_->setCameraBox(box(601.5f + 512, 600.5f, 400, 300));
  visit();
  EXPECT_EQ(terrain_->gridsCreated(), created);
  ASSERT_TRUE(frameUntil([&] { return allArrived(); }));

  terrain_->unload();
  EXPECT_EQ(terrain_->residentCount(), 0u);
  EXPECT_EQ(terrain_->freeCount(), 0u);
  EXPECT_EQ(terrain_->loadedWindow(), Terrain::Window{});
  const SweepAndPrune::AABB moved = box(100, 100, 400, 300);
  terrain_->setCameraBox(moved);
  visit();
  expectResidentFor(moved);
  ASSERT_TRUE(frameUntil([&] { return allArrived(); }));
}

TEST_F(TerrainStreamTest, SetupReArmsAndMissingSlicesSayTheirName) {
  terrain_->setCameraBox(box(0, 0, 100, 100));
  visit();
  SGlobalTerrainData other = data_;
  other.rows = kSide + 2;  // rows 9 and 10 have no files
  terrain_->setup(other);
  EXPECT_EQ(terrain_->residentCount(), 0u);
  // With the extent, y runs from 2048 to 2660, zero-based rows 7 to 9. Name 1001 is row 10, column
  // 1.
  terrain_->setCameraBox(box(0, kSlice * (kSide + 1), 100, 100));
  visit();
  ASSERT_TRUE(frameUntil([&] { return logs().contains("TerrainGrid load failed: maps/s/1001.csprite"); }));
  // The same size again keeps working (the cell array is not lost).
  terrain_->setup(other);
  terrain_->setCameraBox(box(0, 0, 100, 100));
  visit();
  EXPECT_GT(terrain_->residentCount(), 0u);
}

}  // namespace
}  // namespace kiln

namespace kiln {
namespace {

TEST_F(TerrainStreamTest, LeavingTheSceneUnloadsAndComingBackReloads) {
  // Without a view the director switches no scene: enter this one by hand.
  Scene* scene = Scene::create();
  scene->retain();
  // The scene is entered before addChild(), so that the terrain starts running as it is added.
  scene->onEnter();
  scene->addChild(terrain_);
  ASSERT_TRUE(terrain_->isRunning());
  const SweepAndPrune::AABB b = box(300, 300, 400, 300);
  terrain_->setCameraBox(b);
  visit();
  ASSERT_GT(terrain_->residentCount(), 0u);
  terrain_->removeFromParent();
  EXPECT_EQ(terrain_->residentCount(), 0u);
  EXPECT_EQ(terrain_->freeCount(), 0u);
  scene->addChild(terrain_);
  // No new camera box is set: the terrain must have kept the old one.
  visit();
  expectResidentFor(b);
  EXPECT_TRUE(frameUntil([&] { return allArrived(); }));
  terrain_->removeFromParent();
  scene->onExit();
  scene->release();
}

}  // namespace
}  // namespace kiln
