// The director's frame loop and the application's lifecycle, on the manual clock.
#include <thread>

#include "app/DispatchMsgNode.h"
#include "app/GameApp.h"
#include "engine/app/Director.h"
#include "engine/app/Scheduler.h"
#include "engine/audio/AudioEngine.h"
#include "engine/scene/Scene.h"
#include "engine/yvsdk/YVTool.h"
#include "platform/PlatformGlue.h"
#include "support/TestSupport.h"

namespace kiln {
namespace {

// The tests step a manual clock, let the Director run its frames, and read back what reached the
// scripts. This script stands at the receiving end: each hook appends "name:arguments" to one
// ordered list, so Start gives "Start:" and network type 3 gives "OnNetworkChange:3", while Update
// also stores its times as numbers. Later fixtures use the same stepping for the adaptive frame
// rate, and the last test drives a Scheduler directly without the engine.
const char* kRecorder = R"(
calls = {}
updates = {}
local function note(name, ...) calls[#calls + 1] = name .. ":" .. table.concat({...}, ",") end
function Start() note("Start") end
function Update(now, dt) updates[#updates + 1] = {now = now, dt = dt}; note("Update") end
function Deactive() note("Deactive") end
function BeforeActive() note("BeforeActive") end
function Stop() note("Stop") end
function OnNetworkChange(kind) note("OnNetworkChange", kind) end
function OnBatteryChange(level) note("OnBatteryChange", level) end
function callList() return table.concat(calls, " ") end
)";

class FrameLoopTest : public test::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    // Written before launch(), because launching already runs the script: Start is on record
    // before the first step.
    writeScript("main", kRecorder);
    launch();
  }
  int updates() { return static_cast<int>(luaNumber("#updates")); }
  // Needs at least one recorded Update; with none, the Lua expression would index nil. Tests
  // therefore check the count first.
  double lastDt() { return luaNumber("updates[#updates].dt"); }
  std::string callList() { return luaString("callList()"); }
  GameApp* app() { return static_cast<GameApp*>(platform::application()); }
};

TEST_F(FrameLoopTest, FirstFrameHasZeroDeltaAndIsSkipped) {
  EXPECT_EQ(callList(), "Start:");
  step(0.016);
  EXPECT_EQ(updates(), 0) << "the first delta is 0, so the frame is skipped";
  step(0.016);
  ASSERT_EQ(updates(), 1);
  EXPECT_NEAR(lastDt(), 0.016, 1e-6);
}

TEST_F(FrameLoopTest, DeltaRulesOnTheClock) {
  struct Case {
    double advance;
    double expectedDt;  // < 0: the frame is skipped
  };
  // The rows share one running clock, so their order matters: 0.19 straight after the 3 second
  // stall shows that the time cut from the stall is not added to the next frame.
  const Case cases[] = {
      {0.016, 0.016},         // ordinary frame
      {3.0, 0.016666668},     // a stall counts as 1/60
      {0.19, 0.19},           // up to 0.2 the delta is kept
      {0.2001, 0.016666668},
      {0.0, -1},              // no time passed: skipped
      {1e-8, -1},             // below single-precision epsilon: skipped
      {0.05, 0.05},
  };
  step(0.016);  // the launch frame
  for (const Case& c : cases) {
    const int before = updates();
    step(c.advance);
    if (c.expectedDt < 0) {
      EXPECT_EQ(updates(), before) << "advance " << c.advance;
    } else {
      ASSERT_EQ(updates(), before + 1) << "advance " << c.advance;
      EXPECT_NEAR(lastDt(), c.expectedDt, 1e-6) << "advance " << c.advance;
    }
  }
}

TEST_F(FrameLoopTest, UpdateGetsTimeSinceStartInSinglePrecision) {
  // The first step is skipped and the deltas of 0.25 exceed 0.2, so each is cut to 1/60. The time
  // passed to Update still reads 0.75, so it comes from the clock and is not a sum of deltas.
  steps(3, 0.25);
  // Director start at 0; clock at 0.75 on the third step.
  EXPECT_NEAR(luaNumber("updates[#updates].now"), 0.75, 1e-6);
}

TEST_F(FrameLoopTest, BackgroundStopsFramesAndForegroundResumes) {
  steps(2);
  const int before = updates();
  platform::activityPaused();
  EXPECT_NE(callList().find("Deactive:"), std::string::npos);
  EXPECT_TRUE(Director::getInstance()->isRenderPaused());
  // Read after the pause, so that only pumps made while in the background would change it.
  const uint64_t pumps = YVSDK::YVTool::getInstance()->dispatchCalls();
  steps(5);
  EXPECT_EQ(updates(), before) << "no Update in the background";
  EXPECT_EQ(YVSDK::YVTool::getInstance()->dispatchCalls(), pumps) << "no message pump in the background";

  platform::activityResumed();
  EXPECT_NE(callList().find("BeforeActive:"), std::string::npos);
  EXPECT_FALSE(Director::getInstance()->isRenderPaused());
  step();
  EXPECT_EQ(updates(), before) << "the first frame after resuming has delta 0";
  step();
  EXPECT_EQ(updates(), before + 1);
  EXPECT_NEAR(lastDt(), 1.0 / 60, 1e-6);

  const auto& audio = AudioEngine::getInstance()->calls();
  // Must stop the test when it fails: with fewer than two entries, size() - 2 would wrap around to
  // a huge index.
  ASSERT_GE(audio.size(), 2u);
  EXPECT_EQ(audio[audio.size() - 2], "pauseBackgroundMusic");
  EXPECT_EQ(audio.back(), "resumeBackgroundMusic");
}

TEST_F(FrameLoopTest, DeviceNotificationsReachTheScripts) {
  platform::networkTypeChanged(3);
  platform::batteryLevelChanged(0.5f);
  EXPECT_NE(callList().find("OnNetworkChange:3"), std::string::npos);
  EXPECT_NE(callList().find("OnBatteryChange:0.5"), std::string::npos);
}

TEST_F(FrameLoopTest, NotificationsFromAnotherThreadArriveOnTheMainThread) {
  // join() makes sure both notifications have been posted before the check below, so their absence
  // means they were queued and not merely late.
  std::thread([] {
    platform::networkTypeChanged(7);
    platform::batteryLevelChanged(0.25f);
  }).join();
  EXPECT_EQ(callList().find("OnNetworkChange:7"), std::string::npos) << "not called off the main thread";
  // The first frame after launch has delta 0, so the second step provides an ordinary one.
  steps(2);
  const std::string calls = callList();
  const size_t network = calls.find("OnNetworkChange:7");
  const size_t battery = calls.find("OnBatteryChange:0.25");
  ASSERT_NE(network, std::string::npos);
  ASSERT_NE(battery, std::string::npos);
  EXPECT_LT(network, battery) << "order is kept";
}

TEST_F(FrameLoopTest, MessagePumpRunsOncePerFrameAndLaunchTwiceMakesNoSecondPump) {
  DispatchMsgNode* pump = app()->messagePumpNode();
  ASSERT_NE(pump, nullptr);
  EXPECT_TRUE(pump->isScheduled());
  // A second launch must keep the existing node. A second pump would show as six dispatches over
  // the three frames below, not three.
  app()->applicationDidFinishLaunching();
  EXPECT_EQ(app()->messagePumpNode(), pump);
  step();  // skipped frame
  const uint64_t before = YVSDK::YVTool::getInstance()->dispatchCalls();
  steps(3);
  EXPECT_EQ(YVSDK::YVTool::getInstance()->dispatchCalls(), before + 3);
}

TEST_F(FrameLoopTest, EndCallsStopThenPurgesOnTheNextLoop) {
  steps(2);
  Director* director = Director::getInstance();
  // Stop is called before end() returns, but the purge waits for the next pass of the loop. The
  // script state outlives the purge, so updates() can still be read afterwards.
  director->end();
  EXPECT_NE(callList().find("Stop:"), std::string::npos);
  EXPECT_FALSE(director->isPurged());
  step();
  EXPECT_TRUE(director->isPurged());
  const int before = updates();
  steps(2);
  EXPECT_EQ(updates(), before);
}

TEST_F(FrameLoopTest, ScriptQuitEndsTheEngine) {
  runLua("Director:getInstance():quit()");
  EXPECT_NE(callList().find("Stop:"), std::string::npos);
  step();
  EXPECT_TRUE(Director::getInstance()->isPurged());
}

TEST_F(FrameLoopTest, PacingSleepsOutTheRestOfTheInterval) {
  // Sleeping moves the manual clock forward, so a paced frame ends at its full interval as it
  // would in real time.
  clock().setSleepAdvances(true);
  Director::getInstance()->setAnimationInterval(0.02);
  step(0.005);
  step(0.005);  // 5 ms into a 20 ms interval: sleep 15 ms
  const uint64_t slept = clock().sleptMicroseconds();
  step(0.005);
  // Earlier frames may have slept too, so only the difference counts: 20 ms - 5 ms = 15000
  // microseconds, with 2 allowed for rounding.
  const uint64_t sleptThisFrame = clock().sleptMicroseconds() - slept;
  EXPECT_NEAR(static_cast<double>(sleptThisFrame), 15000.0, 2.0);
}

class FpsRangeTest : public test::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    writeScript("main", "function Update() end");
    launch();
    // The frame-rate range reacts to the running scene's camera, so a scene is needed. The step
    // afterwards uses up the launch frame with delta 0.
    scene_ = Scene::create();
    Director::getInstance()->runWithScene(scene_);
    step();
  }
  Scene* scene_ = nullptr;
};

