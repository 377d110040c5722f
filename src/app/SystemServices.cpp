#include "app/SystemServices.h"

namespace kiln {

// Services join these as they are built: the resource service, the texture
// decoder, then the sprite, skeleton and mesh registries.
void SystemServices::onDirectorInit() {}
void SystemServices::onViewSet() {}
void SystemServices::onDirectorPurge() {}
void SystemServices::recycleCache() {}
void SystemServices::installFileHooks() {}

}  // namespace kiln
