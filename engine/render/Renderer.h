#pragma once
// What the director and the scene graph ask of a renderer. The default one
// draws nothing; the threaded GLES2 renderer of the system replaces it.
#include <cstdint>

#include "engine/core/Geometry.h"

namespace kiln {

class GLView;

class Renderer {
 public:
  virtual ~Renderer() = default;
  // The view is set: a threaded renderer starts its thread and takes the context.
  virtual void initGLView(GLView* view) { (void)view; }
  // Blocks until the previous frame has been presented.
  virtual void waitForPendingPresent() {}
  virtual void beginFrame(const Color4F& clearColor) { (void)clearColor; }
  virtual void presentFrame(uint64_t frameNumber) { (void)frameNumber; }
  // The platform takes the context away (pause) and gives it back (resume).
  virtual void makeNoContext() {}
  virtual void makeContextCurrent() {}
  virtual void quitRenderThread() {}
};

}  // namespace kiln
