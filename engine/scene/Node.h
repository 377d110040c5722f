#pragma once
// The scene-graph node: a tree of reference-counted children ordered by local
// z, drawn by visit(), with an optional per-frame update.
#include <string>
#include <vector>

#include "engine/core/Geometry.h"
#include "engine/core/Mat4.h"
#include "engine/core/Ref.h"

namespace kiln {

class Action;
class Renderer;

class Node : public Ref {
 public:
  static Node* create();  // autoreleased
  Node();
  ~Node() override;

  virtual bool init() { return true; }

  // Tree. addChild retains the child; removal releases it and, with
  // `cleanup`, stops the actions of the child and of its descendants.
  virtual void addChild(Node* child, int localZOrder = 0, int tag = -1);
  void removeChild(Node* child, bool cleanup = true);
  void removeFromParent() { removeFromParentAndCleanup(true); }
  void removeFromParentAndCleanup(bool cleanup);
  void removeAllChildren();
  // Stops this node's actions and its descendants'.
  virtual void cleanup();
  Node* getParent() const { return parent_; }
  const std::vector<Node*>& getChildren() const { return children_; }
  Node* getChildByTag(int tag) const;
  int getTag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }
  const std::string& getName() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  int getLocalZOrder() const { return localZ_; }
  void setLocalZOrder(int z);
  float getGlobalZOrder() const { return globalZ_; }
  void setGlobalZOrder(float z) { globalZ_ = z; }
  virtual void sortAllChildren();

  // Transform (2D). The anchor point, in units of the content size, is the
  // point placed at the position and the centre of rotation and scale;
  // rotation is in degrees, clockwise.
  const Vec2& getPosition() const { return position_; }
  void setPosition(const Vec2& p) { position_ = p; }
  void setPosition(float x, float y) { position_ = Vec2(x, y); }
  float getScaleX() const { return scaleX_; }
  float getScaleY() const { return scaleY_; }
  void setScale(float s) { scaleX_ = scaleY_ = s; }
  void setScaleX(float s) { scaleX_ = s; }
  void setScaleY(float s) { scaleY_ = s; }
  float getRotation() const { return rotation_; }
  void setRotation(float degrees) { rotation_ = degrees; }
  const Vec2& getAnchorPoint() const { return anchor_; }
  void setAnchorPoint(const Vec2& a) { anchor_ = a; }
  // When set, the position places the node's origin rather than its anchor
  // point (scenes); rotation and scale still turn about the anchor.
  void setIgnoreAnchorPointForPosition(bool ignore) { ignoreAnchorPointForPosition_ = ignore; }
  bool isIgnoreAnchorPointForPosition() const { return ignoreAnchorPointForPosition_; }
  const Size& getContentSize() const { return contentSize_; }
  virtual void setContentSize(const Size& s) { contentSize_ = s; }
  bool isVisible() const { return visible_; }
  virtual void setVisible(bool v) { visible_ = v; }
  // Depth, depth scale and a 3D rotation applied after the 2D rotation (effects, models).
  float getPositionZ() const { return positionZ_; }
  void setPositionZ(float z) { positionZ_ = z; }
  float getScaleZ() const { return scaleZ_; }
  void setScaleZ(float s) { scaleZ_ = s; }
  const Quaternion& getRotationQuat() const { return rotationQuat_; }
  void setRotationQuat(const Quaternion& q) { rotationQuat_ = q; }
  // This node's space to its parent's: the one set by hand until it is
  // cleared, else translation * 2D rotation * rotation quaternion * scale.
  Mat4 getNodeToParentTransform() const;
  void setNodeToParentTransform(const Mat4& m) { fixedTransform_ = m; hasFixedTransform_ = true; }
  void clearNodeToParentTransform() { hasFixedTransform_ = false; }
  // This node's space to the root's: the parents' transforms composed.
  Mat4 getNodeToWorldTransform() const;

  // Per-frame update through the director's scheduler at priority 0.
  void scheduleUpdate();
  void scheduleUpdateWithPriority(int priority);
  void unscheduleUpdate();
  virtual void update(float dt) { (void)dt; }

  // Actions, through the director's action manager. They run while the node
  // is in the running scene and wait while it is not.
  Action* runAction(Action* action);
  void stopAllActions();
  void stopAction(Action* action);
  void stopActionByTag(int tag);
  Action* getActionByTag(int tag) const;
  size_t getNumberOfRunningActions() const;

  // Entering and leaving the running scene (actions resume and pause).
  virtual void onEnter();
  virtual void onExit();
  bool isRunning() const { return running_; }

  // Children of negative z first, then this node, then the rest; each with
  // its transform composed onto the parent's (the director passes the identity).
  virtual void visit(Renderer& renderer, const Mat4& parentTransform);
  // Draws this node alone; `transform` is its model-view matrix.
  virtual void draw(Renderer& renderer, const Mat4& transform) { (void)renderer; (void)transform; }

 protected:
  Node* parent_ = nullptr;  // borrowed: the parent holds a reference to us
  std::vector<Node*> children_;
  bool childrenDirty_ = false;
  int tag_ = -1;
  std::string name_;
  int localZ_ = 0;
  unsigned orderOfArrival_ = 0;
  float globalZ_ = 0;
  Vec2 position_;
  float scaleX_ = 1, scaleY_ = 1, rotation_ = 0;
  float positionZ_ = 0, scaleZ_ = 1;
  Quaternion rotationQuat_;
  Mat4 fixedTransform_;
  bool hasFixedTransform_ = false;
  Vec2 anchor_;
  bool ignoreAnchorPointForPosition_ = false;
  Size contentSize_;
  bool visible_ = true;
  bool running_ = false;
  bool updateScheduled_ = false;
};

}  // namespace kiln
