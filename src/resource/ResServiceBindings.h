#pragma once
// The script class "ResService".
struct lua_State;

namespace kiln {
void registerResServiceClass(lua_State* L);
}  // namespace kiln
