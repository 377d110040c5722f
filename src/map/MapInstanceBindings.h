#pragma once
struct lua_State;

namespace kiln {
// The script class "MapInstance", the class "Scheduler" and
// Director:getScheduler().
void registerMapInstanceClasses(lua_State* L);
}  // namespace kiln
