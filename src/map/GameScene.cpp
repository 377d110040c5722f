/*
 * Draws the map through two cameras and numbered render groups, and converts points between
 * screen, world and interface coordinates. The centre is visit: it sets up the renderer and stores
 * the view centre and the screen half size that the conversions read, so they describe the last
 * drawn frame. A pick starts in asyncIntersectQuery, goes to the renderer in visit, gathers nodes
 * through pushIntersect and ends in afterDraw, which empties the list before it calls the script
 * handler.
 */
#include "map/GameScene.h"

#include <algorithm>

#include "engine/app/Director.h"
#include "engine/core/Log.h"
#include "engine/render/Renderer.h"
#include "engine/script/LuaEngine.h"
#include "engine/script/LuaStack.h"
#include "map/Camera.h"
#include "map/RenderGroup.h"

namespace kiln {
namespace {

// Null without a script engine, so that afterDraw and the destructor can skip the script work.
LuaStack* liveStack() { return LuaEngine::hasInstance() ? LuaEngine::getInstance()->getLuaStack() : nullptr; }
Renderer* directorRenderer() { return Director::hasInstance() ? Director::getInstance()->getRenderer() : nullptr; }

struct GroupSpec {
  int id;
  bool uiCamera;
  bool sortChildren;
};
// The scene's own groups, in the order they are made.
constexpr GroupSpec kStandardGroups[] = {
    {30, false, false}, {100, true, true}, {101, true, true}, {110, true, true},
    {31, true, true},   {29, true, true},  {91, false, false}, {40, false, false},
};

}  // namespace

GameScene* GameScene::create() {
  auto* scene = new GameScene;
  if (!scene->init()) {
    scene->release();
    return nullptr;
  }
  // Hands the creation reference to the autorelease pool: a caller that wants to keep the scene
  // must retain it or make it part of something that does.
  scene->autorelease();
  return scene;
}

GameScene::GameScene() : worldCamera_(new Camera), uiCamera_(new Camera) {
  // The scene itself is the owner key, and the destructor passes the same key to withdraw the
  // callback, whose lambda holds a bare this.
  if (Renderer* renderer = directorRenderer())
    renderer->setPickCallback(this, [this](Node* node) { pushIntersect(node); });
}

GameScene::~GameScene() {
  // The renderer outlives scenes: it must not call a dead one.
  if (Renderer* renderer = directorRenderer()) renderer->clearPickCallback(this);
  clearHits();
  setPickHandler(0);
  worldCamera_->release();
  uiCamera_->release();
}

bool GameScene::init() {
  if (!Scene::init()) return false;
  worldCamera_->init();
  uiCamera_->init();
  for (const GroupSpec& standard : kStandardGroups) {
    if (!getRenderGroup(standard.id))
      makeGroup(standard.id, standard.uiCamera ? uiCamera_ : nullptr, standard.sortChildren);
  }
  return true;
}

RenderGroup* GameScene::makeGroup(int id, Camera* camera, bool sortChildren) {
  RenderGroup* group = RenderGroup::create(id, sortChildren);
  group->setCamera(camera);
  // Calls the base version by name, because GameScene::addChild refuses every child. The id
  // doubles as the z order, which gives the drawing order of the groups, and as the tag.
  Node::addChild(group, id, id);
  groups_[id] = group;
  return group;
}

RenderGroup* GameScene::getRenderGroup(int id) const {
  auto it = groups_.find(id);
  return it == groups_.end() ? nullptr : it->second;
}

RenderGroup* GameScene::ensureRenderGroup(int id) {
  RenderGroup* group = getRenderGroup(id);
  return group ? group : makeGroup(id, nullptr, true);
}

void GameScene::addToRenderGroup(Node* node, int id, int localZOrder) {
  if (!node) return;
  if (node->getParent()) {
    log("GameScene::addToRenderGroup: the node already has a parent; not added to group %d", id);
    return;
  }
  ensureRenderGroup(id)->addChild(node, localZOrder);
}

void GameScene::addChild(Node* child, int localZOrder, int tag) {
  (void)child, (void)localZOrder, (void)tag;
  log("GameScene: adding children directly is not available; use addToRenderGroup(node, group[, z])");
}

Vec2 GameScene::screenToWorld(float x, float y) const {
  const float s = worldCamera_->getScale();
  // With a scale of 2, a screen half size of (400, 300) and a view centre of (1000, 1000), the
  // screen point (500, 200) becomes (100 * 2 + 1000, 100 * 2 + 1000) = (1200, 1200). The y term is
  // reversed because screen y grows down and world y grows up.
  return Vec2((x - screenHalf_.x) * s + viewCentre_.x, (screenHalf_.y - y) * s + viewCentre_.y);
}

Vec2 GameScene::worldToScreen(float x, float y) const {
  const float s = worldCamera_->getScale();
  return Vec2((x - viewCentre_.x) / s + screenHalf_.x, (viewCentre_.y - y) / s + screenHalf_.y);
}

Vec2 GameScene::screenToUI(float x, float y) const {
  RenderGroup* group = getRenderGroup(100);
  if (!group) return Vec2();
  const Mat4 u = group->getCamera() ? group->getCamera()->getViewMatrix() : Mat4();
  // Only the interface camera's translation counts here; the world zoom has no part in it.
  return Vec2(x - screenHalf_.x - u.m[12], screenHalf_.y - u.m[13] - y);
}

Vec2 GameScene::uiToScreen(float x, float y) const {
  RenderGroup* group = getRenderGroup(100);
  if (!group) return Vec2();
  const Mat4 u = group->getCamera() ? group->getCamera()->getViewMatrix() : Mat4();
  // The screen half size, so that this inverts screenToUI at every zoom.
  return Vec2(x + u.m[12] + screenHalf_.x, screenHalf_.y - u.m[13] - y);
}

Vec2 GameScene::worldToUI(float x, float y) const {
  const Vec2 p = worldToScreen(x, y);
  return screenToUI(p.x, p.y);
}

Vec2 GameScene::uiToWorld(float x, float y) const {
  const Vec2 p = uiToScreen(x, y);
  return screenToWorld(p.x, p.y);
}

Rect GameScene::GetNewVisibleRect() {
  const Vec3& eye = worldCamera_->getEye();
  // Moves the origin only. The size is that of the last drawn frame, so a new zoom shows here
  // after the next visit. The result is also stored, and GetVisibleWorldRect returns it from then
  // on.
  visibleRect_.origin = Vec2(eye.x - visibleRect_.size.width * 0.5f, eye.y - visibleRect_.size.height * 0.5f);
  return visibleRect_;
}

void GameScene::asyncIntersectQuery(float x, float y, uint32_t pickType) {
  if (pickType == 0) return;
  pickType_ = pickType;
  pickPending_ = true;
  // Converted at once with the last frame's view centre, so a camera move before the next draw
  // does not shift the point. A second query before that draw replaces the first.
  pickPoint_ = screenToWorld(x, y);
}

void GameScene::pushIntersect(Node* node) {
  if (!node) return;
  if (pickHandler_ == 0) {
    // A max-heap by local z: sift the new node up.
    node->retain();
    hits_.push_back(node);
    // The parent of entry i is (i - 1) / 2. Pushing z 9 onto [7, 5, 3] puts it at index 3, swaps
    // it with the 5 at index 1 and then with the 7 at index 0, which gives [9, 7, 3, 5]. Equal
    // values stop the climb.
    for (size_t i = hits_.size() - 1; i > 0;) {
      const size_t parent = (i - 1) / 2;
      if (!(hits_[parent]->getLocalZOrder() < hits_[i]->getLocalZOrder())) break;
      std::swap(hits_[parent], hits_[i]);
      i = parent;
    }
    return;
  }
  // With a handler one best hit: the first, replaced only by a later node of
  // the same pick type and a greater local z.
  if (hits_.empty()) {
    node->retain();
    hits_.push_back(node);
  } else if (hits_[0]->getPickType() == node->getPickType() && node->getLocalZOrder() > hits_[0]->getLocalZOrder()) {
    node->retain();
    hits_[0]->release();
    hits_[0] = node;
  }
}

bool GameScene::validate() const {
  if (pickHandler_ != 0) return hits_.size() <= 1;
  for (size_t i = 1; i < hits_.size(); ++i)
    if (hits_[(i - 1) / 2]->getLocalZOrder() < hits_[i]->getLocalZOrder()) return false;
  return true;
}

void GameScene::clearHits() {
  std::vector<Node*> hits;
  // Swapped out first: a release may destroy a node, and code that runs because of it then finds
  // an empty list.
  hits.swap(hits_);
  for (Node* node : hits) node->release();
}

void GameScene::setPickHandler(int handler) {
  // Without this return, setting the same handler again would remove the very reference that is to
  // be kept.
  if (handler == pickHandler_) return;
  if (pickHandler_)
    if (LuaStack* stack = liveStack()) stack->removeScriptHandler(pickHandler_);
  pickHandler_ = handler;
}

void GameScene::afterDraw() {
  if (!pickPending_) return;
  // Cleared before the handler runs, so a query asked from inside the handler stays pending for
  // the next frame.
  pickPending_ = false;
  const bool hit = !hits_.empty();
  // Type and info are read before clearHits, since dropping the list's reference may destroy the
  // node.
  const uint32_t type = hit ? hits_[0]->getPickType() : 0;
  const uint32_t info = hit ? hits_[0]->getPickInfo() : 0;
  clearHits();
  LuaStack* stack = liveStack();
  if (!pickHandler_ || !stack) return;
  retain();  // the handler may drop the last reference to this scene
  if (hit) {
    stack->pushNumber(type);
    stack->pushNumber(info);
    stack->executeFunctionByHandler(pickHandler_, 2);
  } else {
    stack->executeFunctionByHandler(pickHandler_, 0);
  }
  release();
}

void GameScene::intersectQuery(float x, float y, std::vector<Node*>& out, uint32_t pickType) const {
  (void)pickType;  // every node with a depth key counts, whatever its pick type
  const Vec2 p = screenToWorld(x, y);
  const size_t first = out.size();
  for (Node* child : children_) {
    if (!child->isRenderGroup() || child->getDynamicZOrderType() == 0) continue;
    for (Node* node : child->getChildren())
      if (node->getDynamicZOrderType() != 0 && node->getBoundingBox().containsPoint(p)) out.push_back(node);
  }
  // Sorts only what this call appended; entries the caller already had in the vector keep their
  // places.
  std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(), [](const Node* a, const Node* b) {
    // Compared as unsigned, so negative values come after all the others: -1 counts as 4294967295.
    return static_cast<uint32_t>(a->getLocalZOrder()) < static_cast<uint32_t>(b->getLocalZOrder());
  });
}

