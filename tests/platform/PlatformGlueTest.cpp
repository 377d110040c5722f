// The platform entry points on a real director loop: nothing before the
// application, main-thread delivery of what arrives on other threads, text
// results, the image-saved event and the platform answers behind Application.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/app/AndroidHost.h"
#include "engine/app/Application.h"
#include "engine/app/Director.h"
#include "engine/app/EventDispatcher.h"
#include "engine/core/Thread.h"
#include "engine/io/FileUtils.h"
#include "engine/script/LuaEngine.h"
#include "platform/PlatformGlue.h"
#include "resource/ResService.h"
#include "support/TestSupport.h"

namespace kiln {
namespace {

using test::EngineFixture;
using test::LogCapture;

// Records what the library asks of the platform side.
class RecordingHost : public AndroidHost {
 public:
  // Counts the questions asked, so a test can tell an answer kept by the engine from one fetched
  // again.
  std::atomic<int> externalAsks{0};
  std::atomic<double> interval{0};
  std::string dialogTitle;
  std::string getAbsolutePathOnExternalStorage() override {
    ++externalAsks;
    return "/sdcard/ext";
  }
  void setAnimationInterval(double i) override { interval = i; }
  void showEditTextDialog(const std::string& title, const std::string&, int, int, int, int) override {
    dialogTitle = title;
  }
};

// Joins before returning, so whatever fn queues is already queued when the caller makes its next
// check, and a lambda may capture the caller's locals by reference.
void runOnOtherThread(const std::function<void()>& fn) {
  std::thread t(fn);
  t.join();
}

// C++ has no zero-length arrays, so one unused byte gives a non-null pointer to pass with length
// 0.
const uint8_t kEmpty[1] = {0};

// Every entry before the application exists: no effect, no crash.
TEST(PlatformGlueBeforeApp, EveryEntryDoesNothing) {
  // Starts capturing ahead of the first entry, so the zero-line check at the end covers all the
  // calls.
  LogCapture logs;
  ASSERT_EQ(platform::application(), nullptr);
  platform::drawFrame();
  platform::activityPaused();
  platform::activityResumed();
  platform::networkTypeChanged(2);
  platform::batteryLevelChanged(0.5f);
  platform::lowMemory();
  platform::networkSpeedChanged(100);
  platform::editTextResult(kEmpty, 0);
  platform::textFieldResult(kEmpty, 0);
  platform::textFieldChanged(kEmpty, 0);
  test::TempDir dir;
  // The input really exists, so an empty output comes from there being no application, not from an
  // unreadable source.
  test::writeFile(dir.file("in.pcm"), std::string(640, '\0'));
  platform::convertRecording(dir.file("in.pcm"), dir.file("out.amr"));
  platform::externalAssetPath("/sdcard/assets");
  platform::crashDumpPath("/sdcard/dumps");
  platform::makeNoContext();
  platform::makeContextCurrent();
  platform::imageSaved("/sdcard/pic.jpg");
  runOnOtherThread([] { platform::networkTypeChanged(3); platform::lowMemory(); });
  EXPECT_EQ(logs.lines().size(), 0u);
  EXPECT_EQ(test::readFile(dir.file("out.amr")), "");
  EXPECT_EQ(FileUtils::getInstance()->getExternalAssetPath(), "");
  EXPECT_FALSE(Director::hasInstance());
  // The path check above went through getInstance(), so the instance is dropped here to keep it
  // out of later tests.
  FileUtils::destroyInstance();
}

class PlatformGlueTest : public EngineFixture {
 protected:
  // The script has to be on disk before a test launches the application. Its handlers append to
  // the global table `seen`, so the joined text gives both which callbacks ran and in what order.
  void SetUp() override {
    EngineFixture::SetUp();
    host_ = std::make_shared<RecordingHost>();
    setAndroidHost(host_);
    writeScript("main", R"(
      seen = {}
      function Start() end
      function Update() end
      function OnNetworkChange(kind) seen[#seen + 1] = "net " .. kind .. (onMain() and " main" or " other") end
      function OnBatteryChange(level) seen[#seen + 1] = string.format("bat %.2f", level) end
      function Deactive() seen[#seen + 1] = "pause" end
      function BeforeActive() seen[#seen + 1] = "resume" end
      function Stop() end
      function seenText() return table.concat(seen, ",") end
    )");
  }
  void TearDown() override {
    // The registered contexts point at locals of the test body, which are gone by now, so they are
    // cleared first. The host stays set until the base fixture has shut the engine down.
    platform::setEditTextCallback(nullptr, nullptr);
    platform::setTextFieldCallbacks(nullptr, nullptr, nullptr);
    EngineFixture::TearDown();
    setAndroidHost(nullptr);
  }
  // Launches, with onMain() telling the scripts which thread runs them.
  void launchWithProbe() {
    // The Lua state is fetched after launch. Adding onMain this late works because main's top
    // level doesn't call it, and Lua looks globals up when a handler runs.
    launch();
    lua_State* L = LuaEngine::getInstance()->getLuaState();
    lua_pushcfunction(L, [](lua_State* L) -> int {
      lua_pushboolean(L, isMainThread());
      return 1;
    });
    lua_setglobal(L, "onMain");
  }
  // The platform's frame: queued notices, then the loop. The first frame
  // after the launch has no delta and only the queues run.
  void frame() {
    clock().advance(1.0 / 60);
    platform::drawFrame();
  }
  std::shared_ptr<RecordingHost> host_;
};

TEST_F(PlatformGlueTest, NoticesFromOtherThreadsRunOnTheMainThreadAtTheNextFrame) {
  launchWithProbe();
  // One thread makes all four calls, so their order is fixed and the text checked after the frame
  // also proves that the queue is first in, first out.
  runOnOtherThread([] {
    platform::networkTypeChanged(4);
    platform::batteryLevelChanged(0.25f);
    platform::activityPaused();
    platform::activityResumed();
  });
  EXPECT_EQ(luaString("seenText()"), "");  // queued, not run on the Java thread
  frame();
  EXPECT_EQ(luaString("seenText()"), "net 4 main,bat 0.25,pause,resume");
  platform::networkTypeChanged(1);  // on the main thread: at once
  EXPECT_EQ(luaString("seenText()"), "net 4 main,bat 0.25,pause,resume,net 1 main");
  // A resume from another thread gets through while the game is paused.
  runLua("seen = {}");
  // Called on the main thread, so the pause applies at once and the next frame already runs
  // paused. The later resume arrives through the queue, so that queue must keep running during a
  // pause, or the game could not wake up.
  platform::activityPaused();
  frame();
  runOnOtherThread([] { platform::activityResumed(); });
  frame();
  EXPECT_EQ(luaString("seenText()"), "pause,resume");
}

TEST_F(PlatformGlueTest, LowMemoryLogsAndSpeedReachesTheService) {
  launch();
  runOnOtherThread([] { platform::lowMemory(); });
  EXPECT_FALSE(logs().contains("++++++++++++onLowMemory++++++++++++"));
  frame();
  EXPECT_EQ(logs().count("++++++++++++onLowMemory++++++++++++"), 1u);
  runOnOtherThread([] { platform::networkSpeedChanged(120); });
  frame();
  EXPECT_EQ(ResService::getInstance()->getDownloadSpeedLimit(), 120);
}

// The two vectors grow together: index i in both describes the same call.
struct TextSeen {
  std::vector<std::string> texts;
  std::vector<bool> onMain;
};

// The context must point at a TextSeen that outlives the registration. The text is copied, so
// nothing depends on the pointer after the call.
void recordText(const char* text, void* context) {
  auto* seen = static_cast<TextSeen*>(context);
  seen->texts.emplace_back(text);
  seen->onMain.push_back(isMainThread());
}

TEST_F(PlatformGlueTest, TextResultsReachTheRegisteredCallbacks) {
  launch();
  TextSeen edit, field;
  // Opening the dialog also registers its callback and context; no separate setEditTextCallback
  // call is made before the results arrive.
  platform::showEditTextDialog("Name", "your name", 0, 0, 1, 12, &recordText, &edit);
  EXPECT_EQ(host_->dialogTitle, "Name");
  // Both text-field callbacks share one recorder, so changes and results land in a single list and
  // their relative order can be checked.
  platform::setTextFieldCallbacks(&recordText, &recordText, &field);
  // The accented letter takes two bytes, so the length passed below is 6 for 5 characters: lengths
  // count bytes.
  const std::string hello = "h\xC3\xA9llo";
  platform::editTextResult(kEmpty, 0);  // an empty array is the empty string
  platform::editTextResult(reinterpret_cast<const uint8_t*>(hello.data()), hello.size());
  runOnOtherThread([&] {
    platform::textFieldChanged(reinterpret_cast<const uint8_t*>("ab"), 2);
    platform::textFieldResult(reinterpret_cast<const uint8_t*>("abc"), 3);
  });
  EXPECT_EQ(field.texts.size(), 0u);
  frame();
  EXPECT_EQ(edit.texts, (std::vector<std::string>{"", hello}));
  EXPECT_EQ(field.texts, (std::vector<std::string>{"ab", "abc"}));
  for (bool main : field.onMain) EXPECT_TRUE(main);

  platform::setEditTextCallback(nullptr, nullptr);
  // With the callback cleared, the result is logged and dropped, and `edit` stays at its two
  // earlier texts.
  platform::editTextResult(reinterpret_cast<const uint8_t*>("late"), 4);
  EXPECT_TRUE(logs().contains("edit-text result arrived with no callback registered; dropped"));
  EXPECT_EQ(edit.texts.size(), 2u);
}

TEST_F(PlatformGlueTest, ImageSavedIsACustomEventOnTheMainThread) {
  launch();
  std::vector<std::string> paths;
  bool onMain = false;
  // The listener captures locals by reference, so the id is kept to remove it before they go out
  // of scope.
  const int id = Director::getInstance()->getEventDispatcher()->addCustomEventListener(
      "ImagePickerEvent", [&](void* data) {
        paths.push_back(*static_cast<std::string*>(data));
        onMain = isMainThread();
      });
  runOnOtherThread([] {
    std::string path = "/sdcard/DCIM/pic.jpg";
    platform::imageSaved(path);
    path.assign("overwritten");  // the entry copied it
  });
  EXPECT_TRUE(paths.empty());
  frame();
  // A second frame shows that the event is delivered once: a repeat would put two paths in the
  // list.
  frame();
  EXPECT_EQ(paths, std::vector<std::string>{"/sdcard/DCIM/pic.jpg"});
  EXPECT_TRUE(onMain);
  Director::getInstance()->getEventDispatcher()->removeListener(id);
}

TEST_F(PlatformGlueTest, PathsAndIntervalReachTheEngineAndThePlatform) {
  launch();
  runOnOtherThread([] { platform::externalAssetPath("/sdcard/obb/assets"); });
  frame();
  EXPECT_EQ(FileUtils::getInstance()->getExternalAssetPath(), "/sdcard/obb/assets");
  Director::getInstance()->setAnimationInterval(1.0 / 30);
  EXPECT_DOUBLE_EQ(host_->interval.load(), 1.0 / 30);
}

TEST_F(PlatformGlueTest, ExternalStoragePathIsAskedOnceWhenNoneIsSet) {
  FileUtils* files = FileUtils::getInstance();
  // Setting an empty path makes the next query ask the host. The host's "/sdcard/ext" comes back
  // with a slash added, and the second query is answered without asking again, so the count stays
  // at 1.
  files->setExternalStoragePath("");
  EXPECT_EQ(files->getExternalStoragePath(), "/sdcard/ext/");
  EXPECT_EQ(files->getExternalStoragePath(), "/sdcard/ext/");
  EXPECT_EQ(host_->externalAsks.load(), 1);
}

}  // namespace
}  // namespace kiln
