#pragma once
// Script class "ControlRichLabel" (on "Control").
struct lua_State;

namespace kiln {
void registerRichLabelClass(lua_State* L);
}  // namespace kiln
