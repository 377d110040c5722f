/*
 * Provides native modules to the scripts: bit and md5 are set up at once, while snapshot waits in
 * package.preload until it is required. A snapshot is a breadth-first walk from the Lua registry.
 * reach() gives each newly found object an entry and queues it, visit() passes on what an object
 * refers to, and l_snapshot() turns the entries into a table from object address to descriptive
 * text.
 */
#include "app/ScriptModules.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <lua.hpp>

#include "update/Md5.h"

namespace kiln {
namespace {

int l_md5(lua_State* L) {
  // Strings are digested up to their first NUL, as the scripts have always had it.
  if (lua_gettop(L) >= 1 && lua_isstring(L, 1)) {
    const char* s = lua_tostring(L, 1);
    const std::string hex = md5HexUpper(s, std::strlen(s));
    lua_pushlstring(L, hex.data(), hex.size());
  } else {
    lua_pushstring(L, "");
  }
  return 1;
}

// ---- snapshot: an iterative walk of everything reachable from the registry.

struct Walk {
  Walk(lua_State* state, int queueIndex) : L(state), queue(queueIndex) {}
  lua_State* L;
  int queue;   // stack index of the table holding objects still to visit
  // Both the last used slot of the queue table and the bound of the loop in l_snapshot(), which
  // therefore grows during the walk.
  int queued = 0;
  std::unordered_map<const void*, size_t> index;  // address -> entries slot
  struct Entry {
    std::string header;
    std::string refs;
  };
  std::vector<Entry> entries;
  // Filled in step with entries, so entries[i] describes the object at order[i].
  std::vector<const void*> order;

  bool collectible(int idx) const {
    const int t = lua_type(L, idx);
    return t == LUA_TTABLE || t == LUA_TFUNCTION || t == LUA_TTHREAD || t == LUA_TUSERDATA;
  }

  // Records that `parent` refers to the value at idx through `how`.
  void reach(int idx, const void* parent, const std::string& how) {
    // Strings, numbers and booleans get no entry of their own; they appear only as key names.
    if (!collectible(idx)) return;
    const void* p = lua_topointer(L, idx);
    auto it = index.find(p);
    // The entry is made when an object is first seen, not when it is visited, so shared objects
    // and cycles are queued once and later references only add a line.
    if (it == index.end()) {
      it = index.emplace(p, entries.size()).first;
      entries.push_back({});
      order.push_back(p);
      // lua_rawseti pops the value it stores, so a copy is pushed and the caller's stack stays as
      // it was.
      lua_pushvalue(L, idx);
      lua_rawseti(L, queue, ++queued);
    }
    if (parent) {
      char line[64];
      std::snprintf(line, sizeof line, "%p : ", parent);
      entries[it->second].refs += line;
      entries[it->second].refs += how;
      entries[it->second].refs += '\n';
    }
  }

  std::string keyName(int idx) const {
    switch (lua_type(L, idx)) {
      case LUA_TSTRING:
        return lua_tostring(L, idx);
      // Formatted by hand because lua_tostring would turn a number key into a string in place and
      // confuse the lua_next loop in visit(). Key 3 gives "[3]".
      case LUA_TNUMBER: {
        char b[40];
        std::snprintf(b, sizeof b, "[%.14g]", lua_tonumber(L, idx));
        return b;
      }
      case LUA_TBOOLEAN:
        return lua_toboolean(L, idx) ? "[true]" : "[false]";
      default: {
        char b[48];
        std::snprintf(b, sizeof b, "[%s %p]", luaL_typename(L, idx), lua_topointer(L, idx));
        return b;
      }
    }
  }

