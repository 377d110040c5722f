/*
 * Lets scripts call ResourceRegistries::cleanErrorResObj as a method of the Director class, which
 * must be registered with Lua beforehand.
 */
#include "resource/RegistryBindings.h"

#include <lua.hpp>

#include "engine/app/Director.h"
#include "engine/script/LuaBinding.h"
#include "resource/ResourceRegistries.h"

namespace kiln {
namespace {

int directorCleanErrorResObj(lua_State* L) {
  void* self = script::detail::receiver(L, script::classInfo<Director>(), "cleanErrorResObj");
  if (!self) return 0;
  // The receiver takes the first stack slot, so Director:cleanErrorResObj() has a top of 1 and
  // argc 0.
  const int argc = lua_gettop(L) - 1;
  if (argc != 0) return script::wrongArgumentCount(L, "cleanErrorResObj", argc, 0, script::ArgumentPolicy::Log);
  ResourceRegistries::cleanErrorResObj();
  return 0;
}

}  // namespace

void registerRegistryBindings(lua_State* L) {
  script::setFunctionInRegisteredClass(L, "Director", "cleanErrorResObj", directorCleanErrorResObj);
}

}  // namespace kiln
