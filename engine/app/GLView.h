#pragma once
// The view: frame size in pixels, the design resolution and its policy, the
// viewport, and the context operations the render thread uses.
#include <cstdint>
#include <string>
#include <vector>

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

  // Delivers the touches handed in since the last call to the director's
  // event dispatcher, in the order they came.
  virtual void pollEvents();

  // Touches from the platform: `num` fingers with ids and points in frame
  // pixels, origin top-left. They are queued for pollEvents.
  void handleTouchesBegin(int num, const intptr_t ids[], const float xs[], const float ys[]);
  void handleTouchesMove(int num, const intptr_t ids[], const float xs[], const float ys[]);
  void handleTouchesEnd(int num, const intptr_t ids[], const float xs[], const float ys[]);
  void handleTouchesCancel(int num, const intptr_t ids[], const float xs[], const float ys[]);
  // A frame pixel (origin top-left) in design coordinates (origin bottom-left).
  Vec2 frameToDesign(float x, float y) const;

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

 private:
  struct TouchBatch {
    int phase;  // EventDispatcher::TouchPhase
    std::vector<std::pair<int, Vec2>> points;
  };
  void queueTouches(int phase, int num, const intptr_t ids[], const float xs[], const float ys[]);
  std::vector<TouchBatch> pendingTouches_;
};

}  // namespace kiln
