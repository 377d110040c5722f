#pragma once
struct lua_State;

namespace kiln {
// The "StyleManager" script class (StyleManager:sharePropManger() with
// loadStyleByFiles, isLoadFinish, HasStyleByType, GetStyleNameByType and
// Clear) and "applyStyle" on "Control".
void registerStyleManagerClasses(lua_State* L);
}  // namespace kiln
