#pragma once
// The director owns the frame loop, the view, the running scene, the
// scheduler and the renderer. The system hangs its services on it through
// DirectorHooks: created at init, started when the view is set, stopped at
// purge.
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/core/Geometry.h"
#include "engine/core/Mat4.h"

namespace kiln {

class ActionManager;
class EventDispatcher;
class GLView;
class Node;
class Renderer;
class Scene;
class Scheduler;

struct DirectorHooks {
  std::function<void()> onInit;          // the director was created
  std::function<void()> onViewSet;       // a view was set for the first time
  std::function<void()> onPurge;         // the director is being purged
  std::function<void()> recycleCache;    // drop cached resources nothing uses
};

class Director {
 public:
  // Creates the director on first use (running the init hook).
  static Director* getInstance();
  static bool hasInstance();
  // Purges (when not done yet) and deletes the director.
  static void destroyInstance();
  // Installed before the director is created; replaced wholesale.
  static void setHooks(DirectorHooks hooks);

  // View. Setting the first view starts the renderer and the service threads.
  void setOpenGLView(GLView* view);
  GLView* getOpenGLView() const { return view_; }
  Size getWinSize() const { return winSize_; }
  void setWinSize(const Size& size) { winSize_ = size; }
  Size getVisibleSize() const { return winSize_; }
  float getContentScaleFactor() const { return contentScaleFactor_; }
  void setContentScaleFactor(float scale) { contentScaleFactor_ = scale; }

  // Scenes.
  void runWithScene(Scene* scene);
  void replaceScene(Scene* scene);
  Scene* getRunningScene() const { return runningScene_; }
  void setNotificationNode(Node* node);

  // The projection game scenes draw with, centred on the view axis: 2D is
  // orthographic over the visible size, 3D a 60-degree perspective. The eye
  // sits getZEye() above z = 0, where one unit is one pixel in both. Other
  // scenes keep the bottom-left orthographic projection.
  enum class Projection { k2D, k3D };
  void setProjectionKind(Projection kind) { projectionKind_ = kind; }
  Projection getProjectionKind() const { return projectionKind_; }
  Mat4 getProjectionMatrix() const;
  float getZEye() const;
  void setClearColor(const Color4F& color) { clearColor_ = color; }

  // The loop. The platform calls mainLoop() continuously.
  void mainLoop();
  void setAnimationInterval(double interval);
  double getAnimationInterval() const { return animationInterval_; }
  void startAnimation();
  void stopAnimation();
  bool isAnimating() const { return animating_; }
  void pause();
  void resume();
  bool isPaused() const { return paused_; }
  void pausedRender(bool suspended);
  bool isRenderPaused() const { return renderPaused_; }
  // Ends the engine: onEnd now, the purge on the next loop.
  void end();
  bool isPurged() const { return purged_; }
  void setFPSRange(bool enabled, int minFps, int maxFps, float step);
  float getCurrentFrameRate() const { return currentRate_; }
  bool isFPSRangeEnabled() const { return rangeEnabled_; }

  // Times and counters.
  float getDeltaTime() const { return deltaTime_; }
  // Seconds since the director started (single precision, as scripts get it).
  float getLastUpdateTime() const { return lastUpdateTime_; }
  // The current frame's time in seconds since start, double precision.
  double getFrameTime() const { return frameTime_; }
  uint64_t getTotalFrames() const { return totalFrames_; }
  // Frames whose delta was too small to run.
  uint64_t getSkippedFrames() const { return skippedFrames_; }

  Scheduler* getScheduler() const { return scheduler_.get(); }
  // Steps the nodes' actions every frame, after the system services.
  ActionManager* getActionManager() const { return actionManager_.get(); }
  EventDispatcher* getEventDispatcher() const { return eventDispatcher_.get(); }
  Renderer* getRenderer() const { return renderer_.get(); }
  // Replaces the renderer; only before a view is set.
  void setRenderer(std::unique_ptr<Renderer> renderer);

  // Background recycling of the resource caches the director holds.
  void recycleCache();
  void purgeCachedData();

 private:
  Director();
  ~Director();
  void drawScene();
  void setProjection();
  void calculateDeltaTime();
  void stepFrameRate();
  void setNextScene();
  void purgeDirector();

  GLView* view_ = nullptr;  // retained
  bool viewStarted_ = false;
  Size winSize_;
  float contentScaleFactor_ = 1.0f;
  Scene* runningScene_ = nullptr;  // retained
  Scene* nextScene_ = nullptr;     // retained
  Node* notificationNode_ = nullptr;  // retained
  Color4F clearColor_{0, 0, 0, 1};
  Projection projectionKind_ = Projection::k2D;

  double animationInterval_ = 1.0 / 60;
  bool animating_ = true;  // the platform starts drawing as soon as the view exists
  bool paused_ = false;
  bool renderPaused_ = false;
  bool purgeRequested_ = false;
  bool purged_ = false;
  bool nextDeltaTimeZero_ = true;

  bool rangeEnabled_ = false;
  int minFps_ = 0, maxFps_ = 0;
  float step_ = 0.1f;
  float currentRate_ = 60.0f;

  double startTime_ = 0;
  double lastClock_ = 0;
  double frameTime_ = 0;
  float deltaTime_ = 0;
  float lastUpdateTime_ = 0;
  uint64_t totalFrames_ = 0;
  uint64_t skippedFrames_ = 0;

  std::unique_ptr<Scheduler> scheduler_;
  std::unique_ptr<ActionManager> actionManager_;  // after the scheduler: gone before it
  std::unique_ptr<EventDispatcher> eventDispatcher_;
  std::unique_ptr<Renderer> renderer_;
};

}  // namespace kiln
