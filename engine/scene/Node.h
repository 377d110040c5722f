#pragma once
// The scene-graph node: a tree of reference-counted children ordered by local
// z, drawn by visit(), with an optional per-frame update.
#include <cstdint>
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
  virtual void setGlobalZOrder(float z) { globalZ_ = z; }
  virtual void sortAllChildren();

  // Transform (2D). The anchor point, in units of the content size, is the
  // point placed at the position and the centre of rotation and scale;
  // rotation is in degrees, clockwise.
  const Vec2& getPosition() const { return position_; }
  void setPosition(const Vec2& p) { position_ = p; transformDirty_ = true; }
  void setPosition(float x, float y) { position_ = Vec2(x, y); transformDirty_ = true; }
  float getScaleX() const { return scaleX_; }
  float getScaleY() const { return scaleY_; }
  void setScale(float s) { scaleX_ = scaleY_ = s; transformDirty_ = true; }
  void setScaleX(float s) { scaleX_ = s; transformDirty_ = true; }
  void setScaleY(float s) { scaleY_ = s; transformDirty_ = true; }
  float getRotation() const { return rotation_; }
  void setRotation(float degrees) { rotation_ = degrees; transformDirty_ = true; }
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
  void setPositionZ(float z) { positionZ_ = z; transformDirty_ = true; }
  float getScaleZ() const { return scaleZ_; }
  void setScaleZ(float s) { scaleZ_ = s; transformDirty_ = true; }
  const Quaternion& getRotationQuat() const { return rotationQuat_; }
  void setRotationQuat(const Quaternion& q) { rotationQuat_ = q; transformDirty_ = true; }
  // This node's space to its parent's: the one set by hand until it is
  // cleared, else translation * 2D rotation * rotation quaternion * scale.
  Mat4 getNodeToParentTransform() const;
  // Moved, turned or scaled since visit last computed the transform.
  bool isTransformDirty() const { return transformDirty_; }
  // The content rectangle in the parent's space (axis-aligned around the corners).
  Rect getBoundingBox() const;

  // Game-scene picking and depth order. A non-zero pick type makes visit cull
  // the node (and its subtree) against the frame's visible world rectangle and
  // report it to the renderer's pick callback when a query matches. Dynamic
  // z-order type: 0 off, 1 from the position every frame, 2 once (then -1).
  uint32_t getPickInfo() const { return pickInfo_; }
  void setPickInfo(uint32_t info) { pickInfo_ = info; }
  uint32_t getPickType() const { return pickType_; }
  void setPickType(uint32_t type) { pickType_ = type; }
  int getDynamicZOrderType() const { return dynamicZOrderType_; }
  void setDynamicZOrderType(int type) { dynamicZOrderType_ = type; }
  bool isRenderGroup() const { return renderGroup_; }
  // Starts (or ends) a batch of its own for this subtree.
  void setRenderGroup(bool on) { renderGroup_ = on; }

  // The UI type tag by which factories, property sets and styles find a
  // node: 16 for a plain node; each control's constructor sets its own.
  static constexpr int kGUITypeNode = 16;
  int getGUIType() const { return guiType_; }
  void setGUIType(int type) { guiType_ = type; }

  // Skew (degrees, X slants along x as y grows) and rotation about the X
  // and Y axes (degrees), composed into the node's transform.
  float getSkewX() const { return skewX_; }
  float getSkewY() const { return skewY_; }
  void setSkewX(float d) { skewX_ = d; transformDirty_ = true; }
  void setSkewY(float d) { skewY_ = d; transformDirty_ = true; }
  float getRotationX() const { return rotationX_; }
  float getRotationY() const { return rotationY_; }
  void setRotationX(float d) { rotationX_ = d; transformDirty_ = true; }
  void setRotationY(float d) { rotationY_ = d; transformDirty_ = true; }
  // This node's space to the root's (every ancestor composed).
  Mat4 getNodeToWorldTransform() const;
  // A point in the root's space into this node's space.
  Vec2 convertToNodeSpace(const Vec2& worldPoint) const;

  void setNodeToParentTransform(const Mat4& m) { fixedTransform_ = m; hasFixedTransform_ = true; transformDirty_ = true; }
  void clearNodeToParentTransform() { hasFixedTransform_ = false; transformDirty_ = true; }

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

  // Key events (the back key) reach the node's script keypad handler, called
  // with "backClicked", while key events are on.
  void setKeypadEnabled(bool enabled);
  bool isKeypadEnabled() const { return keypadListener_ != 0; }
  void registerScriptKeypadHandler(int handler);  // the node owns the handler
  void unregisterScriptKeypadHandler();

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
  // The game scene's cull-and-pick test of visit: false when the node (and
  // its subtree) lies outside the frame's visible world and is not drawn;
  // reports a matching pick. Nodes that override visit call it first.
  bool cullAndPick(Renderer& renderer);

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
  bool transformDirty_ = true;
  bool renderGroup_ = false;
  uint32_t pickInfo_ = 0;
  uint32_t pickType_ = 0;
  int dynamicZOrderType_ = 0;
  int keypadListener_ = 0;  // the event dispatcher's listener id while key events are on
  int keypadHandler_ = 0;
  int guiType_ = kGUITypeNode;
  float skewX_ = 0, skewY_ = 0, rotationX_ = 0, rotationY_ = 0;
};

}  // namespace kiln
