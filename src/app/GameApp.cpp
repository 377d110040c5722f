/*
 * Ties the engine's life cycle to the Lua scripts. Launch prepares the view, bindings and resource
 * packs, runs the main module and calls its Start; after that each logicUpdate calls the script's
 * Update, and background, foreground, device and end events call other script globals. The script
 * state belongs to the main thread, so device events from other threads are queued there first.
 * The destructor takes the services down in a fixed order that keeps the script state until the
 * holders of script functions are gone.
 */
#include "app/GameApp.h"

#include "app/AppSettings.h"
#include "app/DispatchMsgNode.h"
#include "engine/app/Director.h"
#include "app/EngineHooks.h"
#include "engine/app/GLView.h"
#include "engine/app/Scheduler.h"
#include "app/ScriptSetup.h"
#include "engine/audio/AudioEngine.h"
#include "engine/core/AutoreleasePool.h"
#include "engine/core/Thread.h"
#include "engine/crashreport/CrashReport.h"
#include "resource/ResService.h"
#include "engine/script/LuaEngine.h"
#include "engine/io/HttpClient.h"
#include "platform/ImagePicker.h"
#include "ui/ControlFactoryManager.h"
#include "ui/ControlPropertyManager.h"
#include "ui/ControlRadioButtonManager.h"
#include "ui/StyleManager.h"
#include "update/DownloadManager.h"
#include "update/NewUpdateManager.h"
#include "update/VersionManager.h"
#include "voice/VoiceBindings.h"

