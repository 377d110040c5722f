#include "platform/PlatformGlue.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "app/EngineHooks.h"
#include "app/GameApp.h"
#include "engine/app/AndroidHost.h"
#include "engine/app/Director.h"
#include "engine/app/EventDispatcher.h"
#include "engine/app/GLView.h"
#include "engine/app/Scheduler.h"
#include "engine/core/Log.h"
#include "engine/core/Thread.h"
#include "engine/io/FileUtils.h"
#include "engine/render/Renderer.h"
#include "platform/AmrConversion.h"
#include "platform/CurlHttpTransport.h"

namespace kiln::platform {
namespace {
// Written on the main thread; read by entries on any thread.
std::atomic<GameApp*> g_app{nullptr};
bool g_rendererCreated = false;

struct TextCallbacks {
  TextCallback editText = nullptr;
  void* editTextContext = nullptr;
  TextCallback fieldResult = nullptr;
  TextCallback fieldChanged = nullptr;
  void* fieldContext = nullptr;
};
std::mutex g_textMutex;
TextCallbacks g_text;

// Work from other threads waits here for the next drawFrame(), which runs it
// before the frame even while the game is paused (a resume must get through).
std::mutex g_queueMutex;
std::vector<std::function<void()>> g_queue;

void runQueued() {
  std::vector<std::function<void()>> queued;
  {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    queued.swap(g_queue);
  }
  for (auto& fn : queued)
    if (g_app.load()) fn();
}

// Runs fn now on the main thread, else queues it there; it runs only while
// the application exists.
void onMainThread(std::function<void()> fn) {
  if (isMainThread()) {
    if (g_app.load()) fn();
    return;
  }
  if (!g_app.load()) return;
  {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    g_queue.push_back(std::move(fn));
  }
  // Loops that run the director without drawFrame() get the queue at the
  // next scheduler update; whichever comes first runs it. (Never create a
  // director from this thread.)
  if (Director::hasInstance())
    Director::getInstance()->getScheduler()->performFunctionInMainThread([] { runQueued(); });
}

enum class TextRole { EditText, FieldResult, FieldChanged };

void textResult(TextRole role, const uint8_t* bytes, size_t length) {
  if (!g_app.load()) return;
  // A copy of the bytes (an empty array is the empty string); the callback
  // reads it as a C string.
  std::string text = bytes ? std::string(reinterpret_cast<const char*>(bytes), length) : std::string();
  onMainThread([role, text = std::move(text)] {
    TextCallback callback = nullptr;
    void* context = nullptr;
    {
      std::lock_guard<std::mutex> lock(g_textMutex);
      if (role == TextRole::EditText) {
        callback = g_text.editText;
        context = g_text.editTextContext;
      } else {
        callback = role == TextRole::FieldResult ? g_text.fieldResult : g_text.fieldChanged;
        context = g_text.fieldContext;
      }
    }
    static const char* const kNames[] = {"edit-text result", "text-field result", "text-field change"};
    if (!callback) {
      log("platform: a %s arrived with no callback registered; dropped", kNames[static_cast<int>(role)]);
      return;
    }
    callback(text.c_str(), context);
  });
}

}  // namespace

void rendererCreated(int width, int height, const ViewFactory& makeView) {
  if (g_rendererCreated) return;
  g_rendererCreated = true;
  markMainThread();
  installEngineHooks();
  installCurlHttpTransport();
  Director* director = Director::getInstance();
  GLView* view = makeView ? makeView(width, height) : nullptr;
  if (!view) view = new GLView("Android app", static_cast<float>(width), static_cast<float>(height));
  director->setOpenGLView(view);
  view->release();
  auto* app = new GameApp;
  g_app.store(app);
  app->applicationDidFinishLaunching();
}

void drawFrame() {
  if (!g_app.load() || !isMainThread()) return;
  runQueued();
  if (g_app.load()) Director::getInstance()->mainLoop();
}

void activityPaused() {
  onMainThread([] { g_app.load()->applicationDidEnterBackground(); });
}

void activityResumed() {
  onMainThread([] {
    if (Director::getInstance()->getOpenGLView()) g_app.load()->applicationWillEnterForeground();
  });
}

void networkTypeChanged(int type) {
  onMainThread([type] { g_app.load()->onNetworkChange(type); });
}

void batteryLevelChanged(float level) {
  onMainThread([level] { g_app.load()->onBatteryChange(level); });
}

void lowMemory() {
  onMainThread([] { g_app.load()->onLowMemory(); });
}

void networkSpeedChanged(long kbPerSecond) {
  // The limit itself is atomic, but the service it belongs to lives and dies
  // on the main thread.
  onMainThread([kbPerSecond] { g_app.load()->onNetworkSpeedChange(kbPerSecond); });
}

void setEditTextCallback(TextCallback callback, void* context) {
  std::lock_guard<std::mutex> lock(g_textMutex);
  g_text.editText = callback;
  g_text.editTextContext = context;
}

void setTextFieldCallbacks(TextCallback result, TextCallback changed, void* context) {
  std::lock_guard<std::mutex> lock(g_textMutex);
  g_text.fieldResult = result;
  g_text.fieldChanged = changed;
  g_text.fieldContext = context;
}

void showEditTextDialog(const std::string& title, const std::string& message, int inputMode, int inputFlag,
                        int returnType, int maxLength, TextCallback callback, void* context) {
  setEditTextCallback(callback, context);
  androidHost()->showEditTextDialog(title, message, inputMode, inputFlag, returnType, maxLength);
}

void editTextResult(const uint8_t* bytes, size_t length) { textResult(TextRole::EditText, bytes, length); }
void textFieldResult(const uint8_t* bytes, size_t length) { textResult(TextRole::FieldResult, bytes, length); }
void textFieldChanged(const uint8_t* bytes, size_t length) { textResult(TextRole::FieldChanged, bytes, length); }

void convertRecording(const std::string& inPath, const std::string& outPath) {
  if (g_app.load()) changePcmToAmrAndSave(inPath, outPath);
}

void externalAssetPath(const std::string& path) {
  onMainThread([path] { FileUtils::getInstance()->setExternalAssetPath(path); });
}

void crashDumpPath(const std::string& path) { (void)path; }

void makeNoContext() {
  if (!g_app.load() || !Director::hasInstance()) return;
  if (Renderer* renderer = Director::getInstance()->getRenderer()) renderer->makeNoContext();
}

void makeContextCurrent() {
  if (!g_app.load() || !Director::hasInstance()) return;
  if (Renderer* renderer = Director::getInstance()->getRenderer()) renderer->makeContextCurrent();
}

void imageSaved(const std::string& path) {
  if (!g_app.load() || !Director::hasInstance()) return;
  // Always queued, so the listener runs after the entry returned.
  Director::getInstance()->getScheduler()->performFunctionInMainThread([path] {
    if (!g_app.load()) return;
    std::string copy = path;
    Director::getInstance()->getEventDispatcher()->dispatchCustomEvent("ImagePickerEvent", &copy);
  });
}

Application* application() { return g_app.load(); }

void destroyApplication() {
  delete g_app.exchange(nullptr);
  {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    g_queue.clear();
  }
  Director::destroyInstance();
  g_rendererCreated = false;
}

}  // namespace kiln::platform
