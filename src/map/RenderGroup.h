#pragma once
// One numbered layer of the game scene. Its id is its local z order and tag
// in the scene; children are kept in a stable ascending order of local z;
// with a camera the group draws under that camera's view and zoom and puts
// the renderer's matrices back afterwards.
#include <cstdint>

#include "engine/scene/Node.h"

namespace kiln {

class Camera;

class RenderGroup : public Node {
 public:
  // Autoreleased; content size = the director's visible size.
  static RenderGroup* create(int id, bool sortChildren = true);
  explicit RenderGroup(int id, bool sortChildren = true);
  ~RenderGroup() override;

  int getId() const { return id_; }
  bool isSortChildren() const { return sortChildren_; }

  // Retains the camera (null: drawn with the scene's view).
  void setCamera(Camera* camera);
  Camera* getCamera() const { return camera_; }

  // Children take the group's dynamic z-order type when added.
  void addChild(Node* child, int localZOrder = 0, int tag = -1) override;
  // The group's own type (no script reaches it; native code and tests do).
  using Node::setDynamicZOrderType;

  void sortAllChildren() override;
  void visit(Renderer& renderer, const Mat4& parentTransform) override;

  // The depth key of a position: larger for lower y, then for larger x;
  // x and y clamped to [-16383, 49152]. Compared as unsigned.
  static uint32_t dynamicZKey(float x, float y);
  // Whether the children are in the order sortAllChildren keeps.
  bool validate() const;

 private:
  bool lessZ(const Node* a, const Node* b) const;

  int id_;
  bool sortChildren_;
  Camera* camera_ = nullptr;  // retained
};

}  // namespace kiln
