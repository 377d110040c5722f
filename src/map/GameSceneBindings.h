#pragma once
struct lua_State;

namespace kiln {
// The game scene's script classes: Camera, RenderGroup and GameScene.
void registerGameSceneClasses(lua_State* L);
}  // namespace kiln
