/*
 * Builds reference-counted animations from sprite frames and their delays, sums the delays, and
 * gives the references back on destruction.
 */
#include "engine/scene/Animation.h"

#include "engine/scene/SpriteFrame.h"

namespace kiln {

AnimationFrame* AnimationFrame::create(SpriteFrame* frame, float delayUnits) {
  auto* f = new AnimationFrame;
  f->spriteFrame_ = frame;
  if (frame) frame->retain();
  f->delayUnits_ = delayUnits;
  return f;
}

AnimationFrame::~AnimationFrame() {
  if (spriteFrame_) spriteFrame_->release();
}

Animation* Animation::create(const std::vector<AnimationFrame*>& frames, float delayPerUnit, unsigned loops) {
  auto* a = new Animation;
  for (AnimationFrame* f : frames) {
    // Null entries are dropped, so the stored list can be shorter than the one passed in.
    if (!f) continue;
    f->retain();
    a->frames_.push_back(f);
  }
  a->delayPerUnit_ = delayPerUnit;
  a->loops_ = loops;
  return a;
}

Animation::~Animation() {
  for (AnimationFrame* f : frames_) f->release();
}

// Frames of 1, 2 and 1.5 units total 4.5; at 0.1 seconds per unit getDuration gives 0.45.
float Animation::getTotalDelayUnits() const {
  float total = 0;
  for (const AnimationFrame* f : frames_) total += f->getDelayUnits();
  return total;
}

}  // namespace kiln
