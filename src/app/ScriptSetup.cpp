/*
 * Builds the Lua state that the game's scripts run in. createScriptState sets up the allocator,
 * the libraries, the binding sets and the module loader, and returns the state together with the
 * function that frees its allocator. The three register functions at the end are separate because
 * the application calls them during launch, on a state that already exists.
 */
#include "app/ScriptSetup.h"

#include <lua.hpp>

#include "app/LuaAllocator.h"
#include "app/ScriptLoader.h"
#include "app/ScriptModules.h"
#include "app/TimerQuestBindings.h"
#include "csprite/SpriteBindings.h"
#include "engine/core/Log.h"
#include "net/NetBindings.h"
#include "particle_system/ParticleBindings.h"
#include "resource/RegistryBindings.h"
#include "resource/ResServiceBindings.h"
#include "engine/script/EngineBindings.h"
#include "engine/script/LuaBinding.h"
#include "map/GameSceneBindings.h"
#include "map/MapInstanceBindings.h"
#include "update/NewUpdateManagerBindings.h"
#include "update/VersionManagerBindings.h"
#include "voice/VoiceBindings.h"
#include "platform/PlatformBindings.h"
#include "ui/StyleManagerBindings.h"
#include "ui/UIBindings.h"
#include "ui/ControlRadioBindings.h"
#include "ui/RichLabelBindings.h"

namespace kiln {
namespace {

constexpr size_t kArenaBytes = 1048576;

// print() goes to the engine's log, one line per call.
int logPrint(lua_State* L) {
  const int n = lua_gettop(L);
  std::string line;
  // tostring stays on top of the stack during the loop: each pass calls a copy of it and pops the
  // result. print("a", 1) therefore logs a, a tab and 1 as one line.
  lua_getglobal(L, "tostring");
  for (int i = 1; i <= n; ++i) {
    lua_pushvalue(L, -1);
    lua_pushvalue(L, i);
    lua_call(L, 1, 1);
    size_t len = 0;
    const char* s = lua_tolstring(L, -1, &len);
    // Scripts can replace the global tostring, so its result may be something that is not text.
    if (!s) return luaL_error(L, "'tostring' must return a string to 'print'");
    if (i > 1) line += '\t';
    line.append(s, len);
    lua_pop(L, 1);
  }
  logLine(line);
  return 0;
}

// The binding sets of the system's own engine-level classes (sprites,
// particles, the map, the scene, the UI) join here as they are built.
void openSystemEngineClasses(lua_State* L) {
  registerResServiceClass(L);
  registerRegistryBindings(L);
  registerSpriteClasses(L);
  registerGameSceneClasses(L);
  registerMapInstanceClasses(L);
  registerPlatformClasses(L);
  registerParticleClasses(L);
  registerUIClasses(L);
  registerStyleManagerClasses(L);
  registerRadioClasses(L);
  registerRichLabelClass(L);
}

}  // namespace

namespace {
ExtraScriptClasses g_extraScriptClasses = nullptr;
}  // namespace

// Only states created after this call get the hook's classes.
void setExtraScriptClasses(ExtraScriptClasses hook) { g_extraScriptClasses = hook; }

LuaStateHandle createScriptState() {
  kiln_lalloc* allocator = kiln_lalloc_new(kArenaBytes);
  if (!allocator) return {};
  lua_State* L = lua_newstate(kiln_lua_alloc, allocator);
  // No handle owns the allocator yet, so it is freed here; the empty handle tells the caller that
  // there is no state.
  if (!L) {
    kiln_lalloc_delete(allocator);
    return {};
  }
  luaL_openlibs(L);
  script::openBindingLayer(L);
  // Must follow luaL_openlibs, which installs the stock print and would overwrite this one.
  lua_pushcfunction(L, logPrint);
  lua_setglobal(L, "print");

  openEngineBindings(L);
  openSystemEngineClasses(L);
  if (g_extraScriptClasses) g_extraScriptClasses(L);

  openBitModule(L);
  openMd5Module(L);
  openSnapshotModule(L);
  openAndroidCallModule(L);
  openVoiceModule(L);
  openScriptHandlerModule(L);

  addPackageLoader(L, scriptLoader);
  // Needs the package table that luaL_openlibs made; without it the call would return and change
  // nothing.
  restrictModuleSearch(L);
  // Drops whatever the openers left behind, so the caller gets an empty stack.
  lua_settop(L, 0);
  // The function must run after lua_close, which still returns its blocks through this allocator.
  return {L, [allocator] { kiln_lalloc_delete(allocator); }};
}

void registerNetworkSet(lua_State* L) { registerNetBindings(L); }

void registerSystemSet(lua_State* L) {
  registerTimerQuestClass(L);
  registerVersionManagerClass(L);
  registerNewUpdateManagerClass(L);
  registerDownloadManagerClass(L);
}

// Launch calls this after registerSystemSet, which registers the classes of the same four
// subjects.
void registerManualSystemSet(lua_State* L) {
  registerTimerQuestManual(L);
  registerVersionManagerManual(L);
  registerDownloadManagerManual(L);
  registerNewUpdateManagerManual(L);
}

}  // namespace kiln
