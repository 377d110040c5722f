#pragma once
// The base of everything the action manager runs on a node: started on a
// target, stepped once a frame with the frame's delta until it says it is
// done, then stopped. An action holds a reference to its target from
// startWithTarget until stop, so a target never dies under a running action.
#include "engine/core/Ref.h"

namespace kiln {

class Node;

class Action : public Ref {
 public:
  static constexpr int INVALID_TAG = -1;

  ~Action() override;

  // A new action doing the same (autoreleased), or null for an action that
  // cannot be copied or turned around.
  virtual Action* clone() const { return nullptr; }
  virtual Action* reverse() const { return nullptr; }
  virtual bool isDone() const { return true; }
  // Takes the target (a node that is not null); a target held before is let go.
  virtual void startWithTarget(Node* target);
  // Lets the target go. The manager calls it for every action it drops.
  virtual void stop();
  // Once a frame with the frame's delta in seconds.
  virtual void step(float dt) { (void)dt; }
  // The progress, 0 to 1.
  virtual void update(float time) { (void)time; }

  Node* getTarget() const { return target_; }
  int getTag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }

 protected:
  Action() = default;

  Node* target_ = nullptr;  // retained between startWithTarget and stop

 private:
  int tag_ = INVALID_TAG;
};

}  // namespace kiln
