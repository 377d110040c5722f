#pragma once
#include "engine/scene/Node.h"

namespace kiln {

class Scene : public Node {
 public:
  static Scene* create();  // autoreleased, content size = the window size
  bool init() override;
  // Whether the scene's camera moved since its matrix was last rebuilt; the
  // director's frame-rate range steps up while it is.
  virtual bool isCameraDirty() const { return cameraDirty_; }
  void setCameraDirty(bool dirty) { cameraDirty_ = dirty; }
  // Called by the director after the scene's visit of each drawn frame.
  virtual void afterDraw() {}

 private:
  bool cameraDirty_ = false;
};

}  // namespace kiln