TEST_F(FpsRangeTest, StillCameraFallsToTheMinimumAndStays) {
  Director* d = Director::getInstance();
  d->setAnimationInterval(1.0 / 60);
  d->setFPSRange(true, 30, 60, 1.0f);
  float previous = d->getCurrentFrameRate();
  ASSERT_FLOAT_EQ(previous, 60.0f);
  // The rate falls by 1 a frame, so 60 to 30 takes 30 frames; the other ten show that it stays
  // there.
  for (int i = 0; i < 40; ++i) {
    step();
    const float r = d->getCurrentFrameRate();
    EXPECT_GE(r, 30.0f);
    EXPECT_LE(r, previous);
    previous = r;
  }
  EXPECT_FLOAT_EQ(d->getCurrentFrameRate(), 30.0f);
  steps(5);
  EXPECT_FLOAT_EQ(d->getCurrentFrameRate(), 30.0f);
}

TEST_F(FpsRangeTest, FractionalStepsEndExactlyAtTheMinimum) {
  Director* d = Director::getInstance();
  d->setAnimationInterval(1.0 / 60);
  d->setFPSRange(true, 30, 60, 0.1f);
  // The fall needs (60 - 30) / 0.1 = 300 frames. 0.1 has no exact float value, so the repeated
  // subtraction can miss 30 slightly, and the result has to be held at the minimum.
  steps(400);
  EXPECT_FLOAT_EQ(d->getCurrentFrameRate(), 30.0f) << "float drift must not end the fall below the range";
}

