/*
 * Keeps a tree of reference-counted nodes, passes entering and leaving down it, and composes
 * transforms on the way to drawing. addChild takes a reference and enters the child at once if the
 * parent is running; onEnter and onExit then resume and pause its actions. visit culls, sorts the
 * children if their order is stale, composes the matrix and recurses. Actions, updates and key
 * events live in the director's services, so the destructor has to withdraw the update and the key
 * listener, which point back at the node.
 */
#include "engine/scene/Node.h"

#include <algorithm>

#include "engine/app/Director.h"
#include "engine/app/EventDispatcher.h"
#include "engine/app/Scheduler.h"
#include "engine/render/Renderer.h"
#include "engine/scene/ActionManager.h"
#include "engine/script/LuaEngine.h"
#include "engine/script/LuaStack.h"

namespace kiln {
namespace {
// Shared by all nodes and raised by each addChild, so among siblings a larger number means added
// later.
unsigned g_orderOfArrival = 0;

// Null once the director is gone, which turns the action calls below into no-ops during shutdown.
ActionManager* actionManager() {
  return Director::hasInstance() ? Director::getInstance()->getActionManager() : nullptr;
}
}  // namespace

Node* Node::create() {
  Node* node = new Node;
  if (!node->init()) {
    // init failed: this drops the creator's reference, so the caller gets null and nothing leaks.
    node->release();
    return nullptr;
  }
  node->autorelease();
  return node;
}

Node::Node() = default;

// The scheduler's callback holds a bare pointer to this node, so it must go first. Children may
// outlive the node through other references; their parent_ is borrowed and is cleared before the
// release.
Node::~Node() {
  if (updateScheduled_ && Director::hasInstance()) Director::getInstance()->getScheduler()->unscheduleUpdate(this);
  setKeypadEnabled(false);
  unregisterScriptKeypadHandler();
  for (Node* child : children_) {
    child->parent_ = nullptr;
    child->release();
  }
}

void Node::setKeypadEnabled(bool enabled) {
  if (enabled == isKeypadEnabled() || !Director::hasInstance()) return;
  EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher();
  if (!dispatcher) return;  // the director is going
  if (!enabled) {
    dispatcher->removeListener(keypadListener_);
    keypadListener_ = 0;
    return;
  }
  // The lambda captures a bare this, which stays valid because the destructor turns key events
  // off.
  keypadListener_ = dispatcher->addKeypadListener([this](int keyCode) {
    if (keyCode != EventDispatcher::KEY_BACK || !keypadHandler_ || !LuaEngine::hasInstance()) return;
    retain();  // the handler may remove the node
    LuaStack* stack = LuaEngine::getInstance()->getLuaStack();
    stack->pushString("backClicked");
    stack->executeFunctionByHandler(keypadHandler_, 1);
    release();
  });
}

// Lets go of the handler held before, so a node owns at most one.
void Node::registerScriptKeypadHandler(int handler) {
  unregisterScriptKeypadHandler();
  keypadHandler_ = handler;
}

void Node::unregisterScriptKeypadHandler() {
  if (!keypadHandler_) return;
  if (LuaEngine::hasInstance()) LuaEngine::getInstance()->getLuaStack()->removeScriptHandler(keypadHandler_);
  keypadHandler_ = 0;
}

// Ignores null and a child that still has a parent; moving a node means removing it first. A tag
// of -1 leaves the child's own tag as it was. onEnter comes last, when the child is fully linked.
void Node::addChild(Node* child, int localZOrder, int tag) {
  if (!child || child->parent_) return;
  child->retain();
  child->parent_ = this;
  child->localZ_ = localZOrder;
  child->orderOfArrival_ = ++g_orderOfArrival;
  if (tag != -1) child->tag_ = tag;
  children_.push_back(child);
  childrenDirty_ = true;
  if (running_) child->onEnter();
}

void Node::removeChild(Node* child, bool cleanup) {
  auto it = std::find(children_.begin(), children_.end(), child);
  if (it == children_.end()) return;
  if (running_) child->onExit();
  if (cleanup) child->cleanup();
  it = std::find(children_.begin(), children_.end(), child);  // onExit may have changed the list
  // The child's callbacks may already have removed it; stopping here avoids a second release.
  if (it == children_.end()) return;
  children_.erase(it);
  child->parent_ = nullptr;
  child->release();
}

void Node::removeFromParentAndCleanup(bool cleanup) {
  if (parent_) parent_->removeChild(this, cleanup);
}

void Node::removeAllChildren() {
  std::vector<Node*> old;
  // The callbacks below see an empty list, so a removeChild from inside them finds nothing and
  // cannot release a child twice.
  old.swap(children_);
  for (Node* child : old) {
    if (running_) child->onExit();
    child->cleanup();
    child->parent_ = nullptr;
    child->release();
  }
}

// Stops actions only: a scheduled update and the keypad listener stay in place. The loop walks a
// copy, as an overridden cleanup may change children_.
void Node::cleanup() {
  stopAllActions();
  std::vector<Node*> children = children_;
  for (Node* child : children) child->cleanup();
}

Action* Node::runAction(Action* action) {
  // A node outside the running scene adds its action paused; onEnter resumes it.
  if (ActionManager* manager = actionManager()) manager->addAction(action, this, !running_);
  return action;
}

void Node::stopAllActions() {
  if (ActionManager* manager = actionManager()) manager->removeAllActionsFromTarget(this);
}

void Node::stopAction(Action* action) {
  if (ActionManager* manager = actionManager()) manager->removeAction(action);
}

void Node::stopActionByTag(int tag) {
  if (ActionManager* manager = actionManager()) manager->removeActionByTag(tag, this);
}

Action* Node::getActionByTag(int tag) const {
  ActionManager* manager = actionManager();
  return manager ? manager->getActionByTag(tag, this) : nullptr;
}

size_t Node::getNumberOfRunningActions() const {
  ActionManager* manager = actionManager();
  return manager ? manager->getNumberOfRunningActionsInTarget(this) : 0;
}

Node* Node::getChildByTag(int tag) const {
  for (Node* child : children_)
    if (child->tag_ == tag) return child;
  return nullptr;
}

void Node::setLocalZOrder(int z) {
  localZ_ = z;
  // Only marks the order stale; the sort waits for the parent's next visit.
  if (parent_) parent_->childrenDirty_ = true;
}

void Node::sortAllChildren() {
  if (!childrenDirty_) return;
  // By z, then by arrival: (z 0, arrival 5), (z 0, arrival 3), (z -1, arrival 9) becomes arrivals
  // 9, 3, 5. visit relies on the negative z values coming first.
  std::stable_sort(children_.begin(), children_.end(), [](const Node* a, const Node* b) {
    return a->localZ_ < b->localZ_ ||
           (a->localZ_ == b->localZ_ && a->orderOfArrival_ < b->orderOfArrival_);
  });
  childrenDirty_ = false;
}

void Node::scheduleUpdate() { scheduleUpdateWithPriority(0); }

void Node::scheduleUpdateWithPriority(int priority) {
  Director::getInstance()->getScheduler()->scheduleUpdate(this, priority, false,
                                                          [this](float dt) { update(dt); });
  updateScheduled_ = true;
}

void Node::unscheduleUpdate() {
  if (!updateScheduled_) return;
  Director::getInstance()->getScheduler()->unscheduleUpdate(this);
  updateScheduled_ = false;
}

void Node::onEnter() {
  // Set before the children enter: a child added during the loop is entered by addChild, and the
  // copied list keeps it from being entered twice.
  running_ = true;
  if (ActionManager* manager = actionManager()) manager->resumeTarget(this);
  std::vector<Node*> children = children_;
  for (Node* child : children) child->onEnter();
}

// Mirrors onEnter: children leave first, while this node still counts as running.
void Node::onExit() {
  std::vector<Node*> children = children_;
  for (Node* child : children) child->onExit();
  running_ = false;
  if (ActionManager* manager = actionManager()) manager->pauseTarget(this);
}

// The rightmost factor acts on a point first: shift the anchor to the origin, scale, skew, rotate,
// then move to the position. With size 100 x 40, anchor (0.5, 0.5), position (200, 100) and scale
// 2, the corner (0, 0) goes to (-50, -20), (-100, -40) and lands at (100, 60). When the anchor is
// ignored for the position, (50, 20) is added, giving (150, 80).
Mat4 Node::getNodeToParentTransform() const {
  if (hasFixedTransform_) return fixedTransform_;
  const float ax = anchor_.x * contentSize_.width, ay = anchor_.y * contentSize_.height;
  Mat4 t = ignoreAnchorPointForPosition_ ? Mat4::translation(position_.x + ax, position_.y + ay, positionZ_)
                                         : Mat4::translation(position_.x, position_.y, positionZ_);
  // Negated because rotation_ counts clockwise: 90 degrees becomes about -1.571 radians.
  if (rotation_ != 0) t = t * Mat4::rotationZ(-rotation_ * 3.14159265358979f / 180.0f);
  if (!(rotationQuat_ == Quaternion())) t = t * Mat4::rotation(rotationQuat_);
  if (rotationX_ != 0) t = t * Mat4::rotation(Vec3(1, 0, 0), rotationX_ * 3.14159265358979f / 180.0f);
  if (rotationY_ != 0) t = t * Mat4::rotation(Vec3(0, 1, 0), rotationY_ * 3.14159265358979f / 180.0f);
  if (skewX_ != 0 || skewY_ != 0) {
    Mat4 skew;
    skew.m[4] = std::tan(skewX_ * 3.14159265358979f / 180.0f);  // x += tan(skewX) * y
    skew.m[1] = std::tan(skewY_ * 3.14159265358979f / 180.0f);  // y += tan(skewY) * x
    t = t * skew;
  }
  if (scaleX_ != 1 || scaleY_ != 1 || scaleZ_ != 1) t = t * Mat4::scale(scaleX_, scaleY_, scaleZ_);
  if (ax != 0 || ay != 0) t = t * Mat4::translation(-ax, -ay, 0);
  return t;
}

Mat4 Node::getNodeToWorldTransform() const {
  Mat4 t = getNodeToParentTransform();
  // Each ancestor multiplies from the left, so the node's own transform acts first and the root's
  // last.
  for (const Node* p = parent_; p; p = p->parent_) t = p->getNodeToParentTransform() * t;
  return t;
}

Vec2 Node::convertToNodeSpace(const Vec2& worldPoint) const {
  // The point is taken at world z 0 and the resulting depth is dropped.
  const Vec3 local = getNodeToWorldTransform().inverse().transformPoint(Vec3(worldPoint.x, worldPoint.y, 0));
  return Vec2(local.x, local.y);
}

// All four corners are needed once the node is turned: a 100 x 40 node rotated by 90 degrees gives
// a 40 x 100 box.
Rect Node::getBoundingBox() const {
  const Mat4 t = getNodeToParentTransform();
  const float w = contentSize_.width, h = contentSize_.height;
  const Vec3 corners[4] = {t.transformPoint(Vec3(0, 0, 0)), t.transformPoint(Vec3(w, 0, 0)),
                           t.transformPoint(Vec3(0, h, 0)), t.transformPoint(Vec3(w, h, 0))};
  float minX = corners[0].x, maxX = minX, minY = corners[0].y, maxY = minY;
  for (const Vec3& c : corners) {
    minX = std::min(minX, c.x), maxX = std::max(maxX, c.x);
    minY = std::min(minY, c.y), maxY = std::max(maxY, c.y);
  }
  return Rect(minX, minY, maxX - minX, maxY - minY);
}

bool Node::cullAndPick(Renderer& renderer) {
  if (pickType_ == 0 || !renderer.getFramePickState().active) return true;
  const FramePickState& pick = renderer.getFramePickState();
  const Rect box = getBoundingBox();
  // The box is in the parent's space but is compared with a world rectangle, so the test fits
  // nodes whose parent's space coincides with the world.
  if (!box.intersectsRect(pick.visibleRect)) return false;
  // Pick types are bit masks: type 6 answers a query for 2 but not one for 1.
  if (pick.pickPending && (pickType_ & pick.pickType) != 0 && box.containsPoint(pick.pickPoint))
    renderer.reportPick(this);
  return true;
}

void Node::visit(Renderer& renderer, const Mat4& parentTransform) {
  if (!visible_) return;
  if (!cullAndPick(renderer)) return;
  sortAllChildren();
  // Parent on the left, as in getNodeToWorldTransform, but reusing the product already made for
  // the parent.
  const Mat4 transform = parentTransform * getNodeToParentTransform();
  transformDirty_ = false;
  size_t i = 0;
  for (; i < children_.size() && children_[i]->localZ_ < 0; ++i) children_[i]->visit(renderer, transform);
  draw(renderer, transform);
  // Continues from the index where the first loop stopped: with z -2, -1, 0, 3, two children are
  // drawn before this node and two after.
  for (; i < children_.size(); ++i) children_[i]->visit(renderer, transform);
}

}  // namespace kiln
