#pragma once
struct lua_State;

namespace kiln {
// The script class "MyParticleSystem" (a "Node").
void registerParticleClasses(lua_State* L);
}  // namespace kiln