TEST_F(FpsRangeTest, DirtyCameraClimbsThenAlternatesAtTheMaximum) {
  Director* d = Director::getInstance();
  d->setAnimationInterval(1.0 / 60);
  d->setFPSRange(true, 30, 60, 5.0f);
  // Six steps of 5 bring 60 down to 30, and ten frames leave room to spare. With the camera dirty
  // the same six steps lead back up; at the maximum the rate drops one step to 55 and climbs
  // again.
  steps(10);
  ASSERT_FLOAT_EQ(d->getCurrentFrameRate(), 30.0f);
  scene_->setCameraDirty(true);
  steps(6);
  EXPECT_FLOAT_EQ(d->getCurrentFrameRate(), 60.0f);
  step();
  EXPECT_FLOAT_EQ(d->getCurrentFrameRate(), 55.0f);
  step();
  EXPECT_FLOAT_EQ(d->getCurrentFrameRate(), 60.0f);
}

TEST_F(FpsRangeTest, InvalidRangesAreIgnored) {
  Director* d = Director::getInstance();
  d->setAnimationInterval(1.0 / 60);
  struct Case {
    int min, max;
    float step;
  };
  // Refused are a minimum of zero or below, a minimum above the maximum, and a step that is not
  // positive. The rate must then stay at the 60 set by the animation interval.
  for (const Case& c : {Case{0, 60, 1}, Case{-5, 60, 1}, Case{40, 30, 1}, Case{30, 60, 0}, Case{30, 60, -1}}) {
    d->setFPSRange(true, c.min, c.max, c.step);
    EXPECT_FALSE(d->isFPSRangeEnabled()) << c.min << ".." << c.max << " step " << c.step;
    steps(3);
    EXPECT_FLOAT_EQ(d->getCurrentFrameRate(), 60.0f);
  }
}

TEST_F(FpsRangeTest, ScriptsSetTheRange) {
  runLua("Director:getInstance():setFPSRange(true, 20, 40, 10)");
  EXPECT_TRUE(Director::getInstance()->isFPSRangeEnabled());
  // Even from 60, steps of 10 reach 20 in four frames.
  steps(5);
  EXPECT_FLOAT_EQ(Director::getInstance()->getCurrentFrameRate(), 20.0f);
}

TEST(SchedulerTest, PrioritiesOrderAndChangesDuringUpdate) {
  Scheduler s;
  std::string order;
  int a = 0, b = 0, c = 0, d = 0;
  // The addresses of the ints serve only as keys that identify each entry; their values are not
  // used.
  s.scheduleUpdate(&a, 0, false, [&](float) { order += "a"; });
  s.scheduleUpdate(&b, Scheduler::PRIORITY_SYSTEM, false, [&](float) { order += "b"; });
  s.scheduleUpdate(&c, 0, false, [&](float) {
    order += "c";
    // By the time c runs, a has already had its turn, so removing it shows only in the next pass.
    // The newly added d likewise waits for that pass, although -1 sorts before c.
    s.unscheduleUpdate(&a);
    s.scheduleUpdate(&d, -1, false, [&](float) { order += "d"; });
  });
  s.performFunctionInMainThread([&] { order += "q"; });
  s.update(0.1f);
  EXPECT_EQ(order, "bacq") << "system priority first, then registration order; queued functions after";
  order.clear();
  s.update(0.1f);
  // The second pass runs b, then d at -1, then c at 0. The queued function ran once and is gone,
  // and scheduling d again from c does not make it run twice here.
  EXPECT_EQ(order, "bdc");
}

}  // namespace
}  // namespace kiln
