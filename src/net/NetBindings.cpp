#include "net/NetBindings.h"

namespace kiln {
void registerNetBindings(lua_State*) {}
}  // namespace kiln