  void visit(int idx) {
    const void* self = lua_topointer(L, idx);
    // reach() can grow entries and invalidate this reference, so each case writes the header
    // before its first reach() call. idx must be an absolute index, because values are pushed
    // above it.
    Entry& entry = entries[index[self]];
    lua_checkstack(L, 8);
    switch (lua_type(L, idx)) {
      case LUA_TTABLE: {
        entry.header = "table";
        if (lua_getmetatable(L, idx)) {
          reach(-1, self, "[metatable]");
          lua_pop(L, 1);
        }
        lua_pushnil(L);
        while (lua_next(L, idx) != 0) {
          reach(-2, self, "[key]");
          reach(-1, self, keyName(-2));
          lua_pop(L, 1);
        }
        break;
      }
      case LUA_TFUNCTION: {
        lua_Debug ar;
        // The ">" option pops the function it inspects, so a copy is pushed for it.
        lua_pushvalue(L, idx);
        if (lua_getinfo(L, ">S", &ar) && std::strcmp(ar.what, "C") != 0) {
          char b[300];
          std::snprintf(b, sizeof b, "%s:%d", ar.short_src, ar.linedefined);
          entry.header = b;
        } else {
          entry.header = "cfunction ";
        }
        for (int i = 1;; ++i) {
          // Returns null and pushes nothing past the last upvalue. Upvalues of C functions have
          // empty names, shown as "?".
          const char* name = lua_getupvalue(L, idx, i);
          if (!name) break;
          reach(-1, self, std::string("[upvalue ") + (*name ? name : "?") + "]");
          lua_pop(L, 1);
        }
        lua_getfenv(L, idx);
        reach(-1, self, "[environment]");
        lua_pop(L, 1);
        break;
      }
      case LUA_TTHREAD: {
        lua_State* co = lua_tothread(L, idx);
        char b[64];
        std::snprintf(b, sizeof b, "thread %p (status %d)", static_cast<void*>(co), lua_status(co));
        entry.header = b;
        // The running thread's own stack is skipped because it holds the walk's working values,
        // such as the queue table.
        if (co != L) {
          const int n = lua_gettop(co);
          for (int i = 1; i <= n; ++i) {
            // Copies one slot and moves the copy over to L, which leaves the coroutine's stack as
            // it was.
            lua_pushvalue(co, i);
            lua_xmove(co, L, 1);
            reach(-1, self, "[stack " + std::to_string(i) + "]");
            lua_pop(L, 1);
          }
        }
        break;
      }
      case LUA_TUSERDATA: {
        entry.header = "userdata";
        if (lua_getmetatable(L, idx)) {
          reach(-1, self, "[metatable]");
          lua_pop(L, 1);
        }
        lua_getfenv(L, idx);
        reach(-1, self, "[environment]");
        lua_pop(L, 1);
        break;
      }
      default:
        break;
    }
  }
};

int l_snapshot(lua_State* L) {
  lua_settop(L, 0);
  lua_newtable(L);  // 1: queue
  Walk walk(L, 1);
  lua_pushvalue(L, LUA_REGISTRYINDEX);
  walk.reach(-1, nullptr, "");
  lua_pop(L, 1);
  for (int i = 1; i <= walk.queued; ++i) {
    lua_rawgeti(L, 1, i);
    walk.visit(lua_gettop(L));
    lua_pop(L, 1);
  }
  // Created after the walk has finished, so the result does not appear in itself.
  lua_createtable(L, 0, static_cast<int>(walk.order.size()));
  for (size_t i = 0; i < walk.order.size(); ++i) {
    const auto& e = walk.entries[i];
    std::string text = e.header.empty() ? "?" : e.header;
    text += '\n';
    text += e.refs;
    // A light userdata key is just the address, so the result keeps none of the listed objects
    // alive.
    lua_pushlightuserdata(L, const_cast<void*>(walk.order[i]));
    lua_pushlstring(L, text.data(), text.size());
    lua_rawset(L, -3);
  }
  return 1;
}

int l_requireSnapshot(lua_State* L) {
  // lua_pushthread returns 1 only on the main thread. Keeping that thread in the registry lets a
  // snapshot taken inside a coroutine reach the main stack.
  if (lua_pushthread(L) != 1) {
    return luaL_error(L, "Must require in main thread");
  }
  lua_setfield(L, LUA_REGISTRYINDEX, "mainthread");
  lua_pushcfunction(L, l_snapshot);
  return 1;
}

}  // namespace

void openBitModule(lua_State* L) {
  lua_pushcfunction(L, luaopen_bit);
  lua_pushstring(L, LUA_BITLIBNAME);
  lua_call(L, 1, 0);
}

void openMd5Module(lua_State* L) {
  lua_pushcfunction(L, l_md5);
  lua_setglobal(L, "md5");
}

void openSnapshotModule(lua_State* L) {
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "preload");
  // Runs at the first require("snapshot") and returns l_snapshot itself as the module's value.
  lua_pushcfunction(L, l_requireSnapshot);
  lua_setfield(L, -2, "snapshot");
  lua_pop(L, 2);
}

}  // namespace kiln
