#pragma once
// A view whose frame is an off-screen EGL pbuffer: GLES 2 on Mesa without a
// window system (the software device when there is one, else the surfaceless
// platform). The display, config, context and pbuffer (the frame size) are
// made when the view is made; the render thread makes the context current on
// itself. Set KILN_HEADLESS_GL=0 in the environment to refuse creation (as if
// EGL were missing).
#include <cstdint>
#include <string>

#include "engine/app/GLView.h"

namespace kiln {

class EglHeadlessView : public GLView {
 public:
  // Null, with a log line saying why, when EGL cannot give a working context.
  static EglHeadlessView* create(const std::string& name, int width, int height);
  ~EglHeadlessView() override;

  bool hasContext() const override { return true; }
  bool makeCurrent() override;
  bool releaseCurrent() override;
  bool swapBuffers() override;

  // GL_RENDERER and GL_VERSION as seen when the view was made.
  const std::string& getRendererName() const { return rendererName_; }
  // "device" (the software device) or "surfaceless".
  const std::string& getPlatformName() const { return platformName_; }

 private:
  EglHeadlessView(const std::string& name, int width, int height);
  bool open(std::string& why);

  void* display_ = nullptr;  // EGLDisplay
  void* config_ = nullptr;   // EGLConfig
  void* context_ = nullptr;  // EGLContext
  void* surface_ = nullptr;  // EGLSurface
  int width_, height_;
  uint64_t swaps_ = 0;  // render thread only
  std::string rendererName_;
  std::string platformName_;
};

}  // namespace kiln
