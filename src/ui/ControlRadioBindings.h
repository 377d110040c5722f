#pragma once
// Script classes of the radio buttons and their listener, and the fixed
// table view's and the slider's script methods.
struct lua_State;

namespace kiln {
void registerRadioClasses(lua_State* L);
}  // namespace kiln