bool GameScene::isCameraDirty() const { return worldCamera_->isDirty(); }

void GameScene::visit(Renderer& renderer, const Mat4& parentTransform) {
  Director* director = Director::getInstance();
  // Scenes made later took the callback; the one drawing answers the picks.
  if (renderer.getPickCallbackOwner() != this)
    renderer.setPickCallback(this, [this](Node* node) { pushIntersect(node); });
  const float s = worldCamera_->getScale();
  // Shrinking x and y by the scale lets more world fit on the screen: a scale of 2 doubles the
  // visible extent.
  const Mat4 projection = director->getProjectionMatrix() * Mat4::scale(1.0f / s, 1.0f / s, 1.0f);
  renderer.setProjectionMatrix(projection);
  const Mat4 view = worldCamera_->getViewMatrix();
  renderer.setViewMatrix(view);

  // A perspective projection divides by w, which on the plane z = 0 is the eye's distance from it;
  // otherwise w is 1. Dividing w by a diagonal entry gives half the visible extent: with w = 1 and
  // m[0] = 0.0025 that is 400 units to each side.
  const float w = director->getProjectionKind() == Director::Projection::k3D ? -view.m[14] : 1.0f;
  halfExtent_ = Vec2(w / projection.m[0], w / projection.m[5]);
  viewCentre_ = Vec2(-view.m[12], -view.m[13]);
  visibleRect_ = Rect(viewCentre_.x - halfExtent_.x, viewCentre_.y - halfExtent_.y, halfExtent_.x * 2,
                      halfExtent_.y * 2);
  const Size visible = director->getVisibleSize();
  screenHalf_ = Vec2(visible.width * 0.5f, visible.height * 0.5f);
  hasDrawnFrame_ = true;

  FramePickState pick;
  pick.active = true;
  pick.pickPending = pickPending_;
  pick.pickType = pickType_;
  pick.pickPoint = pickPoint_;
  pick.visibleRect = visibleRect_;
  renderer.setFramePickState(pick);

  Scene::visit(renderer, parentTransform);
  worldCamera_->setDirty(false);
}

}  // namespace kiln
