/*
 * Owns one Lua function reference and ties it to the Lua state it was made in. set() stores the
 * reference with the mark of the current state; callable(), call() and release() compare that mark
 * with the present one, and on a mismatch the reference is neither called nor released.
 */
#include "update/UpdateScriptHandler.h"

#include <lua.hpp>

#include "engine/script/LuaBinding.h"
#include "engine/script/LuaEngine.h"

namespace kiln {
namespace {

constexpr const char* kStateMarkKey = "kiln.updateHandlerState";
// Starts at 1 because 0 stands for "no state"; it only grows, so a new state does not get an
// earlier state's mark.
uint64_t g_nextMark = 1;

}  // namespace

lua_State* UpdateScriptHandler::state() {
  return LuaEngine::hasInstance() ? LuaEngine::getInstance()->getLuaState() : nullptr;
}

uint64_t UpdateScriptHandler::currentStateMark() {
  lua_State* L = state();
  if (!L) return 0;
  lua_getfield(L, LUA_REGISTRYINDEX, kStateMarkKey);
  uint64_t mark = lua_isnumber(L, -1) ? static_cast<uint64_t>(lua_tonumber(L, -1)) : 0;
  lua_pop(L, 1);
  // A state seen for the first time has no mark in its registry and gets one here, so even a const
  // query such as callable() may write to the registry.
  if (mark == 0) {
    mark = g_nextMark++;
    lua_pushnumber(L, static_cast<lua_Number>(mark));
    lua_setfield(L, LUA_REGISTRYINDEX, kStateMarkKey);
  }
  return mark;
}

void UpdateScriptHandler::set(int handler) {
  release();
  handler_ = handler;
  stateMark_ = handler > 0 ? currentStateMark() : 0;
}

void UpdateScriptHandler::reset() {
  release();
  handler_ = -1;
}

bool UpdateScriptHandler::callable() const {
  return handler_ > 0 && stateMark_ != 0 && stateMark_ == currentStateMark();
}

void UpdateScriptHandler::call(int count) const {
  if (!LuaEngine::hasInstance()) return;
  LuaStack* stack = LuaEngine::getInstance()->getLuaStack();
  if (!callable()) {
    // The arguments are already on the stack, so a call that is skipped must still remove them.
    lua_pop(stack->getLuaState(), count);
    return;
  }
  stack->executeFunctionByHandler(handler_, count);
}

void UpdateScriptHandler::release() {
  if (handler_ > 0 && stateMark_ != 0 && stateMark_ == currentStateMark()) script::unrefHandler(state(), handler_);
  handler_ = 0;
  stateMark_ = 0;
}

void UpdateScriptHandler::callPackEvent(int code, bool ok, bool done, double progress, double speed, int32_t kind,
                                        bool cancelled) const {
  if (!callable()) return;
  lua_State* L = state();
  lua_pushinteger(L, code);
  lua_pushboolean(L, ok);
  lua_pushboolean(L, done);
  lua_pushnumber(L, progress);
  lua_pushnumber(L, speed);
  lua_pushinteger(L, kind);
  lua_pushboolean(L, cancelled);
  call(7);
}

}  // namespace kiln
