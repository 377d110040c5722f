/*
 * Holds at most one reference to a target, given back by stop(), by a new start or by the
 * destructor.
 */
#include "engine/scene/Action.h"

#include "engine/scene/Node.h"

namespace kiln {

Action::~Action() {
  if (target_) target_->release();
}

void Action::startWithTarget(Node* target) {
  // Retained first, in case both are the same node.
  if (target) target->retain();
  if (target_) target_->release();
  target_ = target;
}

void Action::stop() {
  Node* target = target_;
  target_ = nullptr;
  if (target) target->release();
}

}  // namespace kiln
