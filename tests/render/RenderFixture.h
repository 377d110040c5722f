#pragma once
// A real GL context for render tests: a director whose renderer is the
// threaded renderer, drawing into a headless EGL view of the given size.
// Frames are drawn with frame(...) and read back for pixel checks.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/app/Director.h"
#include "engine/core/AutoreleasePool.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/Texture2D.h"
#include "renderer/ThreadedRenderer.h"
#include "support/TestSupport.h"

namespace kiln::test {

// A quad covering [x0, x1] x [y0, y1] at depth z, texture coordinates 0..1.
V3F_C4B_T2F_Quad quadAt(float x0, float y0, float x1, float y1, Color4B colour = {}, float z = 0);

// A texture of one colour (autoreleased).
Texture2D* solidTexture(Color4B colour, int size = 2);

struct Rgba {
  int r, g, b, a;
};
// Whether the frame's pixel (y from the bottom) is within `tolerance` of `want` per channel.
::testing::AssertionResult pixelNear(const CapturedFrame& frame, int x, int y, Rgba want, int tolerance = 3);

class RenderFixture : public ::testing::Test {
 protected:
  // Frame size and command ring size; set before SetUp runs (in the constructor).
  int width_ = 64;
  int height_ = 64;
  uint32_t streamSize_ = ThreadedRenderer::kStreamSize;

  void SetUp() override;
  void TearDown() override;

  ThreadedRenderer& renderer() { return *renderer_; }
  // Draws one frame: begin (clear), the full-frame viewport and projection,
  // `draw`, present; waits until it is presented and returns it read back.
  CapturedFrame frame(const std::function<void(Renderer&)>& draw, Color4F clear = {0, 0, 0, 1});
  GLProgramState* programState(const char* name) { return GLProgramCache::getInstance()->getGLProgramState(name); }
  GLProgramState* textured() { return programState(GLProgramCache::SHADER_NAME_POSITION_TEXTURE_COLOR); }
  GLProgramState* coloured() { return programState(GLProgramCache::SHADER_NAME_POSITION_COLOR); }
  LogCapture& logs() { return *logs_; }

 private:
  std::unique_ptr<AutoreleasePool> pool_;
  std::unique_ptr<LogCapture> logs_;
  ThreadedRenderer* renderer_ = nullptr;  // the director's
  uint64_t frameNumber_ = 0;
};

}  // namespace kiln::test
