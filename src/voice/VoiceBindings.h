#pragma once
struct lua_State;

namespace kiln {
// The voice-chat module opened into the script state: the "KilnYVTool" class.
void openVoiceModule(lua_State* L);
// The application's end: the bridge goes (while the script state is still
// there), then the kit, which stops the voice library's thread.
void shutdownVoice();
}  // namespace kiln
