#pragma once
// Packed sprite files made in the tests: atlases of 8 x 8 cells, cell i of
// its own solid colour, and animations over cells with given delays.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/render/RenderTypes.h"

namespace kiln::test {

constexpr int kCellSize = 8;

struct TestFrame {
  int cell = 0;
  uint32_t delay = 0;  // ms; 0: the animation's base delay
  uint16_t image = 0;  // which atlas
};

struct TestAnimation {
  std::string name;
  uint8_t loopType = 0;
  uint32_t baseDelay = 125;  // ms
  std::vector<TestFrame> frames;
  std::string twin;  // a mirrored twin under this name, when not empty
};

// The colour of cell i (opaque, all different for i < 8).
Color4B cellColour(int cell);
// A packed sprite with `images` atlases of `cells` cells each (atlas k's
// cells are cellColour(cell + 8 k)).
std::vector<uint8_t> packedSprite(const std::vector<TestAnimation>& animations, int cells, int images = 1);
// `count` frames of cells 0.. at the base delay, or with the given delays.
TestAnimation animationOf(const std::string& name, uint8_t loopType, int count,
                          const std::vector<uint32_t>& delays = {});

}  // namespace kiln::test
