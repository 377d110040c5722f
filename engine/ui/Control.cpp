/*
 * Turns touches into control states and events, and passes the events to C++ targets and Lua
 * handlers. A touch listener exists only while the control is running and touch is enabled;
 * updateListener replaces it whenever one of its settings changes. onTouchBegan claims one touch
 * by its id, and the later callbacks ignore other ids, update the highlight and call
 * sendActionsForControlEvents. Hit tests use the transform that visit recorded when the control
 * was last drawn.
 */
#include "engine/ui/Control.h"

#include "engine/app/Director.h"
#include "engine/app/EventDispatcher.h"
#include "engine/render/Renderer.h"

#include <cmath>
#include "engine/script/LuaBinding.h"
#include "engine/script/LuaEngine.h"

namespace kiln {
namespace {

Control::StyleHook& styleHook() {
  // Built on first use, so it can be set during static initialisation; all controls share it.
  static Control::StyleHook hook;
  return hook;
}

}  // namespace

Control* Control::create() {
  auto* c = new Control;
  c->autorelease();
  return c;
}

Control::Control() {
  setGUIType(kGUIType);
  anchor_ = Vec2(0.5f, 0.5f);
}

Control::~Control() {
  // The listener's callbacks hold this control's raw pointer, so the listener must go with it. The
  // instance checks cover a shutdown in which the director or the engine went first.
  if (listenerId_ && Director::hasInstance()) Director::getInstance()->getEventDispatcher()->removeListener(listenerId_);
  if (LuaEngine::hasInstance()) {
    for (const TargetEntry& t : targets_)
      if (t.handler) LuaEngine::getInstance()->getLuaStack()->removeScriptHandler(t.handler);
  }
}

void Control::setEnabled(bool enabled) {
  enabled_ = enabled;
  needsLayout();
}
void Control::setSelected(bool selected) {
  selected_ = selected;
  needsLayout();
}
void Control::setHighlighted(bool highlighted) {
  highlighted_ = highlighted;
  needsLayout();
}

// The order is the precedence: a disabled control reports disabled even while highlighted or
// selected, and highlighted wins over selected.
int Control::getState() const {
  if (!enabled_) return kStateDisabled;
  if (highlighted_) return kStateHighlighted;
  if (selected_) return kStateSelected;
  return kStateNormal;
}

// The walk starts at the control itself, so its own visibility counts too.
bool Control::hasVisibleParents() const {
  for (const Node* n = this; n; n = n->getParent())
    if (!n->isVisible()) return false;
  return true;
}

void Control::setTouchEnabled(bool enabled) {
  touchEnabled_ = enabled;
  updateListener();
}
void Control::setTouchMode(int mode) {
  touchMode_ = mode == kTouchesAllAtOnce ? kTouchesAllAtOnce : kTouchesOneByOne;
  updateListener();
}
void Control::setSwallowsTouches(bool swallow) {
  swallow_ = swallow;
  updateListener();
}

void Control::visit(Renderer& renderer, const Mat4& parentTransform) {
  if (visible_) {
    // Takes the projection and view in force at this visit, so touches are matched to where the
    // control appears on screen even if those differ from the window's own projection. A hidden
    // control keeps its last recorded matrix.
    drawnClipFromNode_ = renderer.getProjectionMatrix() * renderer.getViewMatrix() * parentTransform *
                         getNodeToParentTransform();
    drawn_ = true;
  }
  Node::visit(renderer, parentTransform);
}

Vec2 Control::touchToNodeSpace(const Touch& touch) const {
  if (!drawn_ || !Director::hasInstance()) return convertToNodeSpace(touch.location);
  // The touch in clip space as the frame's base projection (design units,
  // origin bottom-left) places it, then the drawn transform undone in z = 0.
  const Size win = Director::getInstance()->getWinSize();
  if (!(win.width > 0) || !(win.height > 0)) return convertToNodeSpace(touch.location);
  const Vec3 clip = Mat4::orthographic(0, win.width, 0, win.height, -1024, 1024)
                        .transformPoint(Vec3(touch.location.x, touch.location.y, 0));
  const float* m = drawnClipFromNode_.m;
  // For z = 0, clip x is m[0]*x + m[4]*y + m[12] and clip y is m[1]*x + m[5]*y + m[13]; Cramer's
  // rule solves the pair for x and y. With m[0] = 0.5, m[5] = 0.25, both offsets -1 and the rest
  // 0, the clip origin gives det 0.125 and the point (2, 4).
  const float det = m[0] * m[5] - m[4] * m[1];
  // A control drawn with a scale of 0 has no inverse.
  if (std::fabs(det) < 1e-12f) return convertToNodeSpace(touch.location);
  const float dx = clip.x - m[12], dy = clip.y - m[13];
  return Vec2((dx * m[5] - m[4] * dy) / det, (m[0] * dy - dx * m[1]) / det);
}

bool Control::isTouchInside(const Touch& touch) const {
  const Vec2 p = touchToNodeSpace(touch);
  return Rect(0, 0, contentSize_.width, contentSize_.height).containsPoint(p);
}

// Reaches direct children that are sprites; other nodes and deeper levels are left alone.
void Control::applyColorToChildren() {
  for (Node* child : children_) {
    if (auto* sprite = dynamic_cast<Sprite*>(child)) {
      sprite->setColor(color_);
      sprite->setOpacity(opacity_);
    }
  }
}
void Control::setColor(const Color3B& color) {
  color_ = color;
  applyColorToChildren();
}
void Control::setOpacity(uint8_t opacity) {
  opacity_ = opacity;
  applyColorToChildren();
}
void Control::setOpacityModifyRGB(bool modify) {
  opacityModifyRGB_ = modify;
  for (Node* child : children_)
    if (auto* sprite = dynamic_cast<Sprite*>(child)) sprite->setOpacityModifyRGB(modify);
}

int Control::addTargetWithActionForControlEvents(Target target, int events) {
  // Ids only count up and are shared with script handlers, so a removed target's id is not given
  // out again.
  const int id = nextTargetId_++;
  targets_.push_back({id, events, std::move(target), 0});
  return id;
}

void Control::removeTarget(int id) {
  for (auto it = targets_.begin(); it != targets_.end(); ++it) {
    if (it->id != id) continue;
    // The script handler is released here because the entry holds its number; erasing the entry
    // alone would leave it registered.
    if (it->handler && LuaEngine::hasInstance()) LuaEngine::getInstance()->getLuaStack()->removeScriptHandler(it->handler);
    targets_.erase(it);
    return;
  }
}

void Control::registerControlEventHandler(int handler, int events) {
  // 0 marks an entry without a script handler. Any other number belongs to the control from here
  // on, and removeTarget or the destructor releases it.
  if (!handler) return;
  const int id = nextTargetId_++;
  targets_.push_back({id, events, {}, handler});
}

void Control::sendActionsForControlEvents(int events) {
  retain();  // a target may take this control out of its tree
  // One call per set bit, lowest first, so a mask of two events reaches a target registered for
  // both twice, each time with a single bit.
  for (int bit = 0; bit < 9; ++bit) {
    const int event = 1 << bit;
    if (!(events & event)) continue;
    // Callbacks may add or remove targets, which would invalidate iterators into targets_, so the
    // loop runs over a copy. A target added meanwhile can be called from the next bit on.
    const std::vector<TargetEntry> targets = targets_;
    for (const TargetEntry& t : targets) {
      if (!(t.events & event)) continue;
      // A target that an earlier callback removed is still in the copy, but its script handler has
      // been released, so it is looked up by id and skipped.
      bool stillThere = false;
      for (const TargetEntry& now : targets_) stillThere |= now.id == t.id;
      if (!stillThere) continue;
      if (t.fn) {
        t.fn(this, event);
      } else if (t.handler && LuaEngine::hasInstance()) {
        LuaStack* stack = LuaEngine::getInstance()->getLuaStack();
        script::push(stack->getLuaState(), this);
        stack->pushInt(event);
        // The 2 counts the arguments pushed above: the control and the event bit.
        stack->executeFunctionByHandler(t.handler, 2);
      }
    }
  }
  // May free the control, so no member is touched after it. The touch callbacks likewise change
  // their state before they send.
  release();
}

void Control::setStyle(const char* name) {
  style_ = name ? name : "";
  // A null or empty name clears the style without calling the hook.
  if (!style_.empty() && styleHook()) styleHook()(this, style_.c_str(), getGUIType());
}

void Control::setStyleHook(StyleHook hook) { styleHook() = std::move(hook); }

bool Control::onTouchBegan(Touch& touch) {
  // -1 means no touch is followed. A second finger is refused until the first one ends or is
  // cancelled.
  if (trackedTouch_ != -1 || !touchEnabled_ || !enabled_ || !hasVisibleParents() || !isTouchInside(touch))
    return false;
  trackedTouch_ = touch.id;
  inside_ = true;
  setHighlighted(true);
  sendActionsForControlEvents(kEventTouchDown);
  return true;
}

void Control::onTouchMoved(Touch& touch) {
  if (touch.id != trackedTouch_) return;
  if (!enabled_ || !hasVisibleParents()) {
    // Disabled or hidden in mid-drag: the touch ends as cancelled, and its later moves and its end
    // no longer match trackedTouch_.
    onTouchCancelled(touch);
    return;
  }
  const bool inside = isTouchInside(touch);
  if (inside != highlighted_) setHighlighted(inside);
  int events = inside ? kEventTouchDragInside : kEventTouchDragOutside;
  // Crossing the edge adds a second bit: leaving sends drag outside and drag exit together, while
  // further moves outside send drag outside alone.
  if (inside != inside_) events |= inside ? kEventTouchDragEnter : kEventTouchDragExit;
  inside_ = inside;
  sendActionsForControlEvents(events);
}

void Control::onTouchEnded(Touch& touch) {
  if (touch.id != trackedTouch_) return;
  trackedTouch_ = -1;
  setHighlighted(false);
  // Tested again where the finger lifts, since that point may differ from the last move.
  sendActionsForControlEvents(isTouchInside(touch) ? kEventTouchUpInside : kEventTouchUpOutside);
}

void Control::onTouchCancelled(Touch& touch) {
  if (touch.id != trackedTouch_) return;
  trackedTouch_ = -1;
  setHighlighted(false);
  sendActionsForControlEvents(kEventTouchCancel);
}

void Control::updateListener() {
  if (!Director::hasInstance()) return;
  EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher();
  if (listenerId_) {
    dispatcher->removeListener(listenerId_);
    listenerId_ = 0;
  }
  // The new listener may not hear the end of the touch in progress; a stale id here would make
  // onTouchBegan refuse new touches.
  trackedTouch_ = -1;
  if (!running_ || !touchEnabled_) return;
  if (touchMode_ == kTouchesOneByOne) {
    TouchOneByOneListener l;
    l.swallow = swallow_;
    l.onBegan = [this](Touch& t) { return onTouchBegan(t); };
    l.onMoved = [this](Touch& t) { onTouchMoved(t); };
    l.onEnded = [this](Touch& t) { onTouchEnded(t); };
    l.onCancelled = [this](Touch& t) { onTouchCancelled(t); };
    listenerId_ = dispatcher->addTouchListener(this, std::move(l));
  } else {
    // All at once: the control follows the first of the touches it is given.
    TouchAllAtOnceListener l;
    l.onBegan = [this](std::vector<Touch>& ts) {
      // Stops at the first touch accepted; the callbacks below pass on all touches and rely on the
      // id check to pick that one out.
      for (Touch& t : ts)
        if (onTouchBegan(t)) break;
    };
    l.onMoved = [this](std::vector<Touch>& ts) {
      for (Touch& t : ts) onTouchMoved(t);
    };
    l.onEnded = [this](std::vector<Touch>& ts) {
      for (Touch& t : ts) onTouchEnded(t);
    };
    l.onCancelled = [this](std::vector<Touch>& ts) {
      for (Touch& t : ts) onTouchCancelled(t);
    };
    listenerId_ = dispatcher->addTouchListener(this, std::move(l));
  }
}

void Control::onEnter() {
  // The base call comes first because updateListener reads running_; onExit keeps the same order.
  Node::onEnter();
  updateListener();
}

void Control::onExit() {
  Node::onExit();
  updateListener();  // not running: the listener goes
}

}  // namespace kiln
