// The per-frame cost of 10 000 animated sprites (ResSpriteAnimate actions
// stepped by the action manager, then the scene visited and drawn into a
// renderer that keeps nothing) against the same frame with 10 000 static
// sprites showing one frame each, in the same run. Half the animations
// time their frames uniformly, half per frame.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ImageEncode.h"
#include "SpritePacker.h"
#include "app/StringHash.h"
#include "csprite/CspriteWriter.h"
#include "csprite/ResCsprite.h"
#include "csprite/ResCspriteManager.h"
#include "csprite/ResSpriteAnimate.h"
#include "engine/app/Director.h"
#include "engine/core/AutoreleasePool.h"
#include "engine/core/Log.h"
#include "engine/render/Renderer.h"
#include "engine/scene/ActionManager.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SpriteFrame.h"
#include "support/BenchRatio.h"

namespace {

using namespace kiln;

constexpr const char* kSheet = "bench/cells.csprite";
constexpr float kFrameTime = 1.0f / 60;

// Eight 16 x 16 cells; "uniform" plays them at 100 ms each, "custom" with
// one frame three times as long.
std::vector<uint8_t> sheetBytes() {
  const int cells = 8, side = 16, width = cells * side;
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * side * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = static_cast<uint8_t>(i * 7), pixels[i + 1] = static_cast<uint8_t>(i / 3);
    pixels[i + 2] = 128, pixels[i + 3] = 255;
  }
  std::vector<CspriteImageBytes> images(1);
  sprite::encodePng(pixels, width, side, 4, images[0].colour);
  CspriteFile file;
  for (const char* name : {"uniform", "custom"}) {
    CspriteAnimationRecord record;
    record.name = name;
    record.baseDelay = 100;
    for (int i = 0; i < cells; ++i) {
      CspriteFrameRecord frame;
      frame.left = sprite::pixelFraction(i * side, width);
      frame.width = frame.height = static_cast<int16_t>(side);
      frame.delay = record.name == "custom" && i == 3 ? 300 : 100;
      record.frames.push_back(frame);
    }
    file.animations.push_back(record);
  }
  std::vector<uint8_t> out;
  std::string error;
  writeCsprite(file, images, nullptr, out, error);
  return out;
}

// The director (a renderer that draws nothing, no system services), the
// sprite registry with the sheet loaded, and a running scene.
struct World {
  World() {
    setLogToStdout(false);
    Director::getInstance();
    // The benchmark library runs each function more than once: the sheet
    // stays registered between runs.
    ResCspriteManager* registry = ResCspriteManager::getInstance();
    ResCsprite* res = registry->GetSprite(kSheet);
    if (!res) {
      const std::vector<uint8_t> bytes = sheetBytes();
      res = static_cast<ResCsprite*>(registry->Create(kSheet, hashString(kSheet, 0)));
      res->SetAsEmbeded(bytes.data(), static_cast<uint32_t>(bytes.size()));
      res->SyncLoad();
    }
    res->retain();
    sheet = res;
    scene = Scene::create();
    scene->retain();
    scene->onEnter();
  }
  ~World() {
    scene->onExit();
    scene->release();
    Director::getInstance()->getActionManager()->removeAllActions();
    sheet->release();
    pool.clear();
  }
  void frame() {
    Director::getInstance()->getActionManager()->update(kFrameTime);
    scene->visit(renderer, identity);
  }

  AutoreleasePool pool;
  ResCsprite* sheet = nullptr;
  Scene* scene = nullptr;
  Renderer renderer;
  Mat4 identity;
};

void addSprites(World& world, int count, bool animated) {
  SpriteFrame* still = world.sheet->GetAnimationByName("uniform")->getFrames()[2]->getSpriteFrame();
  for (int i = 0; i < count; ++i) {
    Sprite* sprite = animated ? Sprite::create() : Sprite::createWithSpriteFrame(still);
    sprite->setPosition(static_cast<float>(i % 100) * 10, static_cast<float>(i / 100) * 6);
    world.scene->addChild(sprite);
    if (animated) {
      ResSpriteAnimate* action = ResSpriteAnimate::create(kSheet, i % 2 ? "custom" : "uniform");
      // Spread the animations over their cycles.
      action->setSpeedUpRatio(0.5f + static_cast<float>(i % 7) / 7);
      sprite->runAction(action);
    }
  }
  // The registry calls the new users back at its next update.
  ResCspriteManager::getInstance()->update(0);
  world.pool.clear();
}

void BM_AnimatedSpritesFrame(benchmark::State& state) {
  World world;
  addSprites(world, static_cast<int>(state.range(0)), true);
  for (int i = 0; i < 30; ++i) world.frame();
  for (Node* child : world.scene->getChildren()) {
    if (!static_cast<Sprite*>(child)->getSpriteFrame()) {
      state.SkipWithError("an animated sprite shows no frame");
      return;
    }
  }
  for (auto _ : state) world.frame();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_AnimatedSpritesUpdateOnly(benchmark::State& state) {
  World world;
  addSprites(world, static_cast<int>(state.range(0)), true);
  for (auto _ : state) Director::getInstance()->getActionManager()->update(kFrameTime);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StaticSpritesFrame(benchmark::State& state) {
  World world;
  addSprites(world, static_cast<int>(state.range(0)), false);
  for (auto _ : state) world.frame();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_AnimatedSpritesFrame)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnimatedSpritesUpdateOnly)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StaticSpritesFrame)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

KILN_BENCH_MAIN({{"BM_AnimatedSpritesFrame/10000", "BM_StaticSpritesFrame/10000"},
                 {"BM_AnimatedSpritesUpdateOnly/10000", "BM_StaticSpritesFrame/10000"}})
