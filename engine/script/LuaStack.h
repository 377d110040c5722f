#pragma once
// The engine's wrapper of the one Lua state: pushing values, calling globals
// and script functions by handler, and reporting script errors.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <lua.hpp>

namespace kiln {

// Inserts a loader into package.loaders right after the preload searcher.
void addPackageLoader(lua_State* L, lua_CFunction loader);

class LuaStack {
 public:
  // Takes ownership of L; `close` runs after lua_close (it frees the allocator).
  LuaStack(lua_State* L, std::function<void()> afterClose);
  ~LuaStack();
  LuaStack(const LuaStack&) = delete;
  LuaStack& operator=(const LuaStack&) = delete;

  lua_State* getLuaState() const { return L_; }

  void pushInt(int value) { lua_pushinteger(L_, value); }
  void pushNumber(double value) { lua_pushnumber(L_, value); }
  void pushBoolean(bool value) { lua_pushboolean(L_, value); }
  void pushString(const char* value) { lua_pushstring(L_, value); }
  void pushString(const char* value, size_t length) { lua_pushlstring(L_, value, length); }
  void pushNil() { lua_pushnil(L_); }
  void clean() { lua_settop(L_, 0); }

  // Runs a chunk of code. Returns 0 on success, 1 after a logged error.
  int executeString(const char* code);
  // Calls the global `name` with the `numArgs` values on top of the stack;
  // results are dropped and the arguments popped. Returns 0 on success.
  int executeGlobalFunction(const char* name, int numArgs);
  // As executeGlobalFunction, then clears the stack; returns the call's first
  // result as an integer.
  int executeGlobalFunctionWithParam(const char* name, int numArgs);

  // Many calls of one global in a row (a slice of network packets), each
  // exactly as executeGlobalFunction would make it (the global looked up
  // again, its own protected call, errors reported the same way), with the
  // traceback handler and the global's key pushed once for the batch.
  // beginGlobalCalls returns the batch's base; endGlobalCalls(base) drops it.
  int beginGlobalCalls(const char* name);
  // Pushes the global (false, nothing pushed, error reported when it is not
  // a function); push the arguments after it, then callBatchGlobal.
  bool pushBatchGlobal(int base, const char* name);
  // Calls the pushed global with the `numArgs` values above it; results are
  // dropped. Returns 0 on success.
  int callBatchGlobal(int base, int numArgs);
  void endGlobalCalls(int base) { lua_settop(L_, base); }

  // Script function references ("handlers"): positive integers, 0 = none.
  int refFunction(int index);
  void pushHandler(int handler);
  void removeScriptHandler(int handler);
  // Calls the handler's function with the `numArgs` values on top of the stack
  // and pops them. The first result as an integer: a number gives its integer
  // value, a boolean 0 or 1, anything else (or an error) 0.
  int executeFunctionByHandler(int handler, int numArgs);

  void addLuaLoader(lua_CFunction loader) { addPackageLoader(L_, loader); }

  // Logs "[LUA ERROR] %s" and hands the text to the error reporter.
  void reportError(const char* message);
  uint64_t errorCount() const { return errorCount_; }
  using ErrorReporter = std::function<void(const char* message)>;
  void setErrorReporter(ErrorReporter reporter) { errorReporter_ = std::move(reporter); }

  // Converts the value at `index` with the handler result rule.
  static int toIntegerResult(lua_State* L, int index);

 private:
  // pcall with a traceback handler; the function and its arguments are on top.
  int protectedCall(int numArgs, int numResults);
  // Pushes the global `name` (looked up every time, so a script that replaces
  // it is followed; __index on the globals table still applies). The names
  // the engine calls every frame or packet keep their interned key in the
  // registry, so the lookup hashes nothing.
  void pushGlobal(const char* name);
  // Pushes the key pushGlobal looks up.
  void pushGlobalKey(const char* name);
  void pushTraceback();

  struct CachedName {
    const char* pointer;  // the caller's text, compared by address, then by content
    std::string text;
    int ref;              // registry reference of the interned string
  };
  static constexpr size_t kCachedNames = 16;

  lua_State* L_;
  int tracebackRef_ = LUA_NOREF;  // the traceback handler, made once
  std::vector<CachedName> names_;
  std::function<void()> afterClose_;
  uint64_t errorCount_ = 0;
  ErrorReporter errorReporter_;
};

}  // namespace kiln
