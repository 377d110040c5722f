#include "update/NewUpdateManagerBindings.h"

namespace kiln {
void registerNewUpdateManagerClass(lua_State*) {}
void registerNewUpdateManagerManual(lua_State*) {}
}  // namespace kiln
