#include "engine/script/LuaBinding.h"

#include <cstdio>
#include <typeindex>
#include <unordered_map>

namespace kiln::script {
namespace {

const char* const kObjectsKey = "kb.objects";
const char* const kHandlersKey = "kb.handlers";
const char* const kClassMarker = "__kbclass";

// The state whose boxes a dying Ref must clear. The engine runs one state.
lua_State* g_bindingState = nullptr;

std::unordered_map<std::type_index, const ClassInfo*>& typeRegistry() {
  // Never deleted, so lookups still work while other statics are destroyed at exit.
  static auto* registry = new std::unordered_map<std::type_index, const ClassInfo*>;
  return *registry;
}

// Size alone could match another library's userdata, so the metatable must also hold the marker.
// Both pushed values are popped before idx is used again, which keeps a negative idx on the same
// slot.
ObjectBox* boxAt(lua_State* L, int idx) {
  if (lua_type(L, idx) != LUA_TUSERDATA || lua_objlen(L, idx) != sizeof(ObjectBox)) return nullptr;
  if (!lua_getmetatable(L, idx)) return nullptr;
  lua_getfield(L, -1, kClassMarker);
  const bool ours = lua_islightuserdata(L, -1);
  lua_pop(L, 2);
  return ours ? static_cast<ObjectBox*>(lua_touserdata(L, idx)) : nullptr;
}

void pushObjectsTable(lua_State* L) {
  lua_getfield(L, LUA_REGISTRYINDEX, kObjectsKey);
  if (lua_istable(L, -1)) return;
  lua_pop(L, 1);
  lua_newtable(L);
  lua_newtable(L);
  // Weak values let the table find a box without keeping it alive; once scripts drop the box it
  // can be collected, and a later push makes a new one.
  lua_pushstring(L, "v");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  lua_pushvalue(L, -1);
  lua_setfield(L, LUA_REGISTRYINDEX, kObjectsKey);
}

// This table is strong, unlike the objects table: a function stays alive in it until unrefHandler
// drops it.
void pushHandlersTable(lua_State* L) {
  lua_getfield(L, LUA_REGISTRYINDEX, kHandlersKey);
  if (lua_istable(L, -1)) return;
  lua_pop(L, 1);
  lua_newtable(L);
  lua_pushvalue(L, -1);
  lua_setfield(L, LUA_REGISTRYINDEX, kHandlersKey);
}

// A Ref died while a script may still hold its box: empty the box.
void onRefDestroyed(Ref*, void* identity) {
  lua_State* L = g_bindingState;
  if (!L) return;
  pushObjectsTable(L);
  lua_pushlightuserdata(L, identity);
  lua_rawget(L, -2);
  if (ObjectBox* box = boxAt(L, -1)) {
    box->ptr = nullptr;
    box->owned = false;
  }
  lua_pop(L, 1);
  // Dropping the entry keeps a later object at the same address from meeting this box.
  lua_pushlightuserdata(L, identity);
  lua_pushnil(L);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

// Borrowed and emptied boxes are left alone. For a Ref, destroy is one release, so an object at
// count 2 drops to 1 and lives on.
int boxGc(lua_State* L) {
  ObjectBox* box = boxAt(L, 1);
  if (!box || !box->ptr || !box->owned) return 0;
  void* ptr = box->ptr;
  const ClassInfo* cls = box->cls;
  // Emptied before destroy, so code run by the destructor finds no object through this box.
  box->ptr = nullptr;
  box->owned = false;
  log("luabindings: finalizing LUA object (%s)", cls->name);
  // Must come before destroy, which may free the object.
  if (cls->asRef) cls->asRef(ptr)->setScriptKey(nullptr);
  if (cls->destroy) cls->destroy(ptr);
  return 0;
}

// Compares objects rather than userdata, because one object can have two boxes after pushBox has
// replaced a box of another class.
int boxEq(lua_State* L) {
  ObjectBox* a = boxAt(L, 1);
  ObjectBox* b = boxAt(L, 2);
  lua_pushboolean(L, a && b && a->ptr == b->ptr);
  return 1;
}

int boxToString(lua_State* L) {
  ObjectBox* box = boxAt(L, 1);
  if (!box) {
    lua_pushstring(L, "?");
  } else {
    lua_pushfstring(L, "%s: %p", box->cls->name, box->ptr);
  }
  return 1;
}

}  // namespace

const ClassInfo* classForType(const std::type_info& type) {
  auto it = typeRegistry().find(std::type_index(type));
  return it == typeRegistry().end() ? nullptr : it->second;
}

void registerClassType(const std::type_info& type, const ClassInfo* info) {
  typeRegistry()[std::type_index(type)] = info;
}

void openBindingLayer(lua_State* L) {
  g_bindingState = L;
  Ref::setDestroyedHook(&onRefDestroyed);
  pushObjectsTable(L);
  pushHandlersTable(L);
  lua_pop(L, 2);
}

// Call this before the state is closed: with the pointer null, onRefDestroyed returns at once for
// Refs that die later. Closing some other state changes nothing.
void closeBindingLayer(lua_State* L) {
  if (g_bindingState == L) g_bindingState = nullptr;
}

void pushBox(lua_State* L, void* ptr, const ClassInfo* cls, void* identity, bool owned) {
  pushObjectsTable(L);
  lua_pushlightuserdata(L, identity);
  lua_rawget(L, -2);
  if (ObjectBox* box = boxAt(L, -1)) {
    // A box left by a dead object at the same address, or of another class,
    // is not this object.
    if (box->ptr == ptr && box->cls == cls) {
      // Ownership is only added here; a borrowed push of an object the script owns leaves it
      // owned.
      if (owned) box->owned = true;
      lua_remove(L, -2);
      return;
    }
  }
  lua_pop(L, 1);
  auto* box = static_cast<ObjectBox*>(lua_newuserdata(L, sizeof(ObjectBox)));
  box->ptr = ptr;
  box->cls = cls;
  box->owned = owned;
  lua_getfield(L, LUA_REGISTRYINDEX, cls->name);
  lua_setmetatable(L, -2);
  // The objects table now lies under the box, the key and the box's copy, hence -4 below; the last
  // remove leaves just the box.
  lua_pushlightuserdata(L, identity);
  lua_pushvalue(L, -2);
  lua_rawset(L, -4);
  lua_remove(L, -2);
}

// Climbs from the box's class to the wanted one, converting the pointer at each step since a base
// part may sit at another address. A Sprite box wanted as Ref goes Sprite, Node, Ref; a Node box
// wanted as Sprite runs out of bases and gives null.
void* toClassPointer(lua_State* L, int idx, const ClassInfo* want) {
  ObjectBox* box = boxAt(L, idx);
  if (!box || !box->ptr) return nullptr;
  void* p = box->ptr;
  for (const ClassInfo* cls = box->cls; cls; cls = cls->base) {
    if (cls == want) return p;
    if (!cls->toBase) return nullptr;
    p = cls->toBase(p);
  }
  return nullptr;
}

// True for an emptied box as well; toClassPointer is the test for a live object.
bool isObject(lua_State* L, int idx) { return boxAt(L, idx) != nullptr; }

// Only the flag changes; no reference is taken or released.
void setOwned(lua_State* L, int idx, bool owned) {
  if (ObjectBox* box = boxAt(L, idx)) box->owned = owned;
}

int refHandler(lua_State* L, int idx) {
  // Pushing the handlers table would shift a relative index, so with three values on the stack -1
  // is first turned into 3.
  const int absolute = idx > 0 ? idx : lua_gettop(L) + idx + 1;
  pushHandlersTable(L);
  lua_pushvalue(L, absolute);
  const int handler = luaL_ref(L, -2);
  lua_pop(L, 1);
  // luaL_ref gives a negative number for nil, which becomes 0 here.
  return handler > 0 ? handler : 0;
}

// The handler must still be live: luaL_ref reuses freed slots, so an old number may name another
// function.
void pushHandler(lua_State* L, int handler) {
  pushHandlersTable(L);
  lua_rawgeti(L, -1, handler);
  lua_remove(L, -2);
}

void unrefHandler(lua_State* L, int handler) {
  if (handler <= 0) return;
  pushHandlersTable(L);
  luaL_unref(L, -1, handler);
  lua_pop(L, 1);
}

int wrongArgumentCount(lua_State* L, const char* name, int got, int expected, ArgumentPolicy policy) {
  if (policy == ArgumentPolicy::RaiseError) {
    // luaL_error jumps out and does not return. The thunks count before they build their argument
    // tuple, so the jump skips no tuple's destructor.
    return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d \n", name, got, expected);
  }
  log("%s has wrong number of arguments: %d, was expecting %d \n", name, got, expected);
  return 0;
}

bool setFunctionInRegisteredClass(lua_State* L, const char* className, const char* name, lua_CFunction fn) {
  lua_getfield(L, LUA_REGISTRYINDEX, className);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return false;
  }
  lua_pushstring(L, name);
  lua_pushstring(L, name);
  lua_pushstring(L, className);  // second upvalue: for log lines naming the class
  lua_pushcclosure(L, fn, 2);
  lua_rawset(L, -3);
  lua_pop(L, 1);
  return true;
}

// Both fields are fetched before either is tested, so the pop matches on both outcomes; out keeps
// its old value on failure.
bool Arg<Size>::get(lua_State* L, int idx, Size& out) {
  if (!lua_istable(L, idx)) return false;
  lua_getfield(L, idx, "width");
  lua_getfield(L, idx, "height");
  const bool ok = lua_isnumber(L, -2) && lua_isnumber(L, -1);
  if (ok) out = Size(static_cast<float>(lua_tonumber(L, -2)), static_cast<float>(lua_tonumber(L, -1)));
  lua_pop(L, 2);
  return ok;
}

bool Arg<Vec2>::get(lua_State* L, int idx, Vec2& out) {
  if (!lua_istable(L, idx)) return false;
  lua_getfield(L, idx, "x");
  lua_getfield(L, idx, "y");
  const bool ok = lua_isnumber(L, -2) && lua_isnumber(L, -1);
  if (ok) out = Vec2(static_cast<float>(lua_tonumber(L, -2)), static_cast<float>(lua_tonumber(L, -1)));
  lua_pop(L, 2);
  return ok;
}

void Result<Size>::push(lua_State* L, const Size& v) {
  lua_createtable(L, 0, 2);
  lua_pushnumber(L, v.width);
  lua_setfield(L, -2, "width");
  lua_pushnumber(L, v.height);
  lua_setfield(L, -2, "height");
}

void Result<Vec2>::push(lua_State* L, const Vec2& v) {
  lua_createtable(L, 0, 2);
  lua_pushnumber(L, v.x);
  lua_setfield(L, -2, "x");
  lua_pushnumber(L, v.y);
  lua_setfield(L, -2, "y");
}

namespace {
// The named number fields of the table at idx, none of them NaN.
template <size_t N>
bool numberFields(lua_State* L, int idx, const char* const (&names)[N], float (&out)[N]) {
  if (!lua_istable(L, idx)) return false;
  bool ok = true;
  for (size_t i = 0; i < N && ok; ++i) {
    lua_getfield(L, idx, names[i]);
    double v = 0;
    ok = numberArg(L, -1, v);
    out[i] = static_cast<float>(v);
    lua_pop(L, 1);
  }
  return ok;
}
}  // namespace

bool Arg<Vec3>::get(lua_State* L, int idx, Vec3& out) {
  static const char* const names[] = {"x", "y", "z"};
  float v[3];
  if (!numberFields(L, idx, names, v)) return false;
  out = Vec3(v[0], v[1], v[2]);
  return true;
}

bool Arg<Rect>::get(lua_State* L, int idx, Rect& out) {
  static const char* const names[] = {"x", "y", "width", "height"};
  float v[4];
  if (!numberFields(L, idx, names, v)) return false;
  out = Rect(v[0], v[1], v[2], v[3]);
  return true;
}

bool Arg<Mat4>::get(lua_State* L, int idx, Mat4& out) {
  if (!lua_istable(L, idx)) return false;
  float v[16];
  bool ok = true;
  for (int i = 0; i < 16 && ok; ++i) {
    lua_rawgeti(L, idx, i + 1);
    double d = 0;
    ok = numberArg(L, -1, d);
    v[i] = static_cast<float>(d);
    lua_pop(L, 1);
  }
  if (ok) out = Mat4(v);
  return ok;
}

void Result<Vec3>::push(lua_State* L, const Vec3& v) {
  lua_createtable(L, 0, 3);
  lua_pushnumber(L, v.x);
  lua_setfield(L, -2, "x");
  lua_pushnumber(L, v.y);
  lua_setfield(L, -2, "y");
  lua_pushnumber(L, v.z);
  lua_setfield(L, -2, "z");
}

void Result<Rect>::push(lua_State* L, const Rect& v) {
  lua_createtable(L, 0, 4);
  lua_pushnumber(L, v.origin.x);
  lua_setfield(L, -2, "x");
  lua_pushnumber(L, v.origin.y);
  lua_setfield(L, -2, "y");
  lua_pushnumber(L, v.size.width);
  lua_setfield(L, -2, "width");
  lua_pushnumber(L, v.size.height);
  lua_setfield(L, -2, "height");
}

void Result<Mat4>::push(lua_State* L, const Mat4& v) {
  lua_createtable(L, 16, 0);
  for (int i = 0; i < 16; ++i) {
    lua_pushnumber(L, v.m[i]);
    lua_rawseti(L, -2, i + 1);
  }
}

namespace detail {

void logBadArgument(lua_State* L, int number, int index) {
  const char* method = lua_tostring(L, lua_upvalueindex(1));
  const char* cls = lua_tostring(L, lua_upvalueindex(2));
  char value[64];
  if (lua_type(L, index) == LUA_TNUMBER)
    std::snprintf(value, sizeof value, "number %.17g", lua_tonumber(L, index));
  else
    std::snprintf(value, sizeof value, "%s", luaL_typename(L, index));
  log("%s%s%s: argument %d (%s) does not convert; the call does nothing", cls ? cls : "", cls ? ":" : "",
      method ? method : "?", number, value);
}

// Reports the nearer bound: with one or two arguments allowed, 0 is reported against 1 and 3
// against 2.
bool countMatches(lua_State* L, const char* name, int got, int required, int total, ArgumentPolicy policy) {
  if (got >= required && got <= total) return true;
  wrongArgumentCount(L, name, got, got < required ? required : total, policy);
  return false;
}

void* receiver(lua_State* L, const ClassInfo* cls, const char* name) {
  void* p = cls ? toClassPointer(L, 1, cls) : nullptr;
  if (!p) log("invalid 'self' in function '%s'", name);
  return p;
}

// Registering a name again reuses its table, so functions already in it stay.
void registerClass(lua_State* L, const char* name, const ClassInfo* info) {
  lua_getfield(L, LUA_REGISTRYINDEX, name);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, name);
  }
  lua_pushvalue(L, -1);
  lua_setfield(L, -2, "__index");
  // Lua looks up metamethods without following __index, so each class table needs its own entries
  // for these three.
  lua_pushcfunction(L, boxGc);
  lua_setfield(L, -2, "__gc");
  lua_pushcfunction(L, boxEq);
  lua_setfield(L, -2, "__eq");
  lua_pushcfunction(L, boxToString);
  lua_setfield(L, -2, "__tostring");
  lua_pushlightuserdata(L, const_cast<ClassInfo*>(info));
  lua_setfield(L, -2, kClassMarker);
  // A lookup that misses goes on to the base's table: sprite:getTag() misses in Sprite and is
  // found in Node.
  if (info->base) {
    lua_newtable(L);
    lua_getfield(L, LUA_REGISTRYINDEX, info->base->name);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
  }
  lua_setglobal(L, name);
}

void setClassFunction(lua_State* L, const char* className, const char* name, lua_CFunction fn) {
  // Class's constructor registers the table before it adds functions, so the lookup finds it and
  // the result is not checked.
  setFunctionInRegisteredClass(L, className, name, fn);
}

}  // namespace detail
}  // namespace kiln::script
