// The bridge on a running engine: callback references, a second bridge on
// the initialised kit, and the application's end with a bridge alive.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/audio/AudioEngine.h"
#include "engine/io/FileUtils.h"
#include "engine/yvsdk/FakeVoiceScript.h"
#include "engine/yvsdk/YVTool.h"
#include "support/TestSupport.h"
#include "voice/KilnYVTool.h"

namespace kiln {
namespace {

// Runs Lua scripts against the voice bridge on a launched engine and checks what reaches the
// callback, what stays referenced and what is torn down. Callbacks append to the global events
// table through record, and stepUntil runs frames until an asynchronous answer has landed there.
// The kit outlives a bridge, so the tests can drop one and look at what it left behind.
class VoiceBridge : public test::EngineFixture {
 protected:
  void SetUp() override {
    YVSDK::fake::clearScript();
    EngineFixture::SetUp();
    writeScript("main", "events = {} function Start() end function Update() end function Stop() end\n"
                        "function record(name, data) events[#events + 1] = name .. ' ' .. data end\n");
    launch();
  }
  // Steps frames until the Lua expression is true (bounded, in real time:
  // the voice library answers on its own clock).
  bool stepUntil(const std::string& expression) {
    // The expression is tested before the first frame, so one that already holds costs none; 3000
    // sleeps of at least 1 ms allow three seconds or more.
    for (int i = 0; i < 3000; ++i) {
      if (luaString("tostring(" + expression + ")") == "true") return true;
      step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
};

TEST_F(VoiceBridge, CallbacksAreReleasedWhenReplacedAndWhenTheBridgeGoes) {
  // Weak keys do not keep the functions alive, so after a collection n counts just those still
  // referenced elsewhere; the locals are set to nil for the same reason. Of first and second, one
  // should remain.
  runLua(R"(
    weak = setmetatable({}, {__mode = "k"})
    local first = function(name, data) record('first:' .. name, data) end
    weak[first] = true
    tool = KilnYVTool:getInstance()
    tool:setCallback(first)
    first = nil
    local second = function(name, data) record(name, data) end
    weak[second] = true
    tool:setCallback(second)
    second = nil
    collectgarbage() collectgarbage()
    n = 0 for _ in pairs(weak) do n = n + 1 end
  )");
  EXPECT_EQ(luaNumber("n"), 1) << "the replaced callback is still referenced";
  runLua("tool:cpLogin('hero', 'u7')");
  ASSERT_TRUE(stepUntil("#events == 1"));
  EXPECT_EQ(luaString("events[1]"), "login login succeedUId:u7");

  runLua(R"(
    tool:destoryInstance()
    collectgarbage() collectgarbage()
    n = 0 for _ in pairs(weak) do n = n + 1 end
  )");
  EXPECT_EQ(luaNumber("n"), 0) << "the bridge's callback outlived it";
  EXPECT_FALSE(KilnYVTool::hasInstance());
  // The kit is still there, and a listener left in it could be called after its bridge is gone.
  EXPECT_EQ(YVSDK::YVTool::getInstance()->listenerCount(YVSDK::kNotifyLogin), 0u);
}

TEST_F(VoiceBridge, ASecondBridgeUsesTheKitAlreadyStarted) {
  runLua("tool = KilnYVTool:getInstance() tool:destoryInstance()");
  logs().clear();
  runLua("tool = KilnYVTool:getInstance() tool:setCallback(record) tool:upLoadFile('v/a.amr', 'f9')");
  EXPECT_FALSE(logs().contains("YVIM_Init")) << "a second init keeps the first";
  ASSERT_TRUE(stepUntil("#events == 1"));
  EXPECT_EQ(luaString("events[1]"), "upLoadFile 0##http://voice.invalid/f9#100");
  EXPECT_TRUE(FileUtils::getInstance()->isDirectoryExist(writable() + "voice"));
}

TEST_F(VoiceBridge, TheApplicationEndsWithABridgeMidRecording) {
  AudioEngine::getInstance()->playBackgroundMusic("bgm", true);
  runLua("tool = KilnYVTool:getInstance() tool:setCallback(record) tool:startRecord('v/a.amr', 1, '') "
         "tool:stopRecord()");
  // No frame has run since stopRecord, so the end of the recording is not dispatched and the music
  // stays paused.
  EXPECT_EQ(KilnYVTool::getInstance()->activeCount(), 1);
  EXPECT_TRUE(AudioEngine::getInstance()->isBackgroundMusicPaused());
  // The fixture's teardown ends the application with the answer outstanding
  // or queued: the bridge and the kit go before the script state.
}

TEST_F(VoiceBridge, ACallbackSetAndCalledFromACoroutine) {
  // The callback is set from a coroutine that is suspended when the upload's answer arrives, and
  // is called again while that coroutine runs.
  runLua(R"(
    co = coroutine.create(function()
      local tool = KilnYVTool:getInstance()
      tool:setCallback(function(name, data) record(name, data) end)
      tool:upLoadFile('v/c.amr', 'c1')
      coroutine.yield()
      tool:startRecord('v/c.amr', 2, 'co')
    end)
    assert(coroutine.resume(co))
  )");
  ASSERT_TRUE(stepUntil("#events == 1"));
  EXPECT_EQ(luaString("events[1]"), "upLoadFile 0##http://voice.invalid/c1#100");
  // startRecord reports within the call, so events[2] is there without stepping.
  runLua("assert(coroutine.resume(co))");
  EXPECT_EQ(luaString("events[2]"), "startRecord v/c.amr#2#co");
  EXPECT_EQ(luaString("coroutine.status(co)"), "dead");
}

}  // namespace
}  // namespace kiln
