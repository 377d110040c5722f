#pragma once
// The script side of the director's registries: Director:cleanErrorResObj().
struct lua_State;

namespace kiln {

// Adds cleanErrorResObj to the registered "Director" class.
void registerRegistryBindings(lua_State* L);

}  // namespace kiln
