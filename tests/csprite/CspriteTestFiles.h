/*
 * Describes one small sprite in memory, pairs it with two encoded images and packs both through
 * writeCsprite, so a format test can start from known good bytes and damage them as it likes.
 */
#pragma once
// A small valid packed sprite, described as a structure, for the format tests.
#include <string>
#include <vector>

#include "csprite/CspriteWriter.h"
#include "support/ImageFixtures.h"

namespace kiln::test {

inline CspriteFile sampleSprite() {
  CspriteFile file;
  file.flags = csprite::kFlagPremultiplied;
  CspriteAnimationRecord walk;
  walk.name = "walk";
  walk.hasTwin = true;
  walk.twinName = "walk_mirror";
  walk.loopType = 0;
  walk.baseDelay = 100;
  walk.sortX = -7;
  walk.sortY = 12;
  for (int i = 0; i < 3; ++i) {
    CspriteFrameRecord f;
    f.left = 0.25f * i;
    f.top = 0.5f;
    f.offsetX = 1.5f;
    f.offsetY = -2.0f;
    f.rotated = i == 1;
    f.width = 8;
    f.height = 9;
    // Delays run 100, 110, 120: the first equals the base delay and the others differ from it.
    f.delay = 100 + 10 * i;
    // Gives 0, 1, 0, so both entries of sampleImages are used; adding a third image means changing
    // this as well.
    f.imageIndex = static_cast<uint16_t>(i % 2);
    walk.frames.push_back(f);
  }
  CspriteAnimationRecord idle;
  idle.name = "idle";
  idle.loopType = 2;
  idle.baseDelay = 250;
  idle.frames.push_back(walk.frames[0]);
  file.animations = {walk, idle};
  // No animation above is called "missing", so the second alias has no animation to resolve to.
  file.aliases = {{"run", "walk"}, {"ghost", "missing"}};
  CspriteRegionGroup missing{"missing", 9, 1, {{1, 2, 3, 4}}};
  // This group shares its name with the idle animation.
  CspriteRegionGroup door{"idle", 7, 1, {{0, 0, 10, 20}, {30, 0, 10, 20}}};
  file.regions = {missing, door};
  return file;
}

inline std::vector<CspriteImageBytes> sampleImages() {
  return {{fixtureBytes("rgba.png"), {}}, {fixtureBytes("rgb.jpg"), fixtureBytes("alpha.jpg")}};
}

inline std::vector<uint8_t> sampleBytes(const std::string* key = nullptr) {
  std::vector<uint8_t> out;
  std::string error;
  writeCsprite(sampleSprite(), sampleImages(), key, out, error);
  return out;
}

}  // namespace kiln::test
