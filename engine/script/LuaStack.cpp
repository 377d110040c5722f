/*
 * Runs script code and script functions on one Lua state and turns every failed call into a
 * counted, logged error. A call puts the function below its arguments, then protectedCall slips
 * the traceback handler under both, runs lua_pcall and leaves only the results. Functions come
 * either from a global looked up by name or from a handler reference. Batches keep the traceback
 * handler and the key at fixed slots above a base, so beginGlobalCalls must come first, then
 * pushBatchGlobal, the arguments and callBatchGlobal for each call, and endGlobalCalls last.
 */
#include "engine/script/LuaStack.h"

#include <cmath>

#include "engine/core/Log.h"
#include "engine/script/LuaBinding.h"
#include "engine/script/ScriptInterrupt.h"

namespace kiln {
namespace {

// Runs as the lua_pcall message handler, before the failed call's stack unwinds, so the trace can
// still see it. Level 2 starts the trace above this handler itself.
int traceback(lua_State* L) {
  const char* message = lua_tostring(L, 1);
  if (!message) {
    if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) return 1;
    message = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
  }
  lua_getglobal(L, "debug");
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, "traceback");
    if (lua_isfunction(L, -1)) {
      lua_pushstring(L, message);
      lua_pushinteger(L, 2);
      lua_call(L, 2, 1);
      return 1;
    }
  }
  lua_pushstring(L, message);
  return 1;
}

}  // namespace

LuaStack::LuaStack(lua_State* L, std::function<void()> afterClose) : L_(L), afterClose_(std::move(afterClose)) {}

LuaStack::~LuaStack() {
  // Closing the state runs the remaining finalizers, so the binding layer must still be up here.
  // afterClose_ goes last because it frees what the state was built on.
  lua_close(L_);
  script::closeBindingLayer(L_);
  if (afterClose_) afterClose_();
}

void LuaStack::reportError(const char* message) {
  ++errorCount_;
  log("[LUA ERROR] %s", message ? message : "(no message)");
  if (errorReporter_) errorReporter_(message ? message : "");
}

void LuaStack::pushTraceback() {
  // pushcfunction would make a new closure on every call.
  if (tracebackRef_ == LUA_NOREF) {
    lua_pushcfunction(L_, traceback);
    tracebackRef_ = luaL_ref(L_, LUA_REGISTRYINDEX);
  }
  lua_rawgeti(L_, LUA_REGISTRYINDEX, tracebackRef_);
}

int LuaStack::protectedCall(int numArgs, int numResults) {
  script::ScriptCallScope guard(L_);
  // With f, a, b on the stack and numArgs 2, this is f's slot. The handler goes in there and f
  // moves up one; removing the handler afterwards shifts the results down to where f was.
  const int functionIndex = lua_gettop(L_) - numArgs;
  pushTraceback();
  lua_insert(L_, functionIndex);
  const int status = lua_pcall(L_, numArgs, numResults, functionIndex);
  lua_remove(L_, functionIndex);
  if (status != 0) {
    // The text belongs to the stack slot, so it is reported before the pop. After an error nothing
    // is left on the stack, even when numResults is 1.
    reportError(lua_tostring(L_, -1));
    lua_pop(L_, 1);
  }
  return status;
}

int LuaStack::executeString(const char* code) {
  if (luaL_loadbuffer(L_, code, std::char_traits<char>::length(code), "[string]") != 0) {
    reportError(lua_tostring(L_, -1));
    lua_pop(L_, 1);
    return 1;
  }
  return protectedCall(0, 0) == 0 ? 0 : 1;
}

void LuaStack::pushGlobalKey(const char* name) {
  for (const CachedName& cached : names_) {
    // The address alone is not enough: a caller may reuse a buffer for another name, so the text
    // must match too.
    if (cached.pointer == name && cached.text == name) {
      lua_rawgeti(L_, LUA_REGISTRYINDEX, cached.ref);
      return;
    }
  }
  lua_pushstring(L_, name);
  if (names_.size() < kCachedNames) {
    // luaL_ref pops what it stores, so a copy is stored and the key stays on top for the caller.
    // Once the cache is full, further names are simply pushed uncached.
    lua_pushvalue(L_, -1);
    names_.push_back({name, name, luaL_ref(L_, LUA_REGISTRYINDEX)});
  }
}

void LuaStack::pushGlobal(const char* name) {
  pushGlobalKey(name);
  lua_gettable(L_, LUA_GLOBALSINDEX);
}

int LuaStack::beginGlobalCalls(const char* name) {
  const int base = lua_gettop(L_);
  pushTraceback();      // base + 1
  pushGlobalKey(name);  // base + 2
  return base;
}

