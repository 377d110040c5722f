#pragma once
struct lua_State;

namespace kiln {
// The script class "ImagePicker".
void registerPlatformClasses(lua_State* L);
}  // namespace kiln
