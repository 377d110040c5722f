/*
 * Turns frame deltas into a progress for update(); starting again resets the elapsed time, so an
 * action can be rerun.
 */
#include "engine/scene/ActionInterval.h"

#include <algorithm>
#include <cmath>

namespace kiln {

bool ActionInterval::initWithDuration(float duration) {
  setDuration(duration);
  elapsed_ = 0;
  firstTick_ = true;
  return true;
}

void ActionInterval::setDuration(float duration) { duration_ = std::isfinite(duration) && duration > 0 ? duration : 0; }

void ActionInterval::startWithTarget(Node* target) {
  Action::startWithTarget(target);
  elapsed_ = 0;
  firstTick_ = true;
}

void ActionInterval::step(float dt) {
  if (firstTick_) {
    firstTick_ = false;
    elapsed_ = 0;
  } else if (std::isfinite(dt) && dt > 0) {
    elapsed_ += dt;
  }
  // With a duration of 2, steps of 0.5, 0.5 and 1.5 give 0, 0.25 and 1.
  const double progress = duration_ > 0 ? std::clamp(elapsed_ / duration_, 0.0, 1.0) : 1.0;
  update(static_cast<float>(progress));
}

}  // namespace kiln
