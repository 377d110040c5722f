// Slices cut by kiln-terrain from a picture of four solid quadrants, streamed
// through the sprite registry and drawn on Mesa: each lands in its quadrant
// while the terrain pans, and a snapshot taken after a move shows the same
// picture once the terrain itself is hidden.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "engine/app/Director.h"
#include "engine/gl/EglHeadlessView.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "map/Terrain.h"
#include "map/TerrainGrid.h"
#include "platform/PlatformGlue.h"
#include "support/TestSupport.h"

namespace kiln {
namespace {

constexpr int kView = 512, kSlice = 128;
constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF, kBlack = 0;

class TerrainDrawTest : public test::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    writeScript("main", "function Start() end\nfunction Update() end\nfunction Stop() end\n");
    for (const char* n : {"0101", "0102", "0201", "0202"})
      test::writeFile(assets() + "/maps/q/" + n + ".csprite",
                      test::readFile(std::string(KILN_TERRAIN_SLICES) + "/" + n + ".csprite"));
    platform::rendererCreated(kView, kView, [](int w, int h) -> GLView* { return EglHeadlessView::create("t", w, h); });
    launch(kView, kView);
    step();
    scene_ = Scene::create();
    terrain_ = Terrain::create();
    SGlobalTerrainData d;
    d.cols = d.rows = 2;
    d.sliceSize = kSlice;
    d.flags = SGlobalTerrainData::kRowsFromBottom;
    d.directory = "maps/q/";
    terrain_->setup(d);
    SweepAndPrune::AABB box;
    box.maxX = box.maxY = kView;
    terrain_->setCameraBox(box);
    scene_->addChild(terrain_);
    Director::getInstance()->runWithScene(scene_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!arrived() && std::chrono::steady_clock::now() < deadline) {
      step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(arrived());
  }
  bool arrived() const {
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 2; ++c) {
        TerrainGrid* g = terrain_->gridAt(c, r);
        if (!g || g->isLoading() || !g->getTexture()) return false;
      }
    return true;
  }
  CapturedFrame frame(const std::function<void()>& before = {}) {
    Renderer& renderer = *Director::getInstance()->getRenderer();
    // The director waits for a frame's present at the start of the next
    // one, so the frame drawn first is read back after the second step.
    if (before) before();
    renderer.setCaptureFilter([](uint64_t) { return true; });
    step();
    renderer.setCaptureFilter(nullptr);
    step();
    std::vector<CapturedFrame> frames = renderer.takeCapturedFrames();
    EXPECT_FALSE(frames.empty());
    return frames.empty() ? CapturedFrame{} : frames.front();
  }
  // The quadrant colours of the picture placed with its bottom-left at (x, y).
  void expectPicture(const CapturedFrame& f, int x, int y, const char* what) {
    auto rgb = [&](int px, int py) { return f.rgbaAt(px, py) >> 8; };
    EXPECT_EQ(rgb(x + 64, y + 64), kBlue) << what << ": bottom-left slice";
    EXPECT_EQ(rgb(x + 192, y + 64), kWhite) << what << ": bottom-right slice";
    EXPECT_EQ(rgb(x + 64, y + 192), kRed) << what << ": top-left slice";
    EXPECT_EQ(rgb(x + 192, y + 192), kGreen) << what << ": top-right slice";
    EXPECT_EQ(rgb(x + 1, y + 1), kBlue) << what << ": the corner pixel";
    EXPECT_EQ(rgb(x + 254, y + 254), kGreen);
    EXPECT_EQ(rgb(x + 300 < kView ? x + 300 : x - 20, y + 64), kBlack) << what << ": nothing beside it";
  }

  Scene* scene_ = nullptr;
  Terrain* terrain_ = nullptr;
};

TEST_F(TerrainDrawTest, SlicesLandInTheirQuadrantsWhilePanning) {
  expectPicture(frame(), 0, 0, "at rest");
  expectPicture(frame([&] { terrain_->setPosition(100, 50); }), 100, 50, "panned");
  expectPicture(frame([&] { terrain_->setPosition(180, 220); }), 180, 220, "panned again");
  EXPECT_FALSE(logs().contains("OpenGL error"));
  EXPECT_FALSE(logs().contains("TerrainGrid load failed"));
}

TEST_F(TerrainDrawTest, SnapshotShowsTheSamePictureAndOnlyOncePerFrame) {
  terrain_->setPosition(100, 50);
  const CapturedFrame moved = frame();
  expectPicture(moved, 100, 50, "moved");
  Sprite* shot = terrain_->snapshot();
  ASSERT_NE(shot, nullptr);
  shot->retain();  // autoreleased: the frames below drain the pool
  EXPECT_EQ(terrain_->snapshot(), nullptr) << "a second snapshot before the frame gives nothing";
  frame();  // the visit renders the snapshot
  EXPECT_FALSE(terrain_->snapshotPending());
  shot->setPosition(kView / 2, kView / 2);
  scene_->addChild(shot);
  const CapturedFrame shown = frame([&] { terrain_->setVisible(false); });
  expectPicture(shown, 100, 50, "the snapshot");
  EXPECT_FALSE(logs().contains("Could not attach texture to framebuffer"));
  EXPECT_NE(terrain_->snapshot(), nullptr) << "the next snapshot after that frame";
  shot->release();
  step();
}

}  // namespace
}  // namespace kiln