namespace kiln {

const char* const UpdateFunction = "Update";
const char* const packs = "game.data";

GameApp::GameApp() {
  installEngineHooks();
  // A pool that is already current is used as it is; ownPool_ stays null then, and the reset in
  // the destructor does nothing.
  if (!AutoreleasePool::current()) ownPool_ = std::make_unique<AutoreleasePool>();
}

GameApp::~GameApp() {
  if (messagePump_) {
    // The pump stops before the voice service shuts down, so no later frame can run it against a
    // closed service. The release matches the retain taken at launch.
    messagePump_->unscheduleUpdate();
    messagePump_->release();
    messagePump_ = nullptr;
  }
  shutdownVoice();
  AudioEngine::end();
  NewUpdateManager::releaseInstance();
  // The pack updaters hold script function references: they go while the
  // script state is still there.
  VersionManager::releaseInstance();
  DownloadManager::releaseInstance();
  ControlRadioButtonManager::releaseInstance();
  ControlFactoryManager::releaseInstance();
  ControlPropertyManager::releaseInstance();
  StyleManager::releaseInstance();
  // The picker holds a script function; its transfers end before the state goes.
  ImagePicker::destroyInstance();
  HttpClient::destroyInstance();
  // Comes after the updaters and the picker, whose script function references need a living state
  // to be given back.
  ScriptEngineManager::destroyInstance();
  ScriptHandlerMgr::destroyInstance();
  // Drops objects still waiting for their autorelease, also when the current pool belongs to the
  // host and not to this object.
  if (AutoreleasePool* pool = AutoreleasePool::current()) pool->clear();
  ownPool_.reset();
}

bool GameApp::applicationDidFinishLaunching() {
  CrashReport::init(appSettings().crashReporterAppId, false);

  Director* director = Director::getInstance();
  // A host may have set its own view before launch; the default one is made only when there is
  // none.
  if (!director->getOpenGLView()) {
    GLView* view = new GLView("game", 1136, 640, 1.0f);
    director->setOpenGLView(view);
    view->release();
  }
  director->getOpenGLView()->setDesignResolutionSize(1136, 640, ResolutionPolicy::ADAPTIVE);
  director->setAnimationInterval(0.001);

  LuaEngine* engine = LuaEngine::getInstance();
  lua_State* L = engine->getLuaState();
  // The bindings must be in place before main is required below, because its top-level code may
  // already use them.
  registerNetworkSet(L);
  registerSystemSet(L);
  registerManualSystemSet(L);
  AudioEngine::registerScriptModule(L);
  CrashReport::installLuaAgent(L);

  // Both packs are opened before any script runs, the base pack first and the patch pack over it.
  ResService::getInstance()->OpenAssetsPak(packs);
  // What a hot update patched in stays in effect after a restart.
  ResService::getInstance()->OpenPatchPakIfExists(packs);
  NewUpdateManager::getInstance()->InitLocalFiles();

  ScriptEngineManager::getInstance()->setScriptEngine(engine);
  engine->getLuaStack()->executeString("require (\"main\") \n");
  // Start is looked up only after main has run, since that is what defines it.
  callGlobal("Start");

  if (!messagePump_) {
    auto* node = new DispatchMsgNode;
    if (node->init()) {
      // autorelease gives the creation reference to the pool and retain adds one for messagePump_,
      // so the node outlives the pool's next clearing. A node whose init fails still has just the
      // creation reference, which the other branch releases.
      node->autorelease();
      node->retain();
      messagePump_ = node;
    } else {
      node->release();
    }
  }
  if (messagePump_ && !messagePump_->isScheduled()) messagePump_->scheduleOnce();
  return true;
}

void GameApp::applicationDidEnterBackground() {
  Director* director = Director::getInstance();
  director->stopAnimation();
  AudioEngine::getInstance()->pauseBackgroundMusic();
  // Scripts hear of the change before the caches are recycled, and rendering is paused last.
  callGlobal("Deactive");
  RecycleCache();
  director->pausedRender(true);
}

void GameApp::applicationWillEnterForeground() {
  Director* director = Director::getInstance();
  director->startAnimation();
  AudioEngine::getInstance()->resumeBackgroundMusic();
  // Runs while rendering is still paused, so scripts can prepare before the next frame is shown.
  callGlobal("BeforeActive");
  director->pausedRender(false);
}

void GameApp::onEnd() { callGlobal("Stop"); }

void GameApp::logicUpdate(float) {
  if (!LuaEngine::hasInstance()) return;
  Director* director = Director::getInstance();
  LuaStack* stack = LuaEngine::getInstance()->getLuaStack();
  lua_State* L = stack->getLuaState();
  // Looked up afresh on each call, so scripts may define or replace Update at any time. The value
  // is popped again because executeGlobalFunction finds the function by name.
  lua_getglobal(L, UpdateFunction);
  const bool present = lua_isfunction(L, -1);
  lua_pop(L, 1);
  if (!present) {
    if (!updateMissingLogged_) stack->reportError("global 'Update' is not a function");
    updateMissingLogged_ = true;
    return;
  }
  // Arms the report again: if Update is missing for 100 frames, then defined, then removed, two
  // errors are logged, not one and not hundreds.
  updateMissingLogged_ = false;
  // Update receives the last update time first and the frame delta second; the count of 2 below
  // must match these pushes.
  stack->pushNumber(director->getLastUpdateTime());
  stack->pushNumber(director->getDeltaTime());
  stack->executeGlobalFunction(UpdateFunction, 2);
}

void GameApp::onNetworkChange(int type) {
  // Off the main thread the call queues itself and returns; the queued run passes this check. It
  // captures this, so the application must still exist when the scheduler gets to it.
  if (!isMainThread()) {
    // The script state belongs to the main thread.
    Director::getInstance()->getScheduler()->performFunctionInMainThread([this, type] { onNetworkChange(type); });
    return;
  }
  LuaStack* stack = LuaEngine::getInstance()->getLuaStack();
  stack->pushInt(type);
  stack->executeGlobalFunction("OnNetworkChange", 1);
}

void GameApp::onBatteryChange(float level) {
  if (!isMainThread()) {
    Director::getInstance()->getScheduler()->performFunctionInMainThread([this, level] { onBatteryChange(level); });
    return;
  }
  LuaStack* stack = LuaEngine::getInstance()->getLuaStack();
  stack->pushNumber(level);
  stack->executeGlobalFunction("OnBatteryChange", 1);
}

// The resource service's limit is atomic: any thread may set it.
void GameApp::onNetworkSpeedChange(long kbPerSecond) {
  // A limit that arrives before the service exists is dropped, not kept for later.
  if (ResService::hasInstance()) ResService::getInstance()->setDownloadSpeedLimit(kbPerSecond);
}

void GameApp::onSize(int, int) {}

void GameApp::RecycleCache() { Director::getInstance()->recycleCache(); }

void GameApp::callGlobal(const char* name) {
  // Without a script engine there is nothing to notify, so an event that comes too early ends
  // here.
  if (!LuaEngine::hasInstance()) return;
  LuaEngine::getInstance()->getLuaStack()->executeGlobalFunction(name, 0);
}

}  // namespace kiln
