#pragma once
// A launched engine (manual clock, no GL) with a running scene, packed
// sprites written under assets/sprites/, and loads waited for in bounded
// real time (the resource service and the decoder run on threads).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SpriteFiles.h"
#include "csprite/ResCspriteLoader.h"
#include "engine/scene/Scene.h"
#include "support/TestSupport.h"

namespace kiln::test {

class SpriteSceneFixture : public EngineFixture {
 protected:
  static constexpr double kDt = 1.0 / 64;  // exact in binary

  SpriteSceneFixture();
  ~SpriteSceneFixture() override;

  void SetUp() override;
  void TearDown() override;

  // assets/sprites/<name>; returns the path the registry knows it by.
  std::string writeSprite(const std::string& name, const std::vector<uint8_t>& bytes);
  // Frames of kDt until `done`, at most `seconds` of real time.
  bool frameUntil(const std::function<bool()>& done, double seconds = 10);
  // Loads `path` and holds it (until TearDown) so later requests find it loaded.
  ResCsprite* preload(const std::string& path);
  // A script function (a Lua expression) as a handler reference.
  int handler(const std::string& functionExpression);

  Scene* scene_ = nullptr;

 private:
  struct Holder;
  std::vector<std::unique_ptr<Holder>> held_;
};

}  // namespace kiln::test
