#pragma once
// The scene the game runs in: no direct children, numbered render groups
// drawn in increasing id order, a world camera that scrolls and zooms the
// map and a UI camera for the interface groups. Each drawn frame it sets the
// renderer's projection and view from the world camera, records the visible
// world rectangle and hands the renderer the frame's pick state; a pending
// picking query is answered to the script handler in afterDraw.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/core/Geometry.h"
#include "engine/scene/Scene.h"

namespace kiln {

class Camera;
class RenderGroup;

class GameScene : public Scene {
 public:
  static GameScene* create();  // autoreleased, after init()
  GameScene();
  ~GameScene() override;

  // Content size = the window size; the cameras initialised; the standard
  // groups created (once).
  bool init() override;

  Camera* getCamera() const { return worldCamera_; }
  Camera* getUICamera() const { return uiCamera_; }

  // Null when the group does not exist yet.
  RenderGroup* getRenderGroup(int id) const;
  // The group, created (no camera, sorted children) on first use.
  RenderGroup* ensureRenderGroup(int id);
  void addToRenderGroup(Node* node, int id, int localZOrder = 0);
  // Refused: nodes go into render groups.
  void addChild(Node* child, int localZOrder = 0, int tag = -1) override;

  // Screen points grow right and down from the top left of the visible area.
  Vec2 screenToWorld(float x, float y) const;
  Vec2 worldToScreen(float x, float y) const;
  // Through render group 100's camera; (0, 0) while that group is missing.
  Vec2 screenToUI(float x, float y) const;
  Vec2 uiToScreen(float x, float y) const;
  Vec2 worldToUI(float x, float y) const;
  Vec2 uiToWorld(float x, float y) const;

  // The visible world of the last drawn frame ((0, 0, 16383, 16383) before one).
  const Rect& GetVisibleWorldRect() const { return visibleRect_; }
  // The stored rectangle moved to centre on the world camera's eye.
  Rect GetNewVisibleRect();
  bool hasDrawnFrame() const { return hasDrawnFrame_; }

  // Picking. A query asked now runs while the next frame is drawn.
  void asyncIntersectQuery(float x, float y, uint32_t pickType);
  bool isInQuery() const { return pickPending_; }
  Vec2 getQueryPoint() const { return pickPoint_; }
  bool isCullDirty() const { return cullDirty_; }
  void pushIntersect(Node* node);
  // The handler is a script function reference, owned from here on (0: none).
  void setPickHandler(int handler);
  int getPickHandler() const { return pickHandler_; }
  // The nodes reported this frame (retained until afterDraw empties the list).
  const std::vector<Node*>& getHitList() const { return hits_; }
  // Synchronous: children of groups with depth keys whose box holds the
  // point, ascending by local z.
  void intersectQuery(float x, float y, std::vector<Node*>& out, uint32_t pickType) const;

  void preDraw() {}
  void afterDraw() override;
  void visit(Renderer& renderer, const Mat4& parentTransform) override;
  bool isCameraDirty() const override;

  // Whether the hit list keeps its max-heap order by local z (without a handler).
  bool validate() const;

 private:
  RenderGroup* makeGroup(int id, Camera* camera, bool sortChildren);
  void clearHits();

  Camera* worldCamera_ = nullptr;  // retained
  Camera* uiCamera_ = nullptr;     // retained
  std::unordered_map<int, RenderGroup*> groups_;  // borrowed: children of the scene
  Vec2 viewCentre_;
  Vec2 halfExtent_;
  Vec2 screenHalf_;
  Rect visibleRect_{0, 0, 16383, 16383};
  bool hasDrawnFrame_ = false;
  bool cullDirty_ = true;
  bool pickPending_ = false;
  Vec2 pickPoint_;
  uint32_t pickType_ = 0;
  std::vector<Node*> hits_;  // retained
  int pickHandler_ = 0;
};

}  // namespace kiln
