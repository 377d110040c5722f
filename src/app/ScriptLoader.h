#pragma once
#include "app/StackString.h"

struct lua_State;

namespace kiln {
// "scripts/" + module name with every "." as "/" + ".lua", in an inline
// string that moves to the heap only for very long names.
StackStringT<char, 256> scriptPathForModule(const char* moduleName);
// The package loader: reads the module's file through the file utilities.
int scriptLoader(lua_State* L);
// Leaves the preload searcher and scriptLoader as the only package loaders:
// the stock file and C searchers would run main.lua or main.so from the
// working directory (steered by LUA_PATH/LUA_CPATH). Empties package.path
// and package.cpath.
void restrictModuleSearch(lua_State* L);
}  // namespace kiln
