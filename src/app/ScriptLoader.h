#pragma once
#include <string>

struct lua_State;

namespace kiln {
// "scripts/" + module name with every "." as "/" + ".lua".
std::string scriptPathForModule(const char* moduleName);
// The package loader: reads the module's file through the file utilities.
int scriptLoader(lua_State* L);
}  // namespace kiln
