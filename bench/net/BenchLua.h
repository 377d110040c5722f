#pragma once
// The engine's Lua state with the engine's and the network's classes.
#include <chrono>
#include <string>

#include <lua.hpp>

namespace kiln::bench {

lua_State* openBenchLua();
void closeBenchLua();
// Runs a chunk; exits the process on an error.
void runLua(lua_State* L, const std::string& code);

inline double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace kiln::bench
