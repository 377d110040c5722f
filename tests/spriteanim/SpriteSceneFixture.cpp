/*
 * Brings up an engine with a running scene and lets tests drive it frame by frame while resources
 * load on other threads. A test writes a sprite, then either preloads it or lets a view request
 * it, and steps frames until a condition holds or real time runs out. Preloaded resources stay
 * held by their loaders until TearDown.
 */
#include "SpriteSceneFixture.h"

#include <chrono>
#include <thread>

#include "csprite/ResCsprite.h"
#include "engine/app/Director.h"
#include "engine/script/LuaBinding.h"
#include "engine/script/LuaEngine.h"
#include "resource/ResourceProtocol.h"

namespace kiln::test {

// Counts the loader's reports. The loader is declared last, so it is destroyed first, while the
// object it reports to is still whole.
struct SpriteSceneFixture::Holder : ResourceProtocol {
  void setResource(ResObj*, void*) override { ++calls; }
  int calls = 0;
  std::unique_ptr<ResCspriteLoader> loader;
};

// Defined here because destroying held_ needs the complete Holder type, which the header only
// declares.
SpriteSceneFixture::SpriteSceneFixture() = default;
SpriteSceneFixture::~SpriteSceneFixture() = default;

void SpriteSceneFixture::SetUp() {
  EngineFixture::SetUp();
  writeScript("main", "function Start() end\nfunction Update() end\nfunction Stop() end\n");
  launch();
  scene_ = Scene::create();
  Director::getInstance()->runWithScene(scene_);
  step(kDt);  // the first delta is 0: nothing runs
  step(kDt);  // the scene runs from the end of this frame
}

void SpriteSceneFixture::TearDown() {
  // The loaders go before the base fixture takes the engine down.
  held_.clear();
  EngineFixture::TearDown();
}

std::string SpriteSceneFixture::writeSprite(const std::string& name, const std::vector<uint8_t>& bytes) {
  writeFile(assets() + "/sprites/" + name, std::string(bytes.begin(), bytes.end()));
  return "sprites/" + name;
}

bool SpriteSceneFixture::frameUntil(const std::function<bool()>& done, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // The condition is tested before the first frame, so one that already holds costs no step. The
  // short sleep gives the loading threads real time, which the manual clock does not.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    step(kDt);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

ResCsprite* SpriteSceneFixture::preload(const std::string& path) {
  auto holder = std::make_unique<Holder>();
  holder->loader = std::make_unique<ResCspriteLoader>(path.c_str(), holder.get(), 2);
  // The Holder stays at its heap address when held_ grows, so this pointer and the loader's stay
  // valid.
  Holder* h = holder.get();
  held_.push_back(std::move(holder));
  EXPECT_TRUE(frameUntil([h] { return h->calls > 0; })) << path << " never finished";
  ResCsprite* res = h->loader->get();
  EXPECT_TRUE(res && res->IsLoaded()) << path;
  return res;
}

int SpriteSceneFixture::handler(const std::string& functionExpression) {
  lua_State* L = LuaEngine::getInstance()->getLuaState();
  // The leading return leaves the function on top of the stack, where it is checked and referenced
  // before the stack is cleared. A failure is recorded and gives 0.
  const std::string code = "return " + functionExpression;
  if (luaL_dostring(L, code.c_str()) != 0 || !lua_isfunction(L, -1)) {
    ADD_FAILURE() << "not a function: " << functionExpression;
    lua_settop(L, 0);
    return 0;
  }
  const int ref = script::refHandler(L, -1);
  lua_settop(L, 0);
  return ref;
}

}  // namespace kiln::test
