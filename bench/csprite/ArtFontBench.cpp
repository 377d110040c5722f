// The per-frame cost of 500 art-font labels of 8 pictures each: rebuilt
// (new content every frame) and drawn, and drawn only, into a renderer that
// keeps nothing; and drawn for real under one batch node through the
// threaded renderer on a headless EGL view (with its draw calls per frame).
// The anchor, in the same run, is a memcpy of the same quad bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ImageEncode.h"
#include "SpritePacker.h"
#include "app/StringHash.h"
#include "csprite/ArtFontBatchNode.h"
#include "csprite/CspriteWriter.h"
#include "csprite/LabelArtFont.h"
#include "csprite/ResCsprite.h"
#include "csprite/ResCspriteManager.h"
#include "engine/app/Director.h"
#include "engine/core/AutoreleasePool.h"
#include "engine/core/Log.h"
#include "engine/gl/EglHeadlessView.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Scene.h"
#include "renderer/ThreadedRenderer.h"
#include "support/BenchRatio.h"

namespace {

using namespace kiln;

constexpr const char* kSheet = "bench/digits.csprite";
constexpr int kPictures = 8;
constexpr int kWidth = 1136, kHeight = 640;

// Ten digits "d0".."d9" of 12 x 16 pixels side by side in one image.
std::vector<uint8_t> sheetBytes() {
  const int digits = 10, w = 12, h = 16, width = digits * w;
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * h * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = static_cast<uint8_t>(i * 7), pixels[i + 1] = static_cast<uint8_t>(i / 3);
    pixels[i + 2] = 200, pixels[i + 3] = 255;
  }
  std::vector<CspriteImageBytes> images(1);
  sprite::encodePng(pixels, width, h, 4, images[0].colour);
  CspriteFile file;
  for (int d = 0; d < digits; ++d) {
    CspriteAnimationRecord record;
    record.name = "d" + std::to_string(d);
    record.baseDelay = 100;
    CspriteFrameRecord frame;
    frame.left = sprite::pixelFraction(d * w, width);
    frame.width = static_cast<int16_t>(w);
    frame.height = static_cast<int16_t>(h);
    frame.delay = 100;
    record.frames.push_back(frame);
    file.animations.push_back(record);
  }
  std::vector<uint8_t> out;
  std::string error;
  writeCsprite(file, images, nullptr, out, error);
  return out;
}

// One director for the whole run, with the threaded renderer on a headless
// view when there is one, and the sheet loaded after it (its textures then
// have GL objects).
struct World {
  World() {
    setLogToStdout(false);
    Director* director = Director::getInstance();
    auto owned = std::make_unique<ThreadedRenderer>();
    threaded = owned.get();
    director->setRenderer(std::move(owned));
    view = EglHeadlessView::create("bench", kWidth, kHeight);
    if (view) director->setOpenGLView(view);
    ResCspriteManager* registry = ResCspriteManager::getInstance();
    const std::vector<uint8_t> bytes = sheetBytes();
    sheet = static_cast<ResCsprite*>(registry->Create(kSheet, hashString(kSheet, 0)));
    sheet->SetAsEmbeded(bytes.data(), static_cast<uint32_t>(bytes.size()));
    sheet->SyncLoad();
    sheet->retain();
    if (view) threaded->waitForPendingPresent();
  }
  static World& get() {
    static World world;  // lives until the process ends
    return world;
  }

  ThreadedRenderer* threaded = nullptr;
  GLView* view = nullptr;
  ResCsprite* sheet = nullptr;
};

std::string textFor(int label, int frame) {
  std::string text(kPictures, '0');
  unsigned v = static_cast<unsigned>(label * 7919 + frame * 104729);
  for (char& c : text) c = static_cast<char>('0' + (v /= 3, v % 10));
  return text;
}

