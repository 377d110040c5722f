/*
 * Builds and tears down three singletons on demand: the Lua engine, the manager that names the
 * active engine, and a table of script handlers keyed by native object and event kind. The engine
 * gets its state from the installed factory, so the factory must be set before the first
 * getInstance(). Handler references are released through the engine's LuaStack, and the table asks
 * hasInstance() first so that a late removal does not create a new engine.
 */
#include "engine/script/LuaEngine.h"

#include <vector>

#include "engine/core/Log.h"
#include "engine/script/LuaBinding.h"

namespace kiln {
namespace {
LuaEngine* g_engine = nullptr;
ScriptEngineManager* g_manager = nullptr;
ScriptHandlerMgr* g_handlers = nullptr;

// A function-local static is built on first use, so a factory can be installed even during static
// initialization.
std::function<LuaStateHandle()>& stateFactory() {
  static std::function<LuaStateHandle()> factory;
  return factory;
}

LuaStateHandle defaultState() {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  script::openBindingLayer(L);
  return {L, nullptr};
}
}  // namespace

LuaEngine* LuaEngine::getInstance() {
  if (!g_engine) g_engine = new LuaEngine;
  return g_engine;
}

bool LuaEngine::hasInstance() { return g_engine != nullptr; }

void LuaEngine::destroyInstance() {
  // g_engine is cleared only after the delete, so finalizers running while the state closes still
  // find this engine.
  delete g_engine;
  g_engine = nullptr;
}

void LuaEngine::setStateFactory(std::function<LuaStateHandle()> factory) { stateFactory() = std::move(factory); }

LuaEngine::LuaEngine() {
  LuaStateHandle handle = stateFactory() ? stateFactory()() : defaultState();
  if (!handle.L) {
    log("LuaEngine: the state factory failed; using a plain state");
    handle = defaultState();
  }
  stack_ = std::make_unique<LuaStack>(handle.L, std::move(handle.afterClose));
}

LuaEngine::~LuaEngine() {
  // Close the state while stack_ still points at it: unique_ptr's own
  // destructor may clear the pointer before deleting.
  delete stack_.get();
  (void)stack_.release();
}

ScriptEngineManager* ScriptEngineManager::getInstance() {
  if (!g_manager) g_manager = new ScriptEngineManager;
  return g_manager;
}

void ScriptEngineManager::destroyInstance() {
  if (!g_manager) return;
  // The engine goes first, while g_manager is still set for code that runs during the close.
  if (g_manager->engine_ == g_engine) LuaEngine::destroyInstance();
  delete g_manager;
  g_manager = nullptr;
}

ScriptHandlerMgr* ScriptHandlerMgr::getInstance() {
  if (!g_handlers) g_handlers = new ScriptHandlerMgr;
  return g_handlers;
}

void ScriptHandlerMgr::destroyInstance() {
  delete g_handlers;
  g_handlers = nullptr;
}

void ScriptHandlerMgr::addObjectHandler(void* object, int handler, int kind) {
  for (Entry& e : entries_) {
    if (e.object == object && e.kind == kind) {
      // A pair of object and kind has one entry, so the replaced handler's reference is released
      // before its number is overwritten.
      if (LuaEngine::hasInstance()) LuaEngine::getInstance()->getLuaStack()->removeScriptHandler(e.handler);
      e.handler = handler;
      return;
    }
  }
  entries_.push_back({object, handler, kind});
}

void ScriptHandlerMgr::removeObjectHandlers(void* object) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->object == object) {
      if (LuaEngine::hasInstance()) LuaEngine::getInstance()->getLuaStack()->removeScriptHandler(it->handler);
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

int ScriptHandlerMgr::getObjectHandler(void* object, int kind) const {
  for (const Entry& e : entries_)
    if (e.object == object && e.kind == kind) return e.handler;
  return 0;
}

}  // namespace kiln
