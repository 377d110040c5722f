// Frame timing of sprite animations: the frames shown, the end reports and
// the clears, step by step, as a table over loop types, uniform and custom
// timing, speed ratios and the external index; then the cases that must
// not divide by zero, read before the first frame or freeze after hours.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "SpriteAnimTestSupport.h"
#include "csprite/AnimationPlayback.h"
#include "engine/core/AutoreleasePool.h"
#include "engine/scene/ActionInterval.h"

namespace kiln::test {
namespace {

// Plays steps 1..steps at elapsed = step / 64 s (exact in binary) and writes
// "step:frame" for each frame shown, "step:E" for an end report and
// "step:C" for a clear; stops after the step that makes it done, as the
// action manager does.
std::string play(AnimationPlayback& playback, int steps, bool handler, double start = 0) {
  std::ostringstream out;
  for (int s = 1; s <= steps; ++s) {
    const AnimationPlayback::Step step = playback.advance(start + s / 64.0, handler);
    EXPECT_STREQ(playback.validate(), "");
    switch (step.kind) {
      case AnimationPlayback::Step::kShow: out << s << ':' << step.index << ' '; break;
      case AnimationPlayback::Step::kReportEnd: out << s << ":E "; break;
      case AnimationPlayback::Step::kClear: out << s << ":C "; break;
      case AnimationPlayback::Step::kNothing: break;
    }
    if (playback.isDone()) {
      out << "done";
      break;
    }
  }
  std::string text = out.str();
  if (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

struct TimingCase {
  const char* name;
  uint8_t loopType;
  bool custom;  // units 1, 2, 1, 1 (ends at .125 .375 .5 .625 s); else four of .125 s
  bool handler;
  float speed;
  int steps;
  const char* expected;
};

const TimingCase kTimingCases[] = {
    {"repeat", 0, false, false, 1, 48, "1:0 8:1 16:2 24:3 32:0 40:1 48:2"},
    // The first wrap reports the end instead of changing the frame; later wraps report nothing.
    {"repeat, end handler", 0, false, true, 1, 72, "1:0 8:1 16:2 24:3 32:E 33:0 40:1 48:2 56:3 64:0 72:1"},
    {"once and clear", 1, false, false, 1, 48, "1:0 8:1 16:2 24:3 32:C done"},
    {"once and clear, end handler", 1, false, true, 1, 48, "1:0 8:1 16:2 24:3 32:E 33:C done"},
    {"once and hold", 2, false, false, 1, 72, "1:0 8:1 16:2 24:3"},
    {"once and hold, end handler", 2, false, true, 1, 72, "1:0 8:1 16:2 24:3 32:E"},
    {"custom, repeat", 0, true, false, 1, 56, "1:0 8:1 24:2 32:3 40:0 48:1"},
    {"custom, repeat, end handler", 0, true, true, 1, 56, "1:0 8:1 24:2 32:3 40:E 41:0 48:1"},
    {"custom, once and clear, end handler", 1, true, true, 1, 56, "1:0 8:1 24:2 32:3 40:E 41:C done"},
    {"custom, once and hold", 2, true, false, 1, 90, "1:0 8:1 24:2 32:3"},
    {"repeat at double speed", 0, false, false, 2, 24, "1:0 4:1 8:2 12:3 16:0 20:1 24:2"},
    {"custom at double speed", 0, true, false, 2, 24, "1:0 4:1 12:2 16:3 20:0 24:1"},
    // A ratio that is not positive (or not a number) plays at 1.
    {"speed 0 plays at 1", 0, false, false, 0, 48, "1:0 8:1 16:2 24:3 32:0 40:1 48:2"},
    {"speed NaN plays at 1", 0, true, false, std::numeric_limits<float>::quiet_NaN(), 56,
     "1:0 8:1 24:2 32:3 40:0 48:1"},
    {"speed -3 plays at 1", 2, false, false, -3, 40, "1:0 8:1 16:2 24:3"},
};

class AnimationPlaybackTest : public ::testing::Test {
 protected:
  RefPtr<Animation> animation(uint8_t loopType, bool custom) {
    frames_ = makeFrames(4);
    std::vector<SpriteFrame*> raw;
    for (auto& f : frames_) raw.push_back(f.get());
    return custom ? makeAnimation(raw, {1, 2, 1, 1}, 0.125f, loopType, true)
                  : makeAnimation(raw, {1, 1, 1, 1}, 0.125f, loopType, false);
  }

  AutoreleasePool pool_;
  std::vector<RefPtr<SpriteFrame>> frames_;
};

TEST_F(AnimationPlaybackTest, FrameSequencesOverLoopTypesAndTiming) {
  for (const TimingCase& c : kTimingCases) {
    SCOPED_TRACE(c.name);
    AnimationPlayback playback;
    playback.setAnimation(animation(c.loopType, c.custom).get(), c.speed);
    EXPECT_EQ(play(playback, c.steps, c.handler), c.expected);
  }
}

TEST_F(AnimationPlaybackTest, ExternalIndexShowsThatFrameWheneverTheTimingMoves) {
  AnimationPlayback playback;
  playback.setAnimation(animation(0, false).get(), 1);
  playback.useExternIndex(true, 2);
  EXPECT_EQ(play(playback, 24, false), "1:2");
  // A new index shows at the next frame change of the timing.
  playback.useExternIndex(true, 3);
  EXPECT_EQ(play(playback, 40, false, 24 / 64.0), "1:3");
  playback.useExternIndex(false, -1);
  EXPECT_EQ(play(playback, 16, false, 24 / 64.0), "8:0 16:1");
  // An index outside the animation (either side) shows nothing.
  for (int index : {4, -1}) {
    AnimationPlayback outside;
    outside.setAnimation(animation(0, false).get(), 1);
    outside.useExternIndex(true, index);
    EXPECT_EQ(play(outside, 3, false), "1:C 2:C 3:C");
  }
}

TEST_F(AnimationPlaybackTest, CustomTimingWithEqualUnitsMatchesUniformTiming) {
  frames_ = makeFrames(5);
  std::vector<SpriteFrame*> raw;
  for (auto& f : frames_) raw.push_back(f.get());
  for (uint8_t loop : {0, 1, 2}) {
    SCOPED_TRACE(int(loop));
    AnimationPlayback uniform, custom;
    uniform.setAnimation(makeAnimation(raw, {1, 1, 1, 1, 1}, 0.1f, loop, false).get(), 1.37f);
    custom.setAnimation(makeAnimation(raw, {1, 1, 1, 1, 1}, 0.1f, loop, true).get(), 1.37f);
    // Steps of 1/60 s do not land on the frame edges of 0.1 / 1.37 s.
    for (int s = 1; s <= 200; ++s) {
      const auto a = uniform.advance(s / 60.0, true), b = custom.advance(s / 60.0, true);
      ASSERT_EQ(a.kind, b.kind) << "step " << s;
      ASSERT_EQ(a.index, b.index) << "step " << s;
    }
  }
}

TEST_F(AnimationPlaybackTest, AnimationsWithoutFramesOrTimePlayNothing) {
  frames_ = makeFrames(3);
  std::vector<SpriteFrame*> raw;
  for (auto& f : frames_) raw.push_back(f.get());
  struct Case {
    const char* name;
    RefPtr<Animation> animation;
  };
  const Case cases[] = {
      {"no frames", makeAnimation({}, {}, 0.1f, 0, false)},
      {"no frames, custom", makeAnimation({}, {}, 0.1f, 0, true)},
      {"zero delay per unit", makeAnimation(raw, {1, 1, 1}, 0, 0, false)},
      {"zero units, custom", makeAnimation(raw, {0, 0, 0}, 0.1f, 0, true)},
      {"negative delay", makeAnimation(raw, {1, 1, 1}, -0.1f, 0, true)},
      {"infinite delay", makeAnimation(raw, {1, 1, 1}, std::numeric_limits<float>::infinity(), 0, false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnimationPlayback playback;
    playback.setAnimation(c.animation.get(), 1);
    EXPECT_FALSE(playback.isPlayable());
    EXPECT_EQ(play(playback, 10, true), "");
  }
  AnimationPlayback none;
  none.setAnimation(nullptr, 1);
  EXPECT_EQ(play(none, 3, true), "");
}

TEST_F(AnimationPlaybackTest, KeepsTimeAfterHoursOfPlay) {
  const double hundredHours = 100 * 3600.0;
  for (bool custom : {false, true}) {
    SCOPED_TRACE(custom ? "custom" : "uniform");
    AnimationPlayback playback;
    playback.setAnimation(animation(0, custom).get(), 1);
    // 100 h is a whole number of cycles of both animations.
    EXPECT_EQ(play(playback, 48, false, hundredHours),
              custom ? "1:0 8:1 24:2 32:3 40:0 48:1" : "1:0 8:1 16:2 24:3 32:0 40:1 48:2");
  }
}

// An interval action's elapsed time still moves by each sixtieth of a
// second after 100 hours (single precision would round most of it away).
class LongRunningInterval : public ActionInterval {
 public:
  LongRunningInterval() {
    initWithDuration(1e9f);
    firstTick_ = false;
    elapsed_ = 100 * 3600.0;
  }
};

TEST_F(AnimationPlaybackTest, IntervalElapsedTimeDoesNotFreeze) {
  RefPtr<LongRunningInterval> action = adopt(new LongRunningInterval);
  double previous = action->getElapsedPrecise();
  for (int i = 0; i < 10; ++i) {
    action->step(1.0f / 60);
    EXPECT_NEAR(action->getElapsedPrecise() - previous, 1.0 / 60, 1e-6);
    previous = action->getElapsedPrecise();
  }
}

}  // namespace
}  // namespace kiln::test
