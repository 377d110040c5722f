/*
 * Declares the updater's two Lua registration steps, class first, then manual.
 */
#pragma once
struct lua_State;

namespace kiln {
void registerNewUpdateManagerClass(lua_State* L);
void registerNewUpdateManagerManual(lua_State* L);
}  // namespace kiln
