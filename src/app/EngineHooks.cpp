/*
 * Hands the engine its callbacks into the script set-up and SystemServices, with a static flag
 * that makes later calls return at once. GameApp's constructor calls it, so the state factory is
 * set before launch first asks for the Lua state.
 */
#include "app/EngineHooks.h"

#include "engine/app/Director.h"
#include "app/ScriptSetup.h"
#include "app/SystemServices.h"
#include "engine/script/LuaEngine.h"

namespace kiln {

void installEngineHooks() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  LuaEngine::setStateFactory(&createScriptState);
  DirectorHooks hooks;
  hooks.onInit = &SystemServices::onDirectorInit;
  hooks.onViewSet = &SystemServices::onViewSet;
  hooks.onPurge = &SystemServices::onDirectorPurge;
  hooks.recycleCache = &SystemServices::recycleCache;
  Director::setHooks(std::move(hooks));
  SystemServices::installFileHooks();
}

}  // namespace kiln
