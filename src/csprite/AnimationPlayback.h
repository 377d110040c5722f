#pragma once
// The frame timing of a sprite animation: which frame of an engine
// animation is on show after a given playing time, and what happens when
// the animation comes round to its start again, by its loop type (0 repeat,
// 1 play once then clear, 2 play once then hold the last frame) and
// whether the end has been reported yet.
//
// Uniform animations change frame every duration / frame count seconds
// (scaled by the speed ratio); animations with the custom-time flag end
// each frame at its running sum of delay units x delay per unit.
//
// An animation without frames or without a positive duration plays
// nothing. Times are doubles, so hours of play neither freeze nor jitter.
#include <cstdint>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/scene/Animation.h"

namespace kiln {

class AnimationPlayback {
 public:
  // What one step asks of the sprite.
  struct Step {
    enum Kind : uint8_t {
      kNothing,    // the frame on show stays
      kShow,       // show frame `index` (now the current frame)
      kClear,      // clear the sprite's frame
      kReportEnd,  // call the end handler and change nothing else this step
    };
    Kind kind = kNothing;
    int index = -1;
  };

  // Playback of `animation` (retained; null: none) at `speedRatio`. The
  // position (current frame, end pending, done) is kept; rewind() resets it.
  void setAnimation(Animation* animation, float speedRatio);
  Animation* getAnimation() const { return animation_.get(); }
  // Back to before the first frame: current -1, end pending, not done.
  void rewind();
  // A ratio that is not a positive finite number counts as 1.
  void setSpeedRatio(float ratio);
  float getSpeedRatio() const { return speedRatio_; }
  // When on, a step that would change the frame shows `index` instead
  // (nothing for an index outside the animation).
  void useExternIndex(bool on, int index);

  // The step after `elapsed` seconds of play. `hasEndHandler` tells whether
  // an end report calls something (then the step changes nothing else).
  Step advance(double elapsed, bool hasEndHandler);
  // The frame the timing alone gives for `elapsed`, from the current frame
  // (-1 before the first); the current frame when nothing is found.
  int timedIndex(double elapsed) const;

  bool isPlayable() const { return animation_ && frameCount_ > 0 && duration_ > 0; }
  bool isCustomTime() const { return customTime_; }
  int getCurrentIndex() const { return current_; }
  bool isDone() const { return done_; }
  bool isEndPending() const { return endPending_; }
  int getFrameCount() const { return frameCount_; }
  float getDuration() const { return duration_; }
  float getFramesPerSecond() const { return framesPerSecond_; }
  // Custom timing: the time each frame ends (the last is the duration).
  const std::vector<double>& getCumulativeTimes() const { return cumulative_; }
  uint8_t getLoopType() const { return animation_ ? animation_->getLoopType() : 0; }

  // "" when consistent, else what is wrong.
  const char* validate() const;

 private:
  void computeTiming();
  Step wrapped(int index, bool hasEndHandler);

  RefPtr<Animation> animation_;
  float speedRatio_ = 1.0f;
  int frameCount_ = 0;
  float duration_ = 0;
  float framesPerSecond_ = 0;
  bool customTime_ = false;
  std::vector<double> cumulative_;
  int current_ = -1;
  bool endPending_ = true;
  bool done_ = false;
  bool externMode_ = false;
  int externIndex_ = -1;
};

}  // namespace kiln
