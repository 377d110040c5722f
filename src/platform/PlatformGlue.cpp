/*
 * Relays platform events to the game. rendererCreated builds the view and the application; until
 * then the event handlers do nothing. destroyApplication returns to that state, so a later
 * rendererCreated builds everything again.
 */
#include "platform/PlatformGlue.h"

#include "app/EngineHooks.h"
#include "app/GameApp.h"
#include "engine/app/Director.h"
#include "engine/app/GLView.h"
#include "engine/core/Log.h"
#include "engine/core/Thread.h"
#include "engine/io/FileUtils.h"
#include "resource/ResService.h"

namespace kiln::platform {
namespace {
GameApp* g_app = nullptr;
bool g_rendererCreated = false;
}  // namespace

void rendererCreated(int width, int height, const ViewFactory& makeView) {
  // Android can create the rendering surface more than once in a process, and a repeated call must
  // not build a second application.
  if (g_rendererCreated) return;
  g_rendererCreated = true;
  markMainThread();
  installEngineHooks();
  Director* director = Director::getInstance();
  GLView* view = makeView ? makeView(width, height) : nullptr;
  if (!view) view = new GLView("Android app", static_cast<float>(width), static_cast<float>(height));
  director->setOpenGLView(view);
  // Gives up this function's own reference now that the director has the view.
  view->release();
  g_app = new GameApp;
  g_app->applicationDidFinishLaunching();
}

void activityPaused() {
  if (g_app) g_app->applicationDidEnterBackground();
}

void activityResumed() {
  if (g_app && Director::getInstance()->getOpenGLView()) g_app->applicationWillEnterForeground();
}

void networkTypeChanged(int type) {
  if (g_app) g_app->onNetworkChange(type);
}

void batteryLevelChanged(float level) {
  if (g_app) g_app->onBatteryChange(level);
}

void lowMemory() {
  if (!g_app) return;
  log("++++++++++++onLowMemory++++++++++++");
  Director::getInstance()->purgeCachedData();
}

void networkSpeedChanged(long kbPerSecond) {
  if (g_app) ResService::getInstance()->setDownloadSpeedLimit(kbPerSecond);
}

Application* application() { return g_app; }

void destroyApplication() {
  // The application goes first, so its destructor runs while the director still exists. Clearing
  // the pointer makes later events do nothing.
  delete g_app;
  g_app = nullptr;
  Director::destroyInstance();
  g_rendererCreated = false;
}

}  // namespace kiln::platform
