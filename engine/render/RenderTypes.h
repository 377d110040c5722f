#pragma once
// The vertex, quad, blend and stencil types the scene graph hands the
// renderer. Their layouts are what the render thread uploads as is: a vertex
// is 24 bytes (position 0, colour 12, texture coordinate 16), a quad 96.
#include <cstdint>

#include "engine/core/Mat4.h"

namespace kiln {

struct Color4B {
  uint8_t r = 255, g = 255, b = 255, a = 255;
  Color4B() = default;
  Color4B(uint8_t r_, uint8_t g_, uint8_t b_, uint8_t a_) : r(r_), g(g_), b(b_), a(a_) {}
  bool operator==(const Color4B&) const = default;
};

struct Tex2F {
  float u = 0, v = 0;
};

struct V3F_C4B_T2F {
  Vec3 vertices;
  Color4B colors;
  Tex2F texCoords;
};
static_assert(sizeof(V3F_C4B_T2F) == 24, "the render thread's vertex stride");

// Drawn as the triangles (tl, bl, tr) and (br, tr, bl): the index pattern
// 0, 1, 2, 3, 2, 1.
struct V3F_C4B_T2F_Quad {
  V3F_C4B_T2F tl, bl, tr, br;
};
static_assert(sizeof(V3F_C4B_T2F_Quad) == 96, "the render thread's quad size");

// GL blend factors (GL_ONE 1, GL_SRC_ALPHA 0x302, GL_ONE_MINUS_SRC_ALPHA 0x303...).
struct BlendFunc {
  uint32_t src = 1;
  uint32_t dst = 0x303;
  bool operator==(const BlendFunc&) const = default;

  static constexpr BlendFunc disable() { return {1, 0}; }
  static constexpr BlendFunc alphaPremultiplied() { return {1, 0x303}; }
  static constexpr BlendFunc alphaNonPremultiplied() { return {0x302, 0x303}; }
  static constexpr BlendFunc additive() { return {0x302, 1}; }
};

// Stencil set-up for masks: the test passes when (reference & readMask)
// compares with (stencil & readMask) by `function`; the three operations run
// on stencil fail, depth fail and pass. A non-zero write mask marks a pass
// that writes the stencil (depth writes are off meanwhile).
struct StencilState {
  uint8_t reference = 1;
  uint8_t readMask = 0xFF;
  uint8_t writeMask = 0xFF;
  uint32_t function = 0x0207;  // GL_ALWAYS
  uint32_t stencilFail = 0x1E00;  // GL_KEEP
  uint32_t depthFail = 0x1E00;
  uint32_t pass = 0x1E01;  // GL_REPLACE
};

// Clear bits (GL values).
constexpr uint32_t kClearColorBit = 0x4000;
constexpr uint32_t kClearDepthBit = 0x0100;
constexpr uint32_t kClearStencilBit = 0x0400;

}  // namespace kiln
