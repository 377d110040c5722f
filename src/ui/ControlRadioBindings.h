#pragma once
// Script classes of the radio buttons and their listener.
struct lua_State;

namespace kiln {
void registerRadioClasses(lua_State* L);
}  // namespace kiln
