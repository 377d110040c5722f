#pragma once
struct lua_State;

namespace kiln {
// The network set: NetManager and UserMsgAdapter.
void registerNetBindings(lua_State* L);
}  // namespace kiln
