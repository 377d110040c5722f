#pragma once
// Stand-in for the crash-reporting kit: initialised with the application's
// reporting identifier, and a Lua agent that receives script errors.
#include <string>
#include <vector>

struct lua_State;

namespace kiln {

class CrashReport {
 public:
  static void init(const std::string& appId, bool debug);
  static bool isInitialised();
  static const std::string& appId();
  // Installs the agent: the global table "CrashReport" (with "lastError()" and
  // "errorCount()") and the hook that the script engine's error handler calls.
  static void installLuaAgent(lua_State* L);
  static void reportScriptError(const char* message);
  static const std::vector<std::string>& scriptErrors();
  static void reset();
};

}  // namespace kiln
