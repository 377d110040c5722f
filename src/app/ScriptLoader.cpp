/*
 * Makes require load modules through the engine's file utilities. restrictModuleSearch installs
 * scriptLoader in the package table; require then calls it with a module name, and it builds the
 * path, reads the file and returns the compiled chunk for require to run.
 */
#include "app/ScriptLoader.h"

#include <lua.hpp>

#include "engine/core/Log.h"
#include "engine/io/FileUtils.h"

namespace kiln {

StackStringT<char, 256> scriptPathForModule(const char* moduleName) {
  StackStringT<char, 256> path("scripts/");
  const uint32_t start = path.length();
  path += moduleName;
  // Starts after the prefix and runs before the suffix is added, so only the name's own dots
  // change: "ui.main" becomes "scripts/ui/main.lua".
  for (uint32_t i = start; i < path.length(); ++i)
    if (path[i] == '.') path[i] = '/';
  path += ".lua";
  return path;
}

int scriptLoader(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  const StackStringT<char, 256> path = scriptPathForModule(name);
  Data data = FileUtils::getInstance()->getDataFromFile(path.c_str());
  if (data.isNull()) {
    // An empty file reads as nothing too, but is a module (that does nothing).
    if (FileUtils::getInstance()->isFileExist(path.c_str())) {
      StackStringT<char, 256> chunkName("@");
      chunkName += path;
      luaL_loadbuffer(L, "", 0, chunkName.c_str());
      return 1;
    }
    log("can not get file data of %s", path.c_str());
    return 0;
  }
  if (data.getSize() <= 3) return 0;  // too short to be a script

  const char* text = reinterpret_cast<const char*>(data.getBytes());
  size_t size = data.getSize();
  // The size check above guarantees that these three bytes exist; a UTF-8 byte order mark is kept
  // out of the chunk.
  if (static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
      static_cast<unsigned char>(text[2]) == 0xBF) {
    text += 3;
    size -= 3;
  }
  // The leading "@" tells Lua that the chunk name is a file name, which error messages then show.
  StackStringT<char, 256> chunkName("@");
  chunkName += path;
  if (luaL_loadbuffer(L, text, size, chunkName.c_str()) != 0) {
    return luaL_error(L, "error loading module %s from file %s :\n\t%s", name, path.c_str(), lua_tostring(L, -1));
  }
  return 1;
}

void restrictModuleSearch(lua_State* L) {
  lua_getglobal(L, "package");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  lua_getfield(L, -1, "loaders");
  if (lua_istable(L, -1)) {
    // Clears down to slot 2 and keeps slot 1, the preload searcher, so modules registered in
    // package.preload still load.
    for (int i = static_cast<int>(lua_objlen(L, -1)); i > 1; --i) {
      lua_pushnil(L);
      lua_rawseti(L, -2, i);
    }
    lua_pushcfunction(L, scriptLoader);
    lua_rawseti(L, -2, 2);
  }
  lua_pop(L, 1);
  lua_pushliteral(L, "");
  lua_setfield(L, -2, "path");
  lua_pushliteral(L, "");
  lua_setfield(L, -2, "cpath");
  lua_pop(L, 1);
}

}  // namespace kiln
