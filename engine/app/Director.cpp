/*
 * Runs the engine's frame: mainLoop either purges or calls drawScene, then clears the autorelease
 * pool. A drawn frame measures its delta, polls input, updates the application and scheduler,
 * switches scenes, sleeps for pacing, then draws and presents. Scene changes and end() are
 * requests stored in members and carried out at fixed points of the loop, so callers may make them
 * from inside an update. The hooks must be installed before the first getInstance(), which runs
 * onInit.
 */
#include "engine/app/Director.h"

#include <cfloat>
#include <cmath>

#include "engine/app/Application.h"
#include "engine/app/EventDispatcher.h"
#include "engine/app/GLView.h"
#include "engine/app/Scheduler.h"
#include "engine/core/AutoreleasePool.h"
#include "engine/core/Clock.h"
#include "engine/core/FrameTrace.h"
#include "engine/core/Log.h"
#include "engine/core/Mat4.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/Renderer.h"
#include "engine/scene/ActionManager.h"
#include "engine/scene/Scene.h"

namespace kiln {
namespace {
Director* g_director = nullptr;
DirectorHooks& hooks() {
  static DirectorHooks h;
  return h;
}
}  // namespace

Director* Director::getInstance() {
  if (!g_director) {
    // The pointer is set before onInit runs, so a hook that calls getInstance() gets this director
    // instead of recursing into another creation.
    g_director = new Director;
    if (hooks().onInit) hooks().onInit();
  }
  return g_director;
}

bool Director::hasInstance() { return g_director != nullptr; }

void Director::destroyInstance() {
  if (!g_director) return;
  // The destructor releases just the view; the scenes and the notification node are let go by the
  // purge, so it has to come first.
  if (!g_director->purged_) g_director->purgeDirector();
  Director* d = g_director;
  delete d;
  g_director = nullptr;
}

void Director::setHooks(DirectorHooks h) { hooks() = std::move(h); }

Director::Director()
    : scheduler_(std::make_unique<Scheduler>()),
      actionManager_(std::make_unique<ActionManager>()),
      eventDispatcher_(std::make_unique<EventDispatcher>()),
      renderer_(std::make_unique<Renderer>()) {
  // Just after the system priority: a resource the registries hand out this
  // frame is shown by the actions in the same frame.
  ActionManager* actions = actionManager_.get();
  scheduler_->scheduleUpdate(actions, Scheduler::PRIORITY_SYSTEM + 1, false,
                             [actions](float dt) {
                               FrameTrace::Scope trace("actions");
                               actions->update(dt);
                             });
  startTime_ = GetTimeSinceStartup();
  lastClock_ = startTime_;
  currentRate_ = static_cast<float>(1.0 / animationInterval_);
}

Director::~Director() {
  if (view_) view_->release();
}

void Director::setRenderer(std::unique_ptr<Renderer> renderer) {
  // initGLView runs once, for the first view, so a renderer swapped in later would never receive
  // it.
  if (viewStarted_) {
    log("Director::setRenderer: a view is already set; the renderer stays");
    return;
  }
  renderer_ = renderer ? std::move(renderer) : std::make_unique<Renderer>();
}

void Director::setOpenGLView(GLView* view) {
  if (view == view_) return;
  if (view) view->retain();
  if (view_) view_->release();
  view_ = view;
  // Passing null detaches the view but keeps winSize_ and viewStarted_; a later view is adopted
  // without starting the renderer or the services again.
  if (!view_) return;
  winSize_ = view_->getDesignResolutionSize();
  if (!viewStarted_) {
    viewStarted_ = true;
    renderer_->initGLView(view_);
    if (hooks().onViewSet) hooks().onViewSet();
  }
}

void Director::runWithScene(Scene* scene) {
  // Ignored while a scene is running; use replaceScene for that. The scene is only queued here and
  // enters during the next drawn frame.
  if (!scene || runningScene_) return;
  replaceScene(scene);
  startAnimation();
}

void Director::replaceScene(Scene* scene) {
  if (!scene) return;
  // Retain before release: queueing the scene that is already queued must not drop its last
  // reference. A second call in the same frame wins, and the earlier scene never enters.
  scene->retain();
  if (nextScene_) nextScene_->release();
  nextScene_ = scene;
}

void Director::setNotificationNode(Node* node) {
  if (node) node->retain();
  if (notificationNode_) notificationNode_->release();
  notificationNode_ = node;
}

// Needs a non-null nextScene_. The reference taken in replaceScene moves over to runningScene_, so
// there is no retain here. The old scene exits and is released before the new one enters.
void Director::setNextScene() {
  if (runningScene_) {
    runningScene_->onExit();
    runningScene_->release();
  }
  runningScene_ = nextScene_;
  nextScene_ = nullptr;
  runningScene_->onEnter();
}

void Director::setAnimationInterval(double interval) {
  animationInterval_ = interval;
  // Zero or less turns pacing off in the Application and leaves the last rate in place, which also
  // avoids dividing by zero.
  if (interval > 0) currentRate_ = static_cast<float>(1.0 / interval);
  if (Application* app = Application::getInstance()) app->setAnimationInterval(interval);
}

void Director::startAnimation() {
  animating_ = true;
  // Time spent stopped must not reach the updates: the next delta is 0, and drawScene skips that
  // frame.
  nextDeltaTimeZero_ = true;
  if (Application* app = Application::getInstance()) app->setAnimationInterval(animationInterval_);
}

void Director::stopAnimation() { animating_ = false; }

void Director::pause() {
  // The early return keeps context calls paired: one makeNoContext for each makeContextCurrent,
  // however often pause() is repeated.
  if (paused_) return;
  paused_ = true;
  renderer_->makeNoContext();
}

void Director::resume() {
  if (!paused_) return;
  paused_ = false;
  nextDeltaTimeZero_ = true;
  renderer_->makeContextCurrent();
}

void Director::pausedRender(bool suspended) {
  renderPaused_ = suspended;
  // The delta is not zeroed here as in resume(); a gap of more than 0.2 s is cut down in
  // calculateDeltaTime instead.
  if (!suspended) eventDispatcher_->setTimeStamp(GetTimeSinceStartup());
}

void Director::end() {
  if (purgeRequested_ || purged_) return;
  // The purge waits for the next mainLoop, because the caller may be a script running inside
  // drawScene that still needs the scene and scheduler. Repeated calls do not run onEnd again.
  purgeRequested_ = true;
  if (Application* app = Application::getInstance()) app->onEnd();
}

void Director::setFPSRange(bool enabled, int minFps, int maxFps, float step) {
  // A range the stepping cannot honour would drive the rate to zero or below
  // and the pacing interval to infinity.
  if (enabled && (minFps < 1 || maxFps < minFps || !(step > 0) || !std::isfinite(step))) {
    log("Director::setFPSRange: invalid range %d..%d step %g ignored", minFps, maxFps,
        static_cast<double>(step));
    return;
  }
  rangeEnabled_ = enabled;
  minFps_ = minFps;
  maxFps_ = maxFps;
  step_ = step;
}

void Director::mainLoop() {
  if (purged_) return;
  if (purgeRequested_) {
    purgeDirector();
    return;
  }
  if (animating_) drawScene();
  // The pool is cleared even while drawing is stopped or paused, so autoreleased objects do not
  // pile up.
  if (AutoreleasePool* pool = AutoreleasePool::current()) pool->clear();
}

void Director::calculateDeltaTime() {
  const double now = GetTimeSinceStartup();
  double delta;
  if (nextDeltaTimeZero_) {
    delta = 0;
    nextDeltaTimeZero_ = false;
  } else {
    delta = now - lastClock_;
  }
  // Catches a clock that stood still or ran backwards, and NaN.
  if (!(delta > 0)) delta = 0;
  // After a long stall the updates see one normal step: a gap of 3 s becomes about 1/60 s, while
  // 0.15 s passes unchanged. frameTime_ below still advances by the real time.
  if (delta > 0.2) delta = 0.016666668;
  deltaTime_ = static_cast<float>(delta);
  lastClock_ = now;
  frameTime_ = now - startTime_;
  // Whole seconds plus microseconds, in single precision as the scripts see it.
  const double whole = std::floor(frameTime_);
  // A frame time of 12.3456789 gives whole 12 and micros 345678, so scripts read about 12.345678.
  const double micros = std::floor((frameTime_ - whole) * 1000000.0);
  lastUpdateTime_ = static_cast<float>(whole) + static_cast<float>(micros) / 1000000.0f;
}

void Director::drawScene() {
  if (paused_ || renderPaused_) return;
  calculateDeltaTime();
  // Covers the zeroed first delta after a start or resume. lastClock_ has already moved on, so a
  // tiny delta is dropped and not added to the next one.
  if (deltaTime_ < FLT_EPSILON) {
    ++skippedFrames_;
    return;
  }
  FrameTrace::Phases phases("frame");
  phases.next("events");
  // Input comes before the updates so that they can react to it in the same frame.
  if (view_) view_->pollEvents();

  phases.next("script Update");
  if (Application* app = Application::getInstance()) app->logicUpdate(deltaTime_);
  phases.next("scheduler");
  scheduler_->update(deltaTime_);
  phases.next("after update");
  eventDispatcher_->dispatchAfterUpdate();
  if (purgeRequested_ || purged_) return;  // a script ended the engine

  // Switching after the updates means a replaceScene made by one of them shows in this frame, and
  // no scene is torn down while its own update is on the stack.
  if (nextScene_) setNextScene();

  phases.next("pacing");
  if (Application* app = Application::getInstance()) app->waitNextInterval();

  if (runningScene_) stepFrameRate();
  phases.next("present wait");
  renderer_->waitForPendingPresent();
  phases.next("visit/draw");
  renderer_->beginFrame(clearColor_);
  setProjection();
  const Mat4 identity;
  if (Scene* scene = runningScene_) {
    scene->retain();  // a pick handler in afterDraw may replace it
    scene->visit(*renderer_, identity);
    scene->afterDraw();
    scene->release();
  }
  // Drawn after the scene.
  if (notificationNode_) notificationNode_->visit(*renderer_, identity);
  ++totalFrames_;
  renderer_->presentFrame(totalFrames_);
}

void Director::setProjection() {
  // The 2D projection: design units, origin at the bottom left, drawn into
  // the view's viewport.
  if (!(winSize_.width > 0) || !(winSize_.height > 0)) return;
  // Without a view, one design unit maps to one viewport unit.
  const Rect viewport = view_ ? view_->getViewportRect() : Rect(0, 0, winSize_.width, winSize_.height);
  renderer_->setViewport(viewport.origin.x, viewport.origin.y, viewport.size.width, viewport.size.height);
  renderer_->setProjectionMatrix(Mat4::orthographic(0, winSize_.width, 0, winSize_.height, -1024, 1024));
  renderer_->setViewMatrix(Mat4());
}

float Director::getZEye() const {
  // Half the height over tan 30°: a 60-degree view at this distance spans exactly the visible
  // height at z = 0. For a height of 720 that is 360 / 0.577, about 623.5.
  return (getVisibleSize().height * 0.5f) / std::tan(30.0f * 3.14159265358979f / 180.0f);
}

Mat4 Director::getProjectionMatrix() const {
  const Size size = getVisibleSize();
  // Avoids a division by zero in the aspect ratio; callers get the default matrix until a size is
  // known.
  if (!(size.width > 0) || !(size.height > 0)) return Mat4();
  const float zEye = getZEye();
  if (projectionKind_ == Projection::k3D) return Mat4::perspective(60.0f, size.width / size.height, 1.0f, zEye + 2048.0f);
  // Depth: z = 0 lies zEye in front of the eye; keep 1024 units either side.
  return Mat4::orthographic(-size.width * 0.5f, size.width * 0.5f, -size.height * 0.5f, size.height * 0.5f,
                            zEye - 1024.0f, zEye + 1024.0f);
}

void Director::stepFrameRate() {
  // With the range on, the rate climbs by step_ while the camera is dirty and the rate is below
  // both maxFps_ and the ceiling; otherwise it steps down towards minFps_. From 60 with a step of
  // 0.1, one idle frame gives 59.9.
  if (!rangeEnabled_) return;
  float r = currentRate_;
  const float ceiling =
      animationInterval_ > 0 ? static_cast<float>(1.0 / animationInterval_) : static_cast<float>(maxFps_);
  if (runningScene_->isCameraDirty() && r < static_cast<float>(maxFps_) && ceiling > r) {
    r += step_;
  } else if (r > static_cast<float>(minFps_)) {
    r -= step_;
  }
  // Float steps drift; the rate stays inside the range.
  r = std::fmin(std::fmax(r, static_cast<float>(minFps_)), static_cast<float>(maxFps_));
  if (r != currentRate_) {
    currentRate_ = r;
    // Goes to the Application directly, because this class's setAnimationInterval would overwrite
    // animationInterval_, from which the ceiling is derived. r is at least minFps_, hence at least
    // 1, so the division holds.
    if (Application* app = Application::getInstance()) app->setAnimationInterval(1.0 / r);
  }
}

void Director::recycleCache() {
  if (hooks().recycleCache) hooks().recycleCache();
}

void Director::purgeCachedData() { recycleCache(); }

void Director::purgeDirector() {
  purgeRequested_ = false;
  // Set before any callback runs, so an end() or mainLoop() made from onExit or a hook returns at
  // once.
  purged_ = true;
  if (runningScene_) {
    // The scene leaves first, while the services that onPurge stops and the scheduler are still
    // available to its onExit.
    runningScene_->onExit();
    runningScene_->release();
    runningScene_ = nullptr;
  }
  if (nextScene_) {
    nextScene_->release();
    nextScene_ = nullptr;
  }
  setNotificationNode(nullptr);
  stopAnimation();
  // Actions let their resources and script handlers go while the registries
  // and the script engine are still there.
  actionManager_->removeAllActions();
  if (hooks().onPurge) hooks().onPurge();
  scheduler_->unscheduleAll();
  // The programs go while the render thread can still delete them.
  GLProgramCache::destroyInstance();
  renderer_->quitRenderThread();
}

}  // namespace kiln
