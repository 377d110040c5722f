/*
 * Turns elapsed play time into one step for the sprite to carry out. setAnimation() and
 * setSpeedRatio() run computeTiming(), which caches the frame count, duration, frame rate and
 * custom end times. advance() then asks timedIndex() for a frame and compares it with current_:
 * the same index means nothing to do, a larger one is shown, and a smaller one means the animation
 * came round, which wrapped() settles by loop type. The position in current_ and endPending_
 * outlives a change of animation until rewind() resets it.
 */
#include "csprite/AnimationPlayback.h"

#include <cmath>

namespace kiln {

void AnimationPlayback::setAnimation(Animation* animation, float speedRatio) {
  animation_ = RefPtr<Animation>(animation);
  setSpeedRatio(speedRatio);
  done_ = false;
  computeTiming();
}

void AnimationPlayback::rewind() {
  current_ = -1;
  endPending_ = true;
  done_ = false;
}

void AnimationPlayback::setSpeedRatio(float ratio) {
  speedRatio_ = std::isfinite(ratio) && ratio > 0 ? ratio : 1.0f;
  computeTiming();
}

void AnimationPlayback::useExternIndex(bool on, int index) {
  externMode_ = on;
  externIndex_ = index;
}

// Everything is zeroed first, so a null animation leaves isPlayable() false and no stale end times
// behind.
void AnimationPlayback::computeTiming() {
  cumulative_.clear();
  frameCount_ = 0;
  duration_ = 0;
  framesPerSecond_ = 0;
  customTime_ = false;
  if (!animation_) return;
  const std::vector<AnimationFrame*>& frames = animation_->getFrames();
  frameCount_ = static_cast<int>(frames.size());
  const float duration = animation_->getDuration();
  duration_ = std::isfinite(duration) && duration > 0 ? duration : 0;
  customTime_ = animation_->isCustomTime();
  if (!isPlayable()) return;
  // 10 frames over 2 s at ratio 2 give 10 frames per second.
  framesPerSecond_ = static_cast<float>(frameCount_) * speedRatio_ / duration_;
  if (!customTime_) return;
  const double unit = animation_->getDelayPerUnit();
  double sum = 0;
  cumulative_.reserve(frames.size());
  for (const AnimationFrame* frame : frames) {
    const double units = frame->getDelayUnits();
    // A delay that is not positive and finite adds nothing, so that frame ends together with its
    // predecessor and, unless it is the last, is not picked.
    if (std::isfinite(units) && units > 0) sum += units * unit;
    cumulative_.push_back(sum);
  }
  // The running sum in double may miss the single-precision duration by a
  // rounding step; the last frame ends at the duration exactly.
  cumulative_.back() = duration_;
}

int AnimationPlayback::timedIndex(double elapsed) const {
  // Returning current_ makes advance() see no change.
  if (!isPlayable() || !std::isfinite(elapsed) || elapsed < 0) return current_;
  if (!customTime_) {
    const double frame = std::floor(elapsed * framesPerSecond_);
    if (!std::isfinite(frame)) return current_;
    // The modulo is taken in double before the cast, so a long play time cannot overflow int. With
    // 4 frames at 10 per second, 0.55 s gives frame 5, which becomes index 1.
    return static_cast<int>(std::fmod(frame, static_cast<double>(frameCount_)));
  }
  // The end times are not scaled by the speed ratio, so the elapsed time is.
  const double t = std::fmod(elapsed * speedRatio_, static_cast<double>(duration_));
  // Before the first frame the current frame "ends" at 0.
  const double currentEnd = current_ >= 0 && current_ < frameCount_ ? cumulative_[current_] : 0;
  if (t >= currentEnd) {
    // With ends 0.1, 0.3 and 0.6, current frame 0 and t = 0.35, the search starts at 1 and returns
    // 2. If t then falls back to 0.05, the other branch returns 0, which advance() takes as a
    // wrap.
    for (int i = current_ + 1; i < frameCount_; ++i)
      if (cumulative_[i] > t) return i;
  } else {
    for (int i = 0; i <= current_ && i < frameCount_; ++i)
      if (cumulative_[i] > t) return i;
  }
  return current_;
}

AnimationPlayback::Step AnimationPlayback::advance(double elapsed, bool hasEndHandler) {
  if (!isPlayable()) return {};
  int index = timedIndex(elapsed);
  if (index == current_) return {};
  if (externMode_) {
    // current_ is left alone here, so the clear is asked for again while the timed index differs
    // from it.
    if (externIndex_ < 0 || externIndex_ >= frameCount_) return {Step::kClear, -1};
    if (externIndex_ == current_) return {};
    current_ = externIndex_;
    return {Step::kShow, current_};
  }
  // Equality was ruled out above; the first step, from -1, also takes this path.
  if (index >= current_) {
    current_ = index;
    return {Step::kShow, index};
  }
  return wrapped(index, hasEndHandler);
}

AnimationPlayback::Step AnimationPlayback::wrapped(int index, bool hasEndHandler) {
  switch (getLoopType()) {
    case Animation::kLoopOnceAndHold:
      index = frameCount_ - 1;
      [[fallthrough]];
    case Animation::kLoopRepeat:
      // endPending_ makes the end report happen once until rewind(), not at each loop. A report
      // leaves current_ as it was, so the next step normally comes back here and completes the
      // wrap.
      if (endPending_) {
        endPending_ = false;
        if (hasEndHandler) return {Step::kReportEnd, -1};
      }
      if (index == current_) return {};  // holding the last frame
      current_ = index;
      return {Step::kShow, index};
    case Animation::kLoopOnceAndClear:
      // With a handler the end is reported first and the frame cleared at
      // the next step; the action is done only then, so that the step that
      // clears still comes (a done action is dropped by its manager).
      if (endPending_) {
        endPending_ = false;
        if (hasEndHandler) return {Step::kReportEnd, -1};
      }
      done_ = true;
      return {Step::kClear, -1};
    default:
      return {Step::kClear, -1};
  }
}

const char* AnimationPlayback::validate() const {
  if (current_ < -1 || current_ >= (frameCount_ > 0 ? frameCount_ : 1)) return "the current frame is out of range";
  if (!(speedRatio_ > 0)) return "the speed ratio is not positive";
  if (!isPlayable()) return "";
  if (!(framesPerSecond_ > 0) || !std::isfinite(framesPerSecond_)) return "frames per second are not positive";
  if (customTime_) {
    if (cumulative_.size() != static_cast<size_t>(frameCount_)) return "one end time per frame is missing";
    for (size_t i = 1; i < cumulative_.size(); ++i)
      if (cumulative_[i] < cumulative_[i - 1]) return "end times go backwards";
    if (cumulative_.back() != duration_) return "the last frame does not end at the duration";
  }
  return "";
}

}  // namespace kiln