bool LuaStack::pushBatchGlobal(int base, const char* name) {
  // A raw hit is what lua_gettable would return; only a missing key goes
  // the metamethod way (__index on the globals table still applies).
  lua_pushvalue(L_, base + 2);
  lua_rawget(L_, LUA_GLOBALSINDEX);
  if (lua_isfunction(L_, -1)) return true;
  if (lua_isnil(L_, -1)) {
    lua_pop(L_, 1);
    lua_pushvalue(L_, base + 2);
    lua_gettable(L_, LUA_GLOBALSINDEX);
    if (lua_isfunction(L_, -1)) return true;
  }
  lua_pop(L_, 1);
  reportError((std::string("global '") + name + "' is not a function").c_str());
  return false;
}

int LuaStack::callBatchGlobal(int base, int numArgs) {
  script::ScriptCallScope guard(L_);
  // The handler stays at base + 1 for the next call, so nothing is inserted or removed here.
  const int status = lua_pcall(L_, numArgs, 0, base + 1);
  if (status != 0) {
    reportError(lua_tostring(L_, -1));
    lua_pop(L_, 1);
  }
  return status;
}

int LuaStack::executeGlobalFunction(const char* name, int numArgs) {
  pushGlobal(name);
  if (!lua_isfunction(L_, -1)) {
    lua_pop(L_, 1 + numArgs);
    reportError((std::string("global '") + name + "' is not a function").c_str());
    return 1;
  }
  lua_insert(L_, -(numArgs + 1));
  return protectedCall(numArgs, 0) == 0 ? 0 : 1;
}

int LuaStack::executeGlobalFunctionWithParam(const char* name, int numArgs) {
  int result = 0;
  pushGlobal(name);
  if (!lua_isfunction(L_, -1)) {
    reportError((std::string("global '") + name + "' is not a function").c_str());
  } else {
    lua_insert(L_, -(numArgs + 1));
    if (protectedCall(numArgs, 1) == 0) result = toIntegerResult(L_, -1);
  }
  // Drops everything in the current stack frame, not just the arguments, including values the
  // caller had below them.
  clean();
  return result;
}

int LuaStack::refFunction(int index) { return script::refHandler(L_, index); }

void LuaStack::pushHandler(int handler) { script::pushHandler(L_, handler); }

void LuaStack::removeScriptHandler(int handler) { script::unrefHandler(L_, handler); }

// Truncates toward zero and clamps before the cast, since casting an out-of-range double is
// undefined: 3.9 gives 3, 3e9 gives 2147483647. The switch is on the actual type, so the string
// "5" gives 0.
int LuaStack::toIntegerResult(lua_State* L, int index) {
  switch (lua_type(L, index)) {
    case LUA_TNUMBER: {
      const double v = lua_tonumber(L, index);
      if (std::isnan(v)) return 0;
      if (v >= 2147483647.0) return 2147483647;
      if (v <= -2147483648.0) return -2147483647 - 1;
      return static_cast<int>(v);
    }
    case LUA_TBOOLEAN:
      return lua_toboolean(L, index) ? 1 : 0;
    default:
      return 0;
  }
}

int LuaStack::executeFunctionByHandler(int handler, int numArgs) {
  // Taken before the function is pushed, so settop(base) drops the arguments on both the failing
  // and the normal path.
  const int base = lua_gettop(L_) - numArgs;
  pushHandler(handler);
  if (!lua_isfunction(L_, -1)) {
    lua_settop(L_, base);
    log("[LUA ERROR] function refid '%d' does not reference a Lua function", handler);
    ++errorCount_;
    return 0;
  }
  lua_insert(L_, -(numArgs + 1));
  int result = 0;
  if (protectedCall(numArgs, 1) == 0) result = toIntegerResult(L_, -1);
  lua_settop(L_, base);
  return result;
}

void addPackageLoader(lua_State* L, lua_CFunction loader) {
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "loaders");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 2);
    return;
  }
  // Shift entries 2..n up by one and put the loader at 2 (1 is the preload searcher).
  const int n = static_cast<int>(lua_objlen(L, -1));
  // Goes from the top down so no entry is overwritten before it is copied: with n = 4, 4 moves to
  // 5, 3 to 4, 2 to 3. A loader added later is therefore tried before earlier ones.
  for (int i = n; i >= 2; --i) {
    lua_rawgeti(L, -1, i);
    lua_rawseti(L, -2, i + 1);
  }
  lua_pushcfunction(L, loader);
  lua_rawseti(L, -2, 2);
  lua_pop(L, 2);
}

}  // namespace kiln
