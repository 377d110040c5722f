#pragma once
// AARRGGBB words to and from the engine's colour types.
#include <cstdint>

#include "engine/scene/Sprite.h"

namespace kiln::ui {

inline uint32_t toARGB(const Color3B& c, uint8_t alpha = 0xFF) {
  return (uint32_t{alpha} << 24) | (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
}
inline Color3B toColor3B(uint32_t argb) {
  return Color3B(static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8), static_cast<uint8_t>(argb));
}

}  // namespace kiln::ui
