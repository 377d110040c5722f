#pragma once
// Frame animations: a list of (sprite frame, delay units) and the seconds one
// unit lasts. Packed sprites add a loop type (0 repeat, 1 play once and
// clear, 2 play once and hold the last frame) and a custom-time flag that
// says the frames' delay units differ, so players time each frame.
#include <cstdint>
#include <vector>

#include "engine/core/Ref.h"

namespace kiln {

class SpriteFrame;

class AnimationFrame : public Ref {
 public:
  // One reference (its creator's); the sprite frame is retained.
  static AnimationFrame* create(SpriteFrame* frame, float delayUnits);
  ~AnimationFrame() override;

  SpriteFrame* getSpriteFrame() const { return spriteFrame_; }
  float getDelayUnits() const { return delayUnits_; }
  void setDelayUnits(float units) { delayUnits_ = units; }

 private:
  AnimationFrame() = default;
  SpriteFrame* spriteFrame_ = nullptr;
  float delayUnits_ = 1;
};

class Animation : public Ref {
 public:
  enum LoopType : uint8_t { kLoopRepeat = 0, kLoopOnceAndClear = 1, kLoopOnceAndHold = 2 };

  // One reference (its creator's); the frames are retained.
  static Animation* create(const std::vector<AnimationFrame*>& frames, float delayPerUnit, unsigned loops);
  ~Animation() override;

  const std::vector<AnimationFrame*>& getFrames() const { return frames_; }
  float getDelayPerUnit() const { return delayPerUnit_; }
  float getTotalDelayUnits() const;
  // Seconds: total delay units x delay per unit.
  float getDuration() const { return getTotalDelayUnits() * delayPerUnit_; }
  unsigned getLoops() const { return loops_; }
  bool getRestoreOriginalFrame() const { return restoreOriginalFrame_; }
  void setRestoreOriginalFrame(bool restore) { restoreOriginalFrame_ = restore; }
  uint8_t getLoopType() const { return loopType_; }
  void setLoopType(uint8_t type) { loopType_ = type; }
  bool isCustomTime() const { return customTime_; }
  void setCustomTime(bool custom) { customTime_ = custom; }

 private:
  Animation() = default;
  std::vector<AnimationFrame*> frames_;  // retained
  float delayPerUnit_ = 0;
  unsigned loops_ = 1;
  bool restoreOriginalFrame_ = true;
  uint8_t loopType_ = kLoopRepeat;
  bool customTime_ = false;
};

}  // namespace kiln
