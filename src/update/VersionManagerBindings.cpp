#include "update/VersionManagerBindings.h"

namespace kiln {
void registerVersionManagerClass(lua_State*) {}
void registerDownloadManagerClass(lua_State*) {}
void registerVersionManagerManual(lua_State*) {}
void registerDownloadManagerManual(lua_State*) {}
}  // namespace kiln
