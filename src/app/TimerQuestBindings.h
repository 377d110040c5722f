#pragma once
struct lua_State;

namespace kiln {
// The TimerQuest script class (system set) and its function-taking methods
// (manual system set).
void registerTimerQuestClass(lua_State* L);
void registerTimerQuestManual(lua_State* L);
}  // namespace kiln
