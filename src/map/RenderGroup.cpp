/*
 * Draws one layer of the scene with its children in depth order and, if a camera is set, under
 * that camera's view and zoom. When the group's dynamic z-order type is not 0, visit first turns
 * the positions of moved children into sort keys, which lessZ compares unsigned for
 * sortAllChildren and validate.
 */
#include "map/RenderGroup.h"

#include <algorithm>
#include <cmath>

#include "engine/app/Director.h"
#include "engine/render/Renderer.h"
#include "map/Camera.h"

namespace kiln {
namespace {
constexpr float kKeyMin = -16383.0f, kKeyMax = 49152.0f;

uint32_t keyPart(float v) {
  if (!(v >= kKeyMin)) v = kKeyMin;  // NaN too
  if (v > kKeyMax) v = kKeyMax;
  return static_cast<uint32_t>(static_cast<int32_t>(std::floor(v)) + 16383);
}

Mat4 zoomedProjection(float scale) {
  const Mat4 base = Director::hasInstance() ? Director::getInstance()->getProjectionMatrix() : Mat4();
  // A scale of 2 halves both axes, so the camera shows twice as much each way.
  return base * Mat4::scale(1.0f / scale, 1.0f / scale, 1.0f);
}
}  // namespace

RenderGroup* RenderGroup::create(int id, bool sortChildren) {
  auto* group = new RenderGroup(id, sortChildren);
  group->autorelease();
  return group;
}

RenderGroup::RenderGroup(int id, bool sortChildren) : id_(id), sortChildren_(sortChildren) {
  localZ_ = id;
  tag_ = id;
  renderGroup_ = true;
  if (Director::hasInstance()) contentSize_ = Director::getInstance()->getVisibleSize();
}

RenderGroup::~RenderGroup() {
  if (camera_) camera_->release();
}

void RenderGroup::setCamera(Camera* camera) {
  if (camera == camera_) return;
  if (camera) camera->retain();
  if (camera_) camera_->release();
  camera_ = camera;
}

void RenderGroup::addChild(Node* child, int localZOrder, int tag) {
  if (!child || child->getParent()) return;
  Node::addChild(child, localZOrder, tag);
  child->setDynamicZOrderType(getDynamicZOrderType());
}

uint32_t RenderGroup::dynamicZKey(float x, float y) {
  // x + 16383 and 49152 - y both land in [0, 65535].
  const uint32_t xs = keyPart(x);
  // y is inverted so that a lower child sorts later; it fills the high half and so outranks x. For
  // (100, 200) the halves are 48952 and 16483.
  const uint32_t ys = 65535u - keyPart(y);
  return xs | (ys << 16);
}

bool RenderGroup::lessZ(const Node* a, const Node* b) const {
  // With depth keys in use the orders compare unsigned (keys pass INT32_MAX).
  if (getDynamicZOrderType() != 0)
    return static_cast<uint32_t>(a->getLocalZOrder()) < static_cast<uint32_t>(b->getLocalZOrder());
  return a->getLocalZOrder() < b->getLocalZOrder();
}

void RenderGroup::sortAllChildren() {
  if (!sortChildren_ || !childrenDirty_) return;
  // Insertion sort: stable, and cheap for the nearly sorted lists of moving sprites.
  for (size_t i = 1; i < children_.size(); ++i) {
    Node* item = children_[i];
    size_t j = i;
    // Equal orders stop the shift, which keeps them in their earlier sequence. With 1, 3, 2 the 2
    // moves 3 right and stops at 1.
    for (; j > 0 && lessZ(item, children_[j - 1]); --j) children_[j] = children_[j - 1];
    children_[j] = item;
  }
  childrenDirty_ = false;
}

bool RenderGroup::validate() const {
  // No order is promised without sorting or while a sort is pending.
  if (!sortChildren_ || childrenDirty_) return true;
  for (size_t i = 1; i < children_.size(); ++i)
    if (lessZ(children_[i], children_[i - 1])) return false;
  return true;
}

void RenderGroup::visit(Renderer& renderer, const Mat4& parentTransform) {
  if (!isVisible()) return;
  if (getDynamicZOrderType() != 0) {
    for (Node* child : children_) {
      const int type = child->getDynamicZOrderType();
      // Only moved children with a positive type get a new key.
      if (type <= 0 || !child->isTransformDirty()) continue;
      const Vec2& p = child->getPosition();
      child->setLocalZOrder(static_cast<int>(dynamicZKey(p.x, p.y)));
      // Type 2 is keyed once: -1 keeps later visits from keying it again.
      if (type == 2) child->setDynamicZOrderType(-1);
    }
  }
  if (!camera_) {
    Node::visit(renderer, parentTransform);
    return;
  }
  // Saved so that nodes drawn after this group get the renderer's earlier matrices back.
  const Mat4 projection = renderer.getProjectionMatrix();
  const Mat4 view = renderer.getViewMatrix();
  renderer.setProjectionMatrix(zoomedProjection(camera_->getScale()));
  renderer.setViewMatrix(camera_->getViewMatrix());
  Node::visit(renderer, parentTransform);
  renderer.setProjectionMatrix(projection);
  renderer.setViewMatrix(view);
}

}  // namespace kiln
