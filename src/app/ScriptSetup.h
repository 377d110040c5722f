#pragma once
#include "engine/script/LuaEngine.h"

struct lua_State;

namespace kiln {

// Makes the script state: the small-block allocator over a 1 MiB arena, the
// standard libraries, the engine's and the system's binding sets, the extra
// modules and the script loader, in that order.
LuaStateHandle createScriptState();

// Classes a host adds to every script state after the library's own (kiln-host's
// preview nodes); null adds none. Set before the application starts.
using ExtraScriptClasses = void (*)(lua_State* L);
void setExtraScriptClasses(ExtraScriptClasses hook);

// The registration sets of the launch, in order.
void registerNetworkSet(lua_State* L);
void registerSystemSet(lua_State* L);
void registerManualSystemSet(lua_State* L);

}  // namespace kiln
