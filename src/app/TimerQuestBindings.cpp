#include "app/TimerQuestBindings.h"

namespace kiln {
void registerTimerQuestClass(lua_State*) {}
void registerTimerQuestManual(lua_State*) {}
}  // namespace kiln
