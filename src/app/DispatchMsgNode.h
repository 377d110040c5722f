#pragma once
// The node that pumps the voice-chat queue once per frame. It is never
// attached to a scene: the application holds it and the scheduler drives it.
#include "engine/scene/Node.h"

namespace kiln {

class DispatchMsgNode : public Node {
 public:
  bool init() override;
  void update(float dt) override;
  // Registers the per-frame callback at priority 0; at most once.
  void scheduleOnce();
  bool isScheduled() const { return scheduled_; }

 private:
  bool scheduled_ = false;
};

}  // namespace kiln
