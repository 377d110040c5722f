/*
 * Exposes the resource service to Lua. Simple methods are bound through templates, while the two
 * HTTP calls unpack the Lua stack by hand because they take tables and a callback. Both copy the
 * tables into one field map and end in postHttpTask, which queues the job; the response reaches
 * the script later through the handler reference. A rejected URL, handler or timeout ends the call
 * with nothing queued and no result returned.
 */
#include "resource/ResServiceBindings.h"

#include <lua.hpp>

#include "engine/script/LuaBinding.h"
#include "resource/ResService.h"

namespace kiln {
namespace {

using script::Arg;

constexpr long kDefaultConnectTimeoutMs = 3000;
constexpr long kDefaultTimeoutMs = 10000;

ResService* serviceInstance() { return ResService::getInstance(); }

// String keys with string values become fields; the walk ends at the first
// pair that is not two strings.
void readFields(lua_State* L, int idx, std::map<std::string, std::string>& fields) {
  if (!lua_istable(L, idx)) return;
  lua_pushnil(L);
  while (lua_next(L, idx) != 0) {
    // Checking the type before lua_tolstring matters: converting a number key in place would
    // confuse lua_next.
    if (lua_type(L, -2) != LUA_TSTRING || lua_type(L, -1) != LUA_TSTRING) {
      lua_pop(L, 2);
      break;
    }
    size_t keyLength = 0, valueLength = 0;
    const char* key = lua_tolstring(L, -2, &keyLength);
    const char* value = lua_tolstring(L, -1, &valueLength);
    fields[std::string(key, keyLength)] = std::string(value, valueLength);
    // Pops the value only; the key stays for lua_next to continue from.
    lua_pop(L, 1);
  }
}

// Optional timeout: absent or nil keeps the default; otherwise a number.
bool timeoutArg(lua_State* L, int idx, long& out) {
  // An absent index is not nil to lua_isnil, hence the separate test against the stack top.
  if (idx > lua_gettop(L) || lua_isnil(L, idx)) return true;
  return Arg<long>::get(L, idx, out);
}

// obj:postHttpTask(url, fields [, handler [, connectTimeoutMs [, timeoutMs]]])
int l_postHttpTask(lua_State* L) {
  const char* name = script::detail::upvalueName(L);
  ResService* self = script::checkedReceiver<ResService>(L, name, 2, 5);
  if (!self) return 0;
  std::string url;
  if (!Arg<std::string>::get(L, 2, url) || url.empty()) return 0;
  const bool hasHandler = lua_gettop(L) >= 4 && lua_isfunction(L, 4);
  // An explicit nil is accepted so that timeouts can follow it: (url, fields, nil, 5000) gives
  // handler 0, connect timeout 5000 and timeout 10000.
  if (lua_gettop(L) >= 4 && !hasHandler && !lua_isnil(L, 4)) return 0;
  long connectTimeout = kDefaultConnectTimeoutMs, timeout = kDefaultTimeoutMs;
  if (!timeoutArg(L, 5, connectTimeout) || !timeoutArg(L, 6, timeout)) return 0;
  std::map<std::string, std::string> fields;
  readFields(L, 3, fields);
  // The reference is taken after the last early return, so a rejected call leaves none behind.
  const int handler = hasHandler ? script::refHandler(L, 4) : 0;
  self->postHttpTask(url, fields, handler, connectTimeout, timeout);
  return 0;
}

// obj:asyncHttpRequest(url, flag, fields, moreFields, handler, number, timeoutMs)
int l_asyncHttpRequest(lua_State* L) {
  const char* name = script::detail::upvalueName(L);
  ResService* self = script::checkedReceiver<ResService>(L, name, 7, 7);
  if (!self) return 0;
  std::string url;
  if (!Arg<std::string>::get(L, 2, url) || url.empty() || !lua_isfunction(L, 6)) return 0;
  long timeout = kDefaultTimeoutMs;
  if (!Arg<long>::get(L, 8, timeout)) return 0;
  std::map<std::string, std::string> fields;
  readFields(L, 4, fields);
  // On a duplicate key the second table wins: a="1" then a="2" posts a=2.
  readFields(L, 5, fields);
  self->postHttpTask(url, fields, script::refHandler(L, 6), kDefaultConnectTimeoutMs, timeout);
  return 0;
}

}  // namespace

void registerResServiceClass(lua_State* L) {
  script::Class<ResService, Ref>(L, "ResService")
      .classMethod<&serviceInstance>("getInstance")
      .constructor()
      .method<&ResService::SetRemoteUrlPath>("SetRemoteUrlPath")
      .method<&ResService::CheckGamePatchCompress>("CheckGamePatchCompress")
      .method<&ResService::readFromPatchWriteToDisk>("readFromPatchWriteToDisk")
      .raw("postHttpTask", l_postHttpTask)
      .raw("asyncHttpRequest", l_asyncHttpRequest);
}

}  // namespace kiln
