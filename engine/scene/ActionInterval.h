#pragma once
// An action that lasts a duration: the elapsed time grows by each frame's
// delta (the first step after starting counts as 0) and update() gets the
// progress, elapsed / duration, up to 1; it is done when the elapsed time
// reaches the duration.
//
// The elapsed time is a double: single precision stops moving after some
// hours of 60 Hz deltas, which would freeze anything that runs that long.
#include "engine/scene/Action.h"

namespace kiln {

class ActionInterval : public Action {
 public:
  // A duration that is not positive (or not a number) makes the action
  // complete at its first step.
  bool initWithDuration(float duration);
  float getDuration() const { return duration_; }
  void setDuration(float duration);
  float getElapsed() const { return static_cast<float>(elapsed_); }
  double getElapsedPrecise() const { return elapsed_; }

  bool isDone() const override { return !(elapsed_ < duration_); }
  // Elapsed time back to 0.
  void startWithTarget(Node* target) override;
  void step(float dt) override;

 protected:
  ActionInterval() = default;

  double elapsed_ = 0;
  float duration_ = 0;
  bool firstTick_ = true;
};

}  // namespace kiln
