/*
 * Exposes the image picker to Lua as the class "ImagePicker". Most entries bind straight to C++
 * methods; setListener is written by hand because it has to wrap a Lua function in a C++ listener.
 */
#include "platform/PlatformBindings.h"

#include <lua.hpp>

#include <memory>

#include "engine/script/LuaBinding.h"
#include "platform/ImagePicker.h"
#include "update/UpdateScriptHandler.h"

namespace kiln {
namespace {

ImagePicker* pickerInstance() { return ImagePicker::getInstance(); }
void pickerDestroy() { ImagePicker::destroyInstance(); }

// picker:setListener(function(code, text) ... end)
int l_setListener(lua_State* L) {
  ImagePicker* self = script::checkedReceiver<ImagePicker>(L, script::detail::upvalueName(L), 1);
  if (!self || !lua_isfunction(L, 2)) return 0;
  // Shared because notify() copies the listener before calling it: the copy keeps the handler
  // alive even if the script replaces or removes the listener from inside the callback.
  auto handler = std::make_shared<UpdateScriptHandler>();
  handler->set(script::refHandler(L, 2));
  self->setListener([handler](int code, const std::string& text) {
    lua_State* S = UpdateScriptHandler::state();
    // Checked before anything is pushed, so returning here leaves the Lua stack as it was.
    if (!S || !handler->callable()) return;
    lua_pushinteger(S, code);
    lua_pushlstring(S, text.data(), text.size());
    // The two arguments are the code and the text pushed above, in that order.
    handler->call(2);
  });
  return 0;
}

}  // namespace

void registerPlatformClasses(lua_State* L) {
  script::Class<ImagePicker, Ref>(L, "ImagePicker")
      .classMethod<&pickerInstance>("getInstance")
      .classMethod<&pickerDestroy>("destoryInstance")
      .method<&ImagePicker::openPhoto>("openPhoto")
      .method<&ImagePicker::openCamera>("openCamera")
      .raw("setListener", &l_setListener)
      .method<&ImagePicker::removeListener>("removeListener")
      .method<&ImagePicker::upload>("upload")
      .method<&ImagePicker::download>("download")
      .method<&ImagePicker::save>("save");
}

}  // namespace kiln
