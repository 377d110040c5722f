/*
 * Opens the engine's shared Lua state with the engine and network classes registered, runs script
 * chunks in it and destroys it at the end; a chunk that fails to compile or run ends the process.
 */
#include "BenchLua.h"

#include <cstdio>
#include <cstdlib>

#include "engine/core/Log.h"
#include "engine/script/EngineBindings.h"
#include "engine/script/LuaEngine.h"
#include "net/NetBindings.h"

namespace kiln::bench {

lua_State* openBenchLua() {
  setLogToStdout(false);
  lua_State* L = LuaEngine::getInstance()->getLuaState();
  openEngineBindings(L);
  registerNetBindings(L);
  return L;
}

void closeBenchLua() { LuaEngine::destroyInstance(); }

void runLua(lua_State* L, const std::string& code) {
  if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
    std::fprintf(stderr, "bench: Lua error: %s\n", lua_tostring(L, -1));
    std::exit(1);
  }
}

}  // namespace kiln::bench
