/*
 * Exposes the voice bridge to Lua as the class KilnYVTool. Each method is a pair: the registered
 * l_ function checks the argument count, then its body converts the arguments and forwards them to
 * the bridge. A wrong count raises a script error, while a bad self or an argument that does not
 * convert makes the body return without acting. Only getInstance returns a value; outcomes reach
 * the script through the function given to setCallback.
 */
#include "voice/VoiceBindings.h"

#include <lua.hpp>

#include "engine/script/LuaBinding.h"
#include "engine/script/LuaEngine.h"
#include "engine/yvsdk/YVTool.h"
#include "voice/KilnYVTool.h"

namespace kiln {
namespace {

// A wrong count is a script error here (unlike the other bindings, which
// log). It is raised before anything with a destructor exists in a frame:
// each function below checks first and only then calls its body.
void requireCount(lua_State* L, const char* name, int expected) {
  // Slot 1 holds the object or class of a colon call and is not counted: tool:cpLogin("a", "b")
  // has a top of 3 and counts as 2. An empty stack counts as 0, not -1.
  const int got = lua_gettop(L) > 0 ? lua_gettop(L) - 1 : 0;
  if (got != expected) {
    // The text alone, without the caller's position.
    lua_pushfstring(L, "%s has wrong number of arguments: %d, was expecting %d \n", name, got, expected);
    lua_error(L);
  }
}

// Logs and returns null instead of raising, so each caller has to test the result before using it.
KilnYVTool* self(lua_State* L, const char* name) {
  KilnYVTool* tool = script::to<KilnYVTool>(L, 1);
  if (!tool) log("invalid 'self' in function '%s'", name);
  return tool;
}

// The type of out selects the conversion. Callers start at index 2, after self, and stop at the
// first false, so the bridge gets either the full set of arguments or no call.
template <class T>
bool arg(lua_State* L, int idx, T& out) {
  return script::Arg<T>::get(L, idx, out);
}

// The first call creates the bridge, and with it starts the voice kit.
int getInstanceBody(lua_State* L) {
  script::push(L, KilnYVTool::getInstance());
  return 1;
}
int l_getInstance(lua_State* L) {
  requireCount(L, "KilnYVTool:getInstance", 0);
  return getInstanceBody(L);
}

int destroyBody(lua_State* L) {
  // A box of a bridge already gone must not end a newer one.
  if (script::isObject(L, 1) && !script::to<KilnYVTool>(L, 1)) {
    log("invalid 'self' in function 'KilnYVTool:destoryInstance'");
    return 0;
  }
  // Reached also when slot 1 holds no object; the current bridge is then the one destroyed.
  KilnYVTool::destroyInstance();
  return 0;
}
int l_destroy(lua_State* L) {
  requireCount(L, "KilnYVTool:destoryInstance", 0);
  return destroyBody(L);
}

// The state a handler belongs to: a coroutine's calls share the engine's
// registry, so a callback set from one is the engine state's.
lua_State* owningState(lua_State* L) {
  if (!LuaEngine::hasInstance()) return L;
  lua_State* main = LuaEngine::getInstance()->getLuaState();
  if (main == L) return L;
  // Coroutines of one Lua state share a single registry table, while a separate state has its own,
  // so equal addresses prove that L belongs to the engine's state. Each push is popped again,
  // leaving both stacks as they were.
  lua_pushvalue(L, LUA_REGISTRYINDEX);
  const void* registry = lua_topointer(L, -1);
  lua_pop(L, 1);
  lua_pushvalue(main, LUA_REGISTRYINDEX);
  const bool same = lua_topointer(main, -1) == registry;
  lua_pop(main, 1);
  // Without this mapping a callback set inside a coroutine would be stored under the coroutine's
  // pointer, and KilnYVTool::report, which compares with the engine's state, would drop its
  // events.
  return same ? main : L;
}

int setCallbackBody(lua_State* L) {
  KilnYVTool* tool = self(L, "KilnYVTool:setCallback");
  // Tested before refHandler, so no reference is taken that the bridge would not come to own. Any
  // value but a function, nil included, leaves the present callback in place.
  if (!tool || !lua_isfunction(L, 2)) return 0;
  tool->setCallback(owningState(L), script::refHandler(L, 2));
  return 0;
}
int l_setCallback(lua_State* L) {
  requireCount(L, "KilnYVTool:setCallback", 1);
  return setCallbackBody(L);
}

int cpLoginBody(lua_State* L) {
  KilnYVTool* tool = self(L, "KilnYVTool:cpLogin");
  std::string nickname, uid;
  if (!tool || !arg(L, 2, nickname) || !arg(L, 3, uid)) return 0;
  tool->cpLogin(nickname, uid);
  return 0;
}
int l_cpLogin(lua_State* L) {
  requireCount(L, "KilnYVTool:cpLogin", 2);
  return cpLoginBody(L);
}

int startRecordBody(lua_State* L) {
  KilnYVTool* tool = self(L, "KilnYVTool:startRecord");
  std::string path, extra;
  uint32_t mode = 0;
  if (!tool || !arg(L, 2, path) || !arg(L, 3, mode) || !arg(L, 4, extra)) return 0;
  // The bridge runs the script callback inside this call, and that may destroy the bridge, so tool
  // must not be used afterwards.
  tool->startRecord(path, mode, extra);
  return 0;
}
int l_startRecord(lua_State* L) {
  requireCount(L, "KilnYVTool:startRecord", 3);
  return startRecordBody(L);
}

int stopRecordBody(lua_State* L) {
  if (KilnYVTool* tool = self(L, "KilnYVTool:stopRecord")) tool->stopRecord();
  return 0;
}
int l_stopRecord(lua_State* L) {
  requireCount(L, "KilnYVTool:stopRecord", 0);
  return stopRecordBody(L);
}

int playRecordBody(lua_State* L) {
  KilnYVTool* tool = self(L, "KilnYVTool:playRecord");
  std::string url, path, extra;
  if (!tool || !arg(L, 2, url) || !arg(L, 3, path) || !arg(L, 4, extra)) return 0;
  // As in startRecordBody, tool may be gone when this returns.
  tool->playRecord(url, path, extra);
  return 0;
}
int l_playRecord(lua_State* L) {
  requireCount(L, "KilnYVTool:playRecord", 3);
  return playRecordBody(L);
}

int stopPlayBody(lua_State* L) {
  if (KilnYVTool* tool = self(L, "KilnYVTool:stopPlay")) tool->stopPlay();
  return 0;
}
int l_stopPlay(lua_State* L) {
  requireCount(L, "KilnYVTool:stopPlay", 0);
  return stopPlayBody(L);
}

int upLoadBody(lua_State* L) {
  KilnYVTool* tool = self(L, "KilnYVTool:upLoadFile");
  std::string path, fileId;
  if (!tool || !arg(L, 2, path) || !arg(L, 3, fileId)) return 0;
  // Progress and result come as "upLoadFile" events, with the percentage as the last field.
  tool->upLoadFile(path, fileId);
  return 0;
}
int l_upLoadFile(lua_State* L) {
  requireCount(L, "KilnYVTool:upLoadFile", 2);
  return upLoadBody(L);
}

int downLoadBody(lua_State* L) {
  KilnYVTool* tool = self(L, "KilnYVTool:downLoadFile");
  std::string url, path, fileId;
  if (!tool || !arg(L, 2, url) || !arg(L, 3, path) || !arg(L, 4, fileId)) return 0;
  tool->downLoadFile(url, path, fileId);
  return 0;
}
int l_downLoadFile(lua_State* L) {
  requireCount(L, "KilnYVTool:downLoadFile", 3);
  return downLoadBody(L);
}

int setVolumnBody(lua_State* L) {
  KilnYVTool* tool = self(L, "KilnYVTool:setVolumn");
  uint32_t volume = 0;
  if (!tool || !arg(L, 2, volume)) return 0;
  // The value is only stored in the bridge, which puts it into its "recordVoice" events.
  tool->setVolumn(volume);
  return 0;
}
int l_setVolumn(lua_State* L) {
  requireCount(L, "KilnYVTool:setVolumn", 1);
  return setVolumnBody(L);
}

}  // namespace

// The strings are the names scripts call, so changing the spelling of one breaks the scripts that
// use it.
void openVoiceModule(lua_State* L) {
  script::Class<KilnYVTool>(L, "KilnYVTool")
      .raw("getInstance", l_getInstance)
      .raw("destoryInstance", l_destroy)
      .raw("setCallback", l_setCallback)
      .raw("cpLogin", l_cpLogin)
      .raw("startRecord", l_startRecord)
      .raw("stopRecord", l_stopRecord)
      .raw("playRecord", l_playRecord)
      .raw("stopPlay", l_stopPlay)
      .raw("upLoadFile", l_upLoadFile)
      .raw("downLoadFile", l_downLoadFile)
      .raw("setVolumn", l_setVolumn);
}

// The bridge goes first, while the kit still exists for it to unregister its listeners from.
void shutdownVoice() {
  KilnYVTool::destroyInstance();
  YVSDK::YVTool::destroyInstance();
}

}  // namespace kiln
