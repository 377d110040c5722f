#pragma once
struct lua_State;

namespace kiln {
// The engine's own script classes: Ref, Node, Scene, Data, Director, FileUtils.
void openEngineBindings(lua_State* L);
// "JavaBridge": calls into the platform side (static methods by class, name
// and signature). The Linux host answers none of them.
void openAndroidCallModule(lua_State* L);
// "ScriptHandlerMgr": script handlers registered against native objects.
void openScriptHandlerModule(lua_State* L);
}  // namespace kiln
