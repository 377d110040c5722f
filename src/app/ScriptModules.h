#pragma once
struct lua_State;

namespace kiln {
// The global "bit" table (LuaJIT's built-in bit operations).
void openBitModule(lua_State* L);
// The global function "md5"(s): 32 uppercase hexadecimal digits.
void openMd5Module(lua_State* L);
// package.preload["snapshot"]: a function returning the heap description.
void openSnapshotModule(lua_State* L);
}  // namespace kiln
