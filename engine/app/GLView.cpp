/*
 * Maps the device frame to design coordinates and buffers touches for the frame loop.
 * updateDesignResolution derives design size, scales and viewport from the frame size and policy,
 * then gives the design size to the director for its projection. The touch handlers convert points
 * with that mapping and queue them; the director's pollEvents call sends them to the event
 * dispatcher at the start of a drawn frame.
 */
#include "engine/app/GLView.h"

#include <algorithm>
#include <cmath>

#include "engine/app/Director.h"
#include "engine/app/EventDispatcher.h"

namespace kiln {

GLView::GLView(std::string name, float frameWidth, float frameHeight, float frameZoom)
    : name_(std::move(name)), frameSize_(frameWidth, frameHeight), frameZoom_(frameZoom) {
  designSize_ = frameSize_;
  requestedDesignSize_ = frameSize_;
  viewport_ = Rect(0, 0, frameWidth, frameHeight);
}

void GLView::setFrameSize(float width, float height) {
  frameSize_ = Size(width, height);
  // With policy UNKNOWN, just the frame size changes; design size and viewport keep their values.
  if (policy_ != ResolutionPolicy::UNKNOWN) updateDesignResolution();
}

void GLView::setDesignResolutionSize(float width, float height, ResolutionPolicy policy) {
  if (width <= 0 || height <= 0) return;
  // Kept apart from designSize_, which policies overwrite, so each recalculation starts from the
  // request and not from an earlier result.
  requestedDesignSize_ = Size(width, height);
  policy_ = policy;
  updateDesignResolution();
}

void GLView::updateDesignResolution() {
  const float fw = frameSize_.width, fh = frameSize_.height;
  if (fw <= 0 || fh <= 0) return;
  designSize_ = requestedDesignSize_;
  scaleX_ = fw / designSize_.width;
  scaleY_ = fh / designSize_.height;

  switch (policy_) {
    case ResolutionPolicy::ADAPTIVE: {
      // A 1920x1080 frame gets scale 1.5 and a 1280x720 design. Frames lower than 480 keep the
      // requested height instead: 800x400 with height 640 gives 1280x640.
      contentScale_ = fh >= 1440 ? 2.0f : (fh > 1000 ? 1.5f : 1.0f);
      const float h = fh / contentScale_;
      const float w = fw / contentScale_;
      if (h >= 480) {
        designSize_ = Size(w, h);
      } else {
        const float rh = requestedDesignSize_.height;
        designSize_ = Size(rh * fw / fh, rh);
      }
      Director::getInstance()->setContentScaleFactor(contentScale_);
      break;
    }
    case ResolutionPolicy::NO_BORDER:
      // The larger scale fills the frame and crops: 1280x720 on 2400x1080 uses 1.875, giving a
      // viewport 1350 high that starts at y -135.
      scaleX_ = scaleY_ = std::max(scaleX_, scaleY_);
      break;
    case ResolutionPolicy::SHOW_ALL:
      // The smaller scale leaves bars: the same sizes use 1.5, giving a viewport 1920 wide that
      // starts at x 240.
      scaleX_ = scaleY_ = std::min(scaleX_, scaleY_);
      break;
    case ResolutionPolicy::FIXED_HEIGHT:
      scaleX_ = scaleY_;
      // Rounded up so that no strip at the edge stays uncovered; the same sizes give a design
      // width of 1600.
      designSize_.width = std::ceil(fw / scaleX_);
      break;
    case ResolutionPolicy::FIXED_WIDTH:
      scaleY_ = scaleX_;
      designSize_.height = std::ceil(fh / scaleY_);
      break;
    case ResolutionPolicy::EXACT_FIT:
    case ResolutionPolicy::UNKNOWN:
      break;
  }
  if (policy_ == ResolutionPolicy::ADAPTIVE) {
    // The adaptive branch changed the design size, so the scales computed above no longer fit it.
    scaleX_ = fw / designSize_.width;
    scaleY_ = fh / designSize_.height;
  }
  const float vw = designSize_.width * scaleX_;
  const float vh = designSize_.height * scaleY_;
  viewport_ = Rect((fw - vw) / 2, (fh - vh) / 2, vw, vh);
  Director::getInstance()->setWinSize(designSize_);
}

}  // namespace kiln

namespace kiln {

Vec2 GLView::frameToDesign(float x, float y) const {
  const float sx = scaleX_ != 0 ? scaleX_ : 1.0f, sy = scaleY_ != 0 ? scaleY_ : 1.0f;
  // Frame y runs down and design y runs up, hence the flip. In the SHOW_ALL case above, a touch at
  // (1200, 270) becomes (640, 540).
  return Vec2((x - viewport_.origin.x) / sx, (frameSize_.height - y - viewport_.origin.y) / sy);
}

void GLView::queueTouches(int phase, int num, const intptr_t ids[], const float xs[], const float ys[]) {
  if (num <= 0 || !ids || !xs || !ys) return;
  TouchBatch batch{phase, {}};
  // Converted on arrival, so a resolution change before the next poll does not move queued points.
  for (int i = 0; i < num; ++i) batch.points.emplace_back(static_cast<int>(ids[i]), frameToDesign(xs[i], ys[i]));
  pendingTouches_.push_back(std::move(batch));
}

void GLView::handleTouchesBegin(int num, const intptr_t ids[], const float xs[], const float ys[]) {
  queueTouches(static_cast<int>(EventDispatcher::TouchPhase::Began), num, ids, xs, ys);
}
void GLView::handleTouchesMove(int num, const intptr_t ids[], const float xs[], const float ys[]) {
  queueTouches(static_cast<int>(EventDispatcher::TouchPhase::Moved), num, ids, xs, ys);
}
void GLView::handleTouchesEnd(int num, const intptr_t ids[], const float xs[], const float ys[]) {
  queueTouches(static_cast<int>(EventDispatcher::TouchPhase::Ended), num, ids, xs, ys);
}
void GLView::handleTouchesCancel(int num, const intptr_t ids[], const float xs[], const float ys[]) {
  queueTouches(static_cast<int>(EventDispatcher::TouchPhase::Cancelled), num, ids, xs, ys);
}

void GLView::pollEvents() {
  if (pendingTouches_.empty() || !Director::hasInstance()) return;
  std::vector<TouchBatch> batches;
  // Swapping leaves an empty queue, so touches queued by a listener during dispatch wait for the
  // next poll and do not disturb this loop.
  batches.swap(pendingTouches_);
  EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher();
  for (const TouchBatch& b : batches) {
    std::vector<Touch> touches;
    for (const auto& [id, point] : b.points) {
      Touch t;
      t.id = id;
      t.location = point;
      touches.push_back(t);
    }
    // Batches go out in arrival order, which keeps a beginning ahead of its moves and end; the
    // dispatcher fills in the previous and start locations.
    dispatcher->dispatchTouches(static_cast<EventDispatcher::TouchPhase>(b.phase), touches);
  }
}

}  // namespace kiln
