#pragma once
struct lua_State;

namespace kiln {
// The sprite classes of the engine's script module: ResSpriteAnimate (an
// ActionInterval), SpriteUI and PolySpriteUI (sprites), LabelArtFont (a
// sprite) and ArtFontBatchNode (a node).
void registerSpriteClasses(lua_State* L);
}  // namespace kiln
