#pragma once
// The view: frame size in pixels, the design resolution and its policy, the
// viewport, and the context operations the render thread uses.
#include <string>

#include "engine/core/Geometry.h"
#include "engine/core/Ref.h"

namespace kiln {

enum class ResolutionPolicy : int {
  EXACT_FIT = 0,
  NO_BORDER = 1,
  SHOW_ALL = 2,
  FIXED_HEIGHT = 3,
  FIXED_WIDTH = 4,
  ADAPTIVE = 5,
  UNKNOWN = 6,
};

class GLView : public Ref {
 public:
  GLView(std::string name, float frameWidth, float frameHeight, float frameZoom = 1.0f);

  const std::string& getViewName() const { return name_; }
  Size getFrameSize() const { return frameSize_; }
  void setFrameSize(float width, float height);
  float getFrameZoomFactor() const { return frameZoom_; }

  // Applies the policy and sets the director's window size (and, for the
  // adaptive policy, its content scale factor).
  void setDesignResolutionSize(float width, float height, ResolutionPolicy policy);
  Size getDesignResolutionSize() const { return designSize_; }
  Size getRequestedDesignSize() const { return requestedDesignSize_; }
  ResolutionPolicy getResolutionPolicy() const { return policy_; }
  float getScaleX() const { return scaleX_; }
  float getScaleY() const { return scaleY_; }
  Rect getViewportRect() const { return viewport_; }
  float getContentScaleFactor() const { return contentScale_; }

  virtual void pollEvents() {}

  // Context operations, called on the render thread. A view without a
  // graphics context reports false.
  virtual bool hasContext() const { return false; }
  virtual bool makeCurrent() { return false; }
  virtual bool releaseCurrent() { return false; }
  virtual bool swapBuffers() { return false; }
  // The drawable's size in pixels now (a window's follows its resizes);
  // false when it is the frame size the view was made with.
  virtual bool getSurfaceSize(int& width, int& height) {
    (void)width;
    (void)height;
    return false;
  }

 protected:
  void updateDesignResolution();

  std::string name_;
  Size frameSize_;
  float frameZoom_;
  Size requestedDesignSize_;
  Size designSize_;
  ResolutionPolicy policy_ = ResolutionPolicy::UNKNOWN;
  float scaleX_ = 1.0f, scaleY_ = 1.0f;
  float contentScale_ = 1.0f;
  Rect viewport_;
};

}  // namespace kiln
