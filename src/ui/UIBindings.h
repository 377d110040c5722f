#pragma once
struct lua_State;

namespace kiln {
// The layout framework's script classes: ControlLayoutAuxiliary,
// ControlPropertyManager, PropertySet, Property, and the Node methods for
// GUI types and the tree (getGUIType, setGUIType, getParent, getChildren).
void registerUIClasses(lua_State* L);
// Controls apply their styles through the style manager.
void installUIHooks();
}  // namespace kiln
