/*
 * Collects script error messages in one process-wide State and shows them to C++ and Lua.
 * installLuaAgent() publishes a global table and registers reportScriptError() with the script
 * stack; each message then lands in the vector that lastError() and errorCount() read.
 */
#include "engine/crashreport/CrashReport.h"

#include <lua.hpp>

#include "engine/core/Log.h"
#include "engine/script/LuaEngine.h"

namespace kiln {
namespace {
struct State {
  bool initialised = false;
  bool debug = false;
  std::string appId;
  std::vector<std::string> errors;
};
State& state() {
  static State s;
  return s;
}

int l_lastError(lua_State* L) {
  const auto& errors = state().errors;
  if (errors.empty()) {
    lua_pushnil(L);
  } else {
    lua_pushstring(L, errors.back().c_str());
  }
  return 1;
}

int l_errorCount(lua_State* L) {
  lua_pushinteger(L, static_cast<lua_Integer>(state().errors.size()));
  return 1;
}
}  // namespace

void CrashReport::init(const std::string& appId, bool debug) {
  state().initialised = true;
  state().appId = appId;
  state().debug = debug;
}

bool CrashReport::isInitialised() { return state().initialised; }
const std::string& CrashReport::appId() { return state().appId; }

void CrashReport::installLuaAgent(lua_State* L) {
  lua_newtable(L);
  lua_pushcfunction(L, l_lastError);
  lua_setfield(L, -2, "lastError");
  lua_pushcfunction(L, l_errorCount);
  lua_setfield(L, -2, "errorCount");
  // Lua gets a copy of the id, so an init() after this call does not change the table.
  lua_pushstring(L, state().appId.c_str());
  lua_setfield(L, -2, "appId");
  lua_setglobal(L, "CrashReport");
  // getInstance() would create an engine, hence hasInstance() first. Another Lua state gets the
  // table but no hook.
  if (LuaEngine::hasInstance() && LuaEngine::getInstance()->getLuaState() == L) {
    LuaEngine::getInstance()->getLuaStack()->setErrorReporter(&CrashReport::reportScriptError);
  }
}

// A null message still counts as an error, stored as an empty string.
void CrashReport::reportScriptError(const char* message) { state().errors.emplace_back(message ? message : ""); }

const std::vector<std::string>& CrashReport::scriptErrors() { return state().errors; }

void CrashReport::reset() { state() = State{}; }

}  // namespace kiln
