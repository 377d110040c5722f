// The game scene's frame on the threaded renderer (Mesa, headless 1136 x 640),
// each figure next to an anchor from the same run:
//   - 10 000 sprites with a pick type, nine in ten outside the visible world
//     (culled), against the same sprites without one (all drawn);
//   - a frame of 1 000 sprites in a game scene (eight groups, three cameras'
//     matrices, pick state, depth keys off) against the same in a plain scene.
#include <benchmark/benchmark.h>

#include <memory>

#include "support/BenchRatio.h"
#include "engine/app/Director.h"
#include "engine/core/AutoreleasePool.h"
#include "engine/gl/EglHeadlessView.h"
#include "engine/scene/QuadNode.h"
#include "engine/scene/Scene.h"
#include "map/Camera.h"
#include "map/GameScene.h"
#include "renderer/ThreadedRenderer.h"

namespace kiln {
namespace {

constexpr int kWidth = 1136, kHeight = 640;

class BenchDirector {
 public:
  BenchDirector() {
    Director* director = Director::getInstance();
    auto owned = std::make_unique<ThreadedRenderer>();
    renderer_ = owned.get();
    director->setRenderer(std::move(owned));
    view_ = EglHeadlessView::create("bench", kWidth, kHeight);
    if (!view_) return;
    director->setOpenGLView(view_);
    director->setWinSize(Size(kWidth, kHeight));
    renderer_->waitForPendingPresent();
  }
  ~BenchDirector() {
    pool_.clear();
    Director::destroyInstance();
    if (view_) view_->release();
  }
  bool ok() const { return view_ != nullptr; }

  // One frame as the director draws it.
  void frame(Scene* scene) {
    Renderer& r = *renderer_;
    r.beginFrame({0, 0, 0, 1});
    r.setViewport(0, 0, kWidth, kHeight);
    r.setProjectionMatrix(Mat4::orthographic(0, kWidth, 0, kHeight, -1024, 1024));
    r.setViewMatrix(Mat4());
    scene->visit(r, Mat4());
    scene->afterDraw();
    r.presentFrame(++frame_);
    r.waitForPendingPresent();
  }
  FrameStatistics statistics() const { return renderer_->getLastFrameStatistics(); }

 private:
  AutoreleasePool pool_;
  ThreadedRenderer* renderer_ = nullptr;
  GLView* view_ = nullptr;
  uint64_t frame_ = 0;
};

QuadNode* sprite(int i, bool onScreen) {
  QuadNode* q = QuadNode::create(8, 8);
  q->setColor(255, 255, 255, 255);
  // World coordinates centred on the camera: on screen within +-500 x +-280.
  const float x = static_cast<float>(i % 125) * 8 - 500, y = static_cast<float>((i / 125) % 70) * 8 - 280;
  q->setPosition(onScreen ? x : x + 4000, y);
  return q;
}

void runCulling(benchmark::State& state, bool pickTypes) {
  BenchDirector director;
  if (!director.ok()) {
    state.SkipWithError("no headless EGL context");
    return;
  }
  GameScene* scene = GameScene::create();
  for (int i = 0; i < 10000; ++i) {
    QuadNode* q = sprite(i, pickTypes ? i % 10 == 0 : true);
    if (pickTypes) q->setPickType(1);
    scene->addToRenderGroup(q, 30);
  }
  director.frame(scene);
  for (auto _ : state) director.frame(scene);
  state.counters["draw_calls"] = director.statistics().drawCalls;
  state.counters["vertices"] = director.statistics().vertices;
}

void BM_TenThousandPickableMostlyCulled(benchmark::State& state) { runCulling(state, true); }
BENCHMARK(BM_TenThousandPickableMostlyCulled)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_TenThousandWithoutPickType(benchmark::State& state) { runCulling(state, false); }
BENCHMARK(BM_TenThousandWithoutPickType)->UseRealTime()->Unit(benchmark::kMillisecond);

void runScene(benchmark::State& state, bool game) {
  BenchDirector director;
  if (!director.ok()) {
    state.SkipWithError("no headless EGL context");
    return;
  }
  Scene* scene = nullptr;
  if (game) {
    GameScene* g = GameScene::create();
    g->getCamera()->setEyeXY(kWidth / 2.0f, kHeight / 2.0f);
    for (int i = 0; i < 1000; ++i) {
      QuadNode* q = sprite(i, true);
      q->setPosition(q->getPosition().x + 500, q->getPosition().y + 280);
      g->addToRenderGroup(q, 30);
    }
    scene = g;
  } else {
    scene = Scene::create();
    for (int i = 0; i < 1000; ++i) {
      QuadNode* q = sprite(i, true);
      q->setPosition(q->getPosition().x + 500, q->getPosition().y + 280);
      scene->addChild(q);
    }
  }
  director.frame(scene);
  for (auto _ : state) director.frame(scene);
  state.counters["draw_calls"] = director.statistics().drawCalls;
}

void BM_GameSceneFrame1000(benchmark::State& state) { runScene(state, true); }
BENCHMARK(BM_GameSceneFrame1000)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PlainSceneFrame1000(benchmark::State& state) { runScene(state, false); }
BENCHMARK(BM_PlainSceneFrame1000)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kiln

KILN_BENCH_MAIN({{"BM_TenThousandPickableMostlyCulled/real_time", "BM_TenThousandWithoutPickType/real_time"},
                 {"BM_GameSceneFrame1000/real_time", "BM_PlainSceneFrame1000/real_time"}})
