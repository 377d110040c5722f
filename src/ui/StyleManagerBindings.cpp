/*
 * Lets scripts load styles, query them by type and apply a control's style again. The hand-written
 * functions check their Lua arguments, convert between tables and vectors, and pass the work to
 * StyleManager. A wrong receiver yields no result, while a refused path list yields false and a
 * log line.
 */
#include "ui/StyleManagerBindings.h"

#include <string>
#include <vector>

#include <lua.hpp>

#include "engine/core/Log.h"
#include "engine/script/LuaBinding.h"
#include "engine/script/ReceiverMethod.h"
#include "engine/ui/Control.h"
#include "ui/StyleManager.h"

namespace kiln {
namespace {

using script::Class;

StyleManager* styleManager() { return StyleManager::sharePropManger(); }

// mgr:loadStyleByFiles({path, ...}[, function]) -> boolean. A list that is
// empty or holds a non-text entry is refused before anything starts.
int l_loadStyleByFiles(lua_State* L) {
  StyleManager* self = script::checkedReceiver<StyleManager>(L, "loadStyleByFiles", 1, 2);
  if (!self) return 0;
  // An explicit nil counts as no function, so both the short call and one with nil pass.
  if (!lua_istable(L, 2) || (lua_gettop(L) >= 3 && !lua_isnil(L, 3) && !lua_isfunction(L, 3))) {
    log("StyleManager: loadStyleByFiles takes a table of paths and an optional function, refused");
    lua_pushboolean(L, 0);
    return 1;
  }
  std::vector<std::string> paths;
  bool textOnly = true;
  const int count = static_cast<int>(lua_objlen(L, 2));
  for (int i = 1; i <= count; ++i) {
    lua_rawgeti(L, 2, i);
    // Testing the exact type rejects numbers, which lua_tolstring would otherwise convert into
    // text inside the script's own table.
    if (lua_type(L, -1) == LUA_TSTRING) {
      size_t length = 0;
      const char* text = lua_tolstring(L, -1, &length);
      paths.emplace_back(text, length);
    } else {
      textOnly = false;
    }
    // Each entry is popped again, so the arguments keep their positions for the handler check
    // below.
    lua_pop(L, 1);
  }
  const int handler = lua_gettop(L) >= 3 && lua_isfunction(L, 3) ? script::refHandler(L, 3) : 0;
  if (!textOnly) {
    log("StyleManager: loadStyleByFiles path list holds a non-text entry, refused");
    // The manager hasn't received the reference yet, so it is released here. Once passed on below,
    // the manager releases it, also when it refuses.
    if (handler) script::unrefHandler(L, handler);
    lua_pushboolean(L, 0);
    return 1;
  }
  lua_pushboolean(L, self->loadStyleByFiles(paths, handler) ? 1 : 0);
  return 1;
}

int l_getStyleNameByType(lua_State* L) {
  StyleManager* self = script::checkedReceiver<StyleManager>(L, "GetStyleNameByType", 1);
  if (!self || !lua_isnumber(L, 2)) return 0;
  const std::vector<std::string> names = self->GetStyleNameByType(static_cast<int>(lua_tointeger(L, 2)));
  lua_createtable(L, static_cast<int>(names.size()), 0);
  for (size_t i = 0; i < names.size(); ++i) {
    lua_pushlstring(L, names[i].data(), names[i].size());
    // Lua arrays start at 1, so names[0] goes to index 1.
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
  return 1;
}

bool hasStyleByType(StyleManager* self, int type) { return self->HasStyleByType(type); }

// control:applyStyle() -> boolean: applies the recorded style name again.
int l_controlApplyStyle(lua_State* L) {
  Control* self = script::checkedReceiver<Control>(L, "applyStyle", 0);
  if (!self) return 0;
  // A control with an empty style name gives false without asking the manager.
  const bool applied =
      *self->getStyle() && StyleManager::sharePropManger()->applyStyle(self->getStyle(), self->getGUIType(), self);
  lua_pushboolean(L, applied ? 1 : 0);
  return 1;
}

}  // namespace

void registerStyleManagerClasses(lua_State* L) {
  Class<StyleManager>(L, "StyleManager")
      .classMethod<&styleManager>("sharePropManger")
      .raw("loadStyleByFiles", l_loadStyleByFiles)
      .method<&StyleManager::isLoadFinish>("isLoadFinish")
      .raw("HasStyleByType", &script::ReceiverMethod<&hasStyleByType>::call)
      .raw("GetStyleNameByType", l_getStyleNameByType)
      .method<&StyleManager::Clear>("Clear");
  // Adds to the "Control" class that registerUIClasses declares, so it isn't declared a second
  // time here.
  script::setFunctionInRegisteredClass(L, "Control", "applyStyle", l_controlApplyStyle);
}

}  // namespace kiln
