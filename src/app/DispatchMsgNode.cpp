/*
 * Forwards each scheduled update to YVTool's message dispatch, with scheduled_ reducing repeated
 * scheduleOnce() calls to one registration.
 */
#include "app/DispatchMsgNode.h"

#include "engine/yvsdk/YVTool.h"

namespace kiln {

bool DispatchMsgNode::init() {
  scheduled_ = false;
  return Node::init();
}

void DispatchMsgNode::update(float dt) { YVSDK::YVTool::getInstance()->dispatchMsg(dt); }

void DispatchMsgNode::scheduleOnce() {
  if (scheduled_) return;
  scheduled_ = true;
  scheduleUpdateWithPriority(0);
}

}  // namespace kiln
