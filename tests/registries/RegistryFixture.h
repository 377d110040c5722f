#pragma once
// A launched engine (real director loop, the resource service's threads
// running) with a text registry held beside the director's own, so that
// its update, RecycleRes and the purge come from the engine itself.
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/app/Director.h"
#include "registries/TextResource.h"
#include "resource/ResourceRegistries.h"
#include "support/TestSupport.h"

namespace kiln::test {

class RegistryFixture : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    TextRes::live = 0;
    writeScript("main", R"(
function Start() end
function Stop() end
function Update() end
)");
    writeFile(assets() + "/text/a.txt", "alpha");
    writeFile(assets() + "/text/b.txt", "bravo");
    writeFile(assets() + "/text/c.txt", "charlie");
    launch();
    step();  // the first frame has a zero delta
    registry_ = new TextResManager;  // ours; the director's list takes a second reference
    ResourceRegistries::hold(registry_);
  }

  void TearDown() override {
    EngineFixture::TearDown();  // the purge destroys the registries' objects
    registry_->release();
    EXPECT_EQ(TextRes::live, 0) << "text resources outlived the test";
  }

  TextResManager& registry() { return *registry_; }

  // One frame of dt seconds; the registry's invariants hold after it.
  void frame(double dt = 1.0 / 60) {
    step(dt);
    checkValid();
  }
  void checkValid() { ASSERT_EQ(registry_->validate(), "") << "after frame " << Director::getInstance()->getTotalFrames(); }

  // Frames until `done` holds, bounded in real time (the service's loader is a real thread).
  bool frameUntil(const std::function<bool()>& done, double seconds = 10) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  bool frameUntilSettled(ResObj* res) {
    return frameUntil([res] { return res->GetState() == Loaded || res->GetState() == Failed; });
  }

  // Takes `path`, waits for it to load and returns it, held once by the caller.
  TextRes* loaded(const char* path) {
    std::vector<Call> calls;
    TestUser user("loader", &calls);
    ResObj* res = nullptr;
    registry_->AsyncLoad(path, &user, &res);
    if (!res) return nullptr;
    res->retain();
    EXPECT_TRUE(frameUntil([&] { return !calls.empty(); })) << path << " never finished";
    return static_cast<TextRes*>(res);
  }

  // The frame time stamp the registries use, in ms.
  static uint32_t nowMs() { return ResObjManager::nowMs(); }

 private:
  TextResManager* registry_ = nullptr;
};

}  // namespace kiln::test
