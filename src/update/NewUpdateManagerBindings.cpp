/*
 * Exposes the updater singleton to Lua: plain methods are bound through the class template, while
 * the callback setter is written by hand because it must turn a Lua function into a handler
 * reference.
 */
#include "update/NewUpdateManagerBindings.h"

#include <lua.hpp>

#include "engine/script/LuaBinding.h"
#include "update/NewUpdateManager.h"

namespace kiln {
namespace {

NewUpdateManager* updaterInstance() { return NewUpdateManager::getInstance(); }
// Waits until no other thread holds a Lease, so the calling script can block here.
void releaseUpdater() { NewUpdateManager::releaseInstance(); }

// obj:SetUpdateCallBack(function): the function becomes the update handler
// only when the call is well-formed.
int l_SetUpdateCallBack(lua_State* L) {
  const char* name = script::detail::upvalueName(L);
  auto* self = script::checkedReceiver<NewUpdateManager>(L, name, 1);
  if (!self) return 0;
  if (!lua_isfunction(L, 2)) return 0;
  // The reference is taken last, so a rejected call leaves none behind; the manager owns it from
  // here.
  self->SetUpdateCallBack(script::refHandler(L, 2));
  return 0;
}

}  // namespace

void registerNewUpdateManagerClass(lua_State* L) {
  script::Class<NewUpdateManager, Ref>(L, "NewUpdateManager")
      .classMethod<&updaterInstance>("getInstance")
      .classMethod<&releaseUpdater>("releaseInstance")
      .method<&NewUpdateManager::SetRemoteVersionPath>("SetRemoteVersionPath")
      .method<&NewUpdateManager::SetDownloadSpeed>("SetDownloadSpeed")
      .method<&NewUpdateManager::CheckRemoteVersion>("CheckRemoteVersion")
      .method<&NewUpdateManager::CheckUpdateFile>("CheckUpdateFile")
      .method<&NewUpdateManager::InitDownloadList>("InitDownloadList")
      .method<&NewUpdateManager::GetVersionInDB>("GetVersionInDB")
      .method<&NewUpdateManager::getRemoteDBFileMD5>("getRemoteDBFileMD5");
}

// Runs after registerNewUpdateManagerClass, which registers the class this adds to.
void registerNewUpdateManagerManual(lua_State* L) {
  script::setFunctionInRegisteredClass(L, "NewUpdateManager", "SetUpdateCallBack", &l_SetUpdateCallBack);
}

}  // namespace kiln