// 500 labels in a scene, alone or under one batch node.
struct Labels {
  explicit Labels(int count, bool batched) {
    World& world = World::get();
    scene = Scene::create();
    scene->retain();
    scene->onEnter();
    Node* parent = scene;
    if (batched) {
      batch = ArtFontBatchNode::createWithSpriteFile(kSheet);
      scene->addChild(batch);
      ResCspriteManager::getInstance()->update(0);  // hands the sheet over
      parent = batch;
    }
    for (int i = 0; i < count; ++i) {
      LabelArtFont* label = LabelArtFont::create();
      label->addContent(textFor(i, 0).c_str(), "d");
      label->setPosition(static_cast<float>(i % 10) * 110 + 50, static_cast<float>(i / 10) * 12 + 10);
      parent->addChild(label, 0, -1);
      if (!batched) label->setResource(world.sheet, nullptr);
      labels.push_back(label);
    }
    pool.clear();
  }
  ~Labels() {
    scene->onExit();
    scene->release();
    pool.clear();
  }
  void newContent(int frame) {
    for (size_t i = 0; i < labels.size(); ++i) {
      labels[i]->clearContent();
      labels[i]->addContent(textFor(static_cast<int>(i), frame).c_str(), "d");
    }
  }
  bool built() const {
    for (LabelArtFont* label : labels)
      if (label->getBuiltQuadCount() != kPictures) return false;
    return true;
  }

  AutoreleasePool pool;
  Scene* scene = nullptr;
  ArtFontBatchNode* batch = nullptr;
  std::vector<LabelArtFont*> labels;
  Renderer none;  // keeps nothing
  Mat4 identity;
};

void BM_LabelsRebuildAndDraw(benchmark::State& state) {
  Labels labels(static_cast<int>(state.range(0)), false);
  int frame = 0;
  for (auto _ : state) {
    labels.newContent(++frame);
    labels.scene->visit(labels.none, labels.identity);
  }
  if (!labels.built()) state.SkipWithError("a label has not all its pictures");
  state.SetItemsProcessed(state.iterations() * state.range(0) * kPictures);
}
BENCHMARK(BM_LabelsRebuildAndDraw)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_LabelsDraw(benchmark::State& state) {
  Labels labels(static_cast<int>(state.range(0)), false);
  labels.scene->visit(labels.none, labels.identity);
  for (auto _ : state) labels.scene->visit(labels.none, labels.identity);
  if (!labels.built()) state.SkipWithError("a label has not all its pictures");
  state.SetItemsProcessed(state.iterations() * state.range(0) * kPictures);
}
BENCHMARK(BM_LabelsDraw)->Arg(500)->Unit(benchmark::kMicrosecond);

// The anchor: the quad bytes of the same labels copied once.
void BM_MemcpyQuadBytes(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0)) * kPictures * sizeof(V3F_C4B_T2F_Quad);
  std::vector<uint8_t> from(bytes, 1), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_MemcpyQuadBytes)->Arg(500)->Unit(benchmark::kMicrosecond);

// Real frames: the labels rebuilt and drawn under one batch node.
void BM_BatchedLabelsGLFrame(benchmark::State& state) {
  World& world = World::get();
  if (!world.view) {
    state.SkipWithError("no headless EGL context");
    return;
  }
  Labels labels(static_cast<int>(state.range(0)), true);
  Renderer& r = *world.threaded;
  uint64_t frameNumber = 0;
  int frame = 0;
  auto draw = [&] {
    labels.newContent(++frame);
    r.beginFrame({0, 0, 0, 1});
    r.setViewport(0, 0, kWidth, kHeight);
    r.setProjectionMatrix(Mat4::orthographic(0, kWidth, 0, kHeight, -1024, 1024));
    r.setViewMatrix(Mat4());
    labels.scene->visit(r, labels.identity);
    r.presentFrame(++frameNumber);
    r.waitForPendingPresent();
  };
  draw();  // compiles the program, uploads the texture
  for (auto _ : state) draw();
  if (!labels.built()) state.SkipWithError("a label has not all its pictures");
  const FrameStatistics stats = r.getLastFrameStatistics();
  state.counters["draw_calls"] = stats.drawCalls;
  state.counters["vertices"] = stats.vertices;
  state.SetItemsProcessed(state.iterations() * state.range(0) * kPictures);
}
BENCHMARK(BM_BatchedLabelsGLFrame)->Arg(500)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

KILN_BENCH_MAIN({{"BM_LabelsRebuildAndDraw/500", "BM_MemcpyQuadBytes/500"},
                 {"BM_LabelsDraw/500", "BM_MemcpyQuadBytes/500"},
                 {"BM_BatchedLabelsGLFrame/500/real_time", "BM_MemcpyQuadBytes/500"}})
