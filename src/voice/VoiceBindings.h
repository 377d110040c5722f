#pragma once
struct lua_State;

namespace kiln {
// The voice-chat module opened into the script state.
void openVoiceModule(lua_State* L);
}  // namespace kiln
