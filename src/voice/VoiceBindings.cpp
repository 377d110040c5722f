#include "voice/VoiceBindings.h"

namespace kiln {
// The voice-chat bridge's script class is not built yet; the state opens nothing here.
void openVoiceModule(lua_State*) {}
}  // namespace kiln
