/*
 * Declares the Lua registration functions of both managers, class registration before manual
 * additions.
 */
#pragma once
struct lua_State;

namespace kiln {
void registerVersionManagerClass(lua_State* L);
void registerDownloadManagerClass(lua_State* L);
void registerVersionManagerManual(lua_State* L);
void registerDownloadManagerManual(lua_State* L);
}  // namespace kiln
