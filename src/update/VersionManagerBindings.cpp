/*
 * Exposes VersionManager and DownloadManager to Lua. Part of their methods go through the Class
 * builder, the rest, such as those that take a script function or return a table, are hand-written
 * Lua C functions. Apart from "new", these check the receiver and the argument count, read the
 * arguments from the stack and then call the manager; a refused call returns no value and leaves
 * the manager as it was. The templates serve both managers, so the two have to keep the same names
 * for the methods called here. The manual registration adds functions to a class by its name, so
 * the class registration has to run first.
 */
#include "update/VersionManagerBindings.h"

#include <lua.hpp>

#include "engine/script/LuaBinding.h"
#include "update/DownloadManager.h"
#include "update/VersionManager.h"

namespace kiln {
namespace {

using script::Arg;

// "new": the new object becomes the singleton, which keeps its own
// reference; the script's box holds a second one.
template <class T>
int l_new(lua_State* L) {
  const char* name = script::detail::upvalueName(L);
  // Slot 1 holds what "new" was called on and is not counted: a call with a colon and no arguments
  // gives 0, one with a dot gives -1 and is refused.
  const int got = lua_gettop(L) - 1;
  if (got != 0) return script::wrongArgumentCount(L, name, got, 0, script::ArgumentPolicy::Log);
  T* manager = T::createInstance();
  // Taken before the push: without it the box and the singleton would share one reference, and
  // collecting the box would take away the singleton's.
  manager->retain();
  script::push(L, manager, true);
  return 1;
}

// A free function per manager type, in the form classMethod takes as a template argument. After a
// release, the next call returns a new object, so a script should not go on using a manager it
// fetched earlier.
template <class T>
T* instance() {
  return T::getInstance();
}

// Gives up the singleton's reference and not the script's: an object made with "new" lives on
// until its box is collected.
template <class T>
void release() {
  T::releaseInstance();
}

// obj:SetUpdateCallBack(function)
template <class T>
int l_SetUpdateCallBack(lua_State* L) {
  // The last argument is the number of arguments expected after the receiver, so the first of them
  // is in slot 2.
  T* self = script::checkedReceiver<T>(L, script::detail::upvalueName(L), 1);
  // Checked before refHandler, so a refused call makes no function reference that nobody would
  // release. A nil is refused too and leaves the handler set earlier in place.
  if (!self || !lua_isfunction(L, 2)) return 0;
  self->SetUpdateCallBack(script::refHandler(L, 2));
  return 0;
}

// obj:setIsCallbackProgress(on). The value is read into a local first, so an argument that cannot
// be read as a boolean leaves the setting unchanged.
template <class T>
int l_setIsCallbackProgress(lua_State* L) {
  T* self = script::checkedReceiver<T>(L, script::detail::upvalueName(L), 1);
  bool on = false;
  if (!self || !Arg<bool>::get(L, 2, on)) return 0;
  self->setIsCallbackProgress(on);
  return 0;
}

// obj:resetHandles(), without arguments or results, for either manager.
template <class T>
int l_resetHandles(lua_State* L) {
  if (T* self = script::checkedReceiver<T>(L, script::detail::upvalueName(L), 0)) self->resetHandles();
  return 0;
}

// obj:CancelJob(), registered for either manager; the script gets no result, so it cannot tell
// from the call whether a job was running.
template <class T>
int l_CancelJob(lua_State* L) {
  if (T* self = script::checkedReceiver<T>(L, script::detail::upvalueName(L), 0)) self->CancelJob();
  return 0;
}

// ---------------------------------------------------------------- VersionManager

// obj:GetVersionInfo(function, url)
int l_GetVersionInfo(lua_State* L) {
  VersionManager* self = script::checkedReceiver<VersionManager>(L, script::detail::upvalueName(L), 2);
  std::string url;
  // The URL is read before the function is referenced, for the same reason as in
  // l_SetUpdateCallBack: once refHandler has run, the manager has to take the reference over.
  if (!self || !lua_isfunction(L, 2) || !Arg<std::string>::get(L, 3, url)) return 0;
  self->GetVersionInfo(script::refHandler(L, 2), url);
  return 0;
}

// obj:getDiffArray() -> {size1, size2, ...}. No sizes give an empty table, while a refused call
// gives no value, which a script reads as nil.
int l_getDiffArray(lua_State* L) {
  VersionManager* self = script::checkedReceiver<VersionManager>(L, script::detail::upvalueName(L), 0);
  if (!self) return 0;
  const std::vector<uint32_t> sizes = self->getDiffArray();
  lua_createtable(L, static_cast<int>(sizes.size()), 0);
  for (size_t i = 0; i < sizes.size(); ++i) {
    // Pushed as a number and not as an integer: where lua_Integer has 32 bits, a size such as
    // 3000000000 would turn negative, while a double holds it exactly.
    lua_pushnumber(L, sizes[i]);
    // C++ index i goes to Lua index i + 1, so the length operator and ipairs work on the result.
    // The table is at -2 because the value lies on top of it.
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
  return 1;
}

// obj:GetLevelDiffPack(a, b) -> level, {level1, size1, level2, size2, ...}
int l_GetLevelDiffPack(lua_State* L) {
  // Two arguments are required but neither is read; the result depends on the manager's lists
  // alone.
  VersionManager* self = script::checkedReceiver<VersionManager>(L, script::detail::upvalueName(L), 2);
  if (!self) return 0;
  const auto [level, packs] = self->GetLevelDiffPack();
  lua_pushinteger(L, level);
  // The list is flat, two entries to a pack. With local level 12 and remote packs for 13 and 14,
  // the script gets 12 and {13, size13, 14, size14}, and has to step through it by two.
  lua_createtable(L, static_cast<int>(packs.size()), 0);
  for (size_t i = 0; i < packs.size(); ++i) {
    lua_pushnumber(L, static_cast<lua_Number>(packs[i]));
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
  return 2;
}

// obj:SubmitLog(url, {key = value, ...}); pairs that are not two strings are left out.
int l_SubmitLog(lua_State* L) {
  VersionManager* self = script::checkedReceiver<VersionManager>(L, script::detail::upvalueName(L), 2);
  std::string url;
  if (!self || !Arg<std::string>::get(L, 2, url) || !lua_istable(L, 3)) return 0;
  std::map<std::string, std::string> fields;
  // A nil key starts the traversal; lua_next then replaces the key on the stack with a key and its
  // value until the table is exhausted.
  lua_pushnil(L);
  while (lua_next(L, 3) != 0) {
    // The exact type is tested because lua_isstring accepts numbers as well, and lua_tolstring
    // would then turn a numeric key into a string in place, which breaks the next lua_next.
    if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TSTRING) {
      size_t keyLength = 0, valueLength = 0;
      const char* key = lua_tolstring(L, -2, &keyLength);
      const char* value = lua_tolstring(L, -1, &valueLength);
      // Built with the explicit lengths, so a zero byte inside a Lua string does not cut the field
      // short.
      fields[std::string(key, keyLength)] = std::string(value, valueLength);
    }
    // Drops the value and leaves the key, which the next lua_next needs. This runs for skipped
    // pairs too, or the stack would grow.
    lua_pop(L, 1);
  }
  self->SubmitLog(url, std::move(fields));
  return 0;
}

// obj:setLevelPackSpeed(kbPerSecond).
int l_setLevelPackSpeed(lua_State* L) {
  VersionManager* self = script::checkedReceiver<VersionManager>(L, script::detail::upvalueName(L), 1);
  // Read as a double because the cast of one beyond the int range is undefined, so large values
  // are caught before it. 600.9 gives 600, 3e9 gives 2147483647, and 0.5 gives 0, which the setter
  // stores as -1.
  double speed = 0;
  if (!self || !Arg<double>::get(L, 2, speed)) return 0;
  // Any number below 1 lifts the limit; beyond the int range it saturates.
  self->setLevelPackSpeed(speed >= 2147483647.0 ? 2147483647 : (speed < 1 ? 0 : static_cast<int32_t>(speed)));
  return 0;
}

// obj:ClearLocalVersionXml(). The manager's success flag is dropped here, so the script is not
// told whether the call worked.
int l_ClearLocalVersionXml(lua_State* L) {
  if (VersionManager* self = script::checkedReceiver<VersionManager>(L, script::detail::upvalueName(L), 0))
    self->ClearLocalVersionXml();
  return 0;
}

// obj:isFullNewApk() -> boolean. A refused call returns no value, which counts as false in a
// condition.
int l_isFullNewApk(lua_State* L) {
  VersionManager* self = script::checkedReceiver<VersionManager>(L, script::detail::upvalueName(L), 0);
  if (!self) return 0;
  lua_pushboolean(L, self->isFullNewApk());
  return 1;
}

// obj:LoadPatchDBFinished(index, path, data, length, ok, cancelled); the
// data and length are not used (the pack is on disk).
int l_LoadPatchDBFinished(lua_State* L) {
  // All six arguments must be present although slots 4 and 5 are skipped. The index counts from 0
  // here, while LoadNextDiffPatch counts from 1: the job started with 1 is completed with 0.
  VersionManager* self = script::checkedReceiver<VersionManager>(L, script::detail::upvalueName(L), 6);
  int32_t index = 0;
  std::string path;
  bool ok = false, cancelled = false;
  if (!self || !Arg<int32_t>::get(L, 2, index) || !Arg<std::string>::get(L, 3, path) || !Arg<bool>::get(L, 6, ok) ||
      !Arg<bool>::get(L, 7, cancelled))
    return 0;
  self->LoadPatchDBFinished(index, path, ok, cancelled);
  return 0;
}

}  // namespace

// Registers the class with Ref as its base. Entries given with "method" or "classMethod" name the
// C++ function as a template argument, and "raw" entries are Lua C functions that read the stack
// themselves. The string names are what scripts call, so renaming a C++ method must leave them
// alone.
void registerVersionManagerClass(lua_State* L) {
  using script::Class;
  Class<VersionManager, Ref>(L, "VersionManager")
      .raw("new", &l_new<VersionManager>)
      .classMethod<&instance<VersionManager>>("getInstance")
      .classMethod<&release<VersionManager>>("releaseInstance")
      .method<&VersionManager::InitLocalFiles>("InitLocalFiles")
      .method<&VersionManager::InitDB>("InitDB")
      .method<&VersionManager::GetMaxPackVersion>("GetMaxPackVersion")
      .method<&VersionManager::GetLocalMaxCfgVersion>("GetLocalMaxCfgVersion")
      .method<&VersionManager::LoadNextDiffPatch>("LoadNextDiffPatch")
      .method<&VersionManager::LoadLevelPack>("LoadLevelPack")
      .method<&VersionManager::LoadExtraPack>("LoadExtraPack")
      .method<&VersionManager::LoadConfigPack>("LoadConfigPack")
      .raw("LoadPatchDBFinished", &l_LoadPatchDBFinished)
      .method<&VersionManager::PatchDBFile>("PatchDBFile")
      .method<&VersionManager::PatchDBFinished>("PatchDBFinished");
}

// The same for DownloadManager, with the shared templates instantiated for its type. Its pack
// loaders are bound directly, since they need no hand-written stack handling.
void registerDownloadManagerClass(lua_State* L) {
  using script::Class;
  Class<DownloadManager, Ref>(L, "DownloadManager")
      .raw("new", &l_new<DownloadManager>)
      .classMethod<&instance<DownloadManager>>("getInstance")
      .classMethod<&release<DownloadManager>>("releaseInstance")
      .method<&DownloadManager::LoadMapPack>("LoadMapPack")
      .method<&DownloadManager::LoadRoleLevelPack>("LoadRoleLevelPack");
}

// The methods that take script functions, tables or several results.
void registerVersionManagerManual(lua_State* L) {
  // The class name has to match the one given to Class in registerVersionManagerClass exactly, as
  // it is the sole link between the two.
  script::setFunctionInRegisteredClass(L, "VersionManager", "GetLevelDiffPack", l_GetLevelDiffPack);
  script::setFunctionInRegisteredClass(L, "VersionManager", "SubmitLog", l_SubmitLog);
  script::setFunctionInRegisteredClass(L, "VersionManager", "getDiffArray", l_getDiffArray);
  script::setFunctionInRegisteredClass(L, "VersionManager", "SetUpdateCallBack", l_SetUpdateCallBack<VersionManager>);
  script::setFunctionInRegisteredClass(L, "VersionManager", "setIsCallbackProgress",
                                       l_setIsCallbackProgress<VersionManager>);
  script::setFunctionInRegisteredClass(L, "VersionManager", "GetVersionInfo", l_GetVersionInfo);
  script::setFunctionInRegisteredClass(L, "VersionManager", "resetHandles", l_resetHandles<VersionManager>);
  script::setFunctionInRegisteredClass(L, "VersionManager", "CancelJob", l_CancelJob<VersionManager>);
  script::setFunctionInRegisteredClass(L, "VersionManager", "ClearLocalVersionXml", l_ClearLocalVersionXml);
  script::setFunctionInRegisteredClass(L, "VersionManager", "isFullNewApk", l_isFullNewApk);
  script::setFunctionInRegisteredClass(L, "VersionManager", "setLevelPackSpeed", l_setLevelPackSpeed);
}

// DownloadManager's additions are instances of the shared templates, so a change to one of those
// changes both classes.
void registerDownloadManagerManual(lua_State* L) {
  script::setFunctionInRegisteredClass(L, "DownloadManager", "SetUpdateCallBack", l_SetUpdateCallBack<DownloadManager>);
  script::setFunctionInRegisteredClass(L, "DownloadManager", "setIsCallbackProgress",
                                       l_setIsCallbackProgress<DownloadManager>);
  script::setFunctionInRegisteredClass(L, "DownloadManager", "resetHandles", l_resetHandles<DownloadManager>);
  script::setFunctionInRegisteredClass(L, "DownloadManager", "CancelJob", l_CancelJob<DownloadManager>);
}

}  // namespace kiln
