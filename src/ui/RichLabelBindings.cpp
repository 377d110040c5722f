/*
 * Exposes ControlRichLabel to Lua. Small wrappers turn script arguments into native types, such as
 * two numbers into a Size, and the colour helpers check a number before casting it, because
 * converting a NaN or out-of-range value to an integer is undefined. registerRichLabelClass binds
 * script names to these wrappers or straight to member functions.
 */
#include "ui/RichLabelBindings.h"

#include <lua.hpp>

#include <cmath>

#include "engine/script/LuaBinding.h"
#include "engine/script/ReceiverMethod.h"
#include "ui/ControlRichLabel.h"

namespace kiln {

namespace {
using script::Class;

ControlRichLabel* richCreate(script::Opt<std::string> text) {
  ControlRichLabel* l = ControlRichLabel::create();
  // Each new label starts at 200 by 200, set before any text; without a text argument setString is
  // not called.
  l->setContentSize(Size(200, 200));
  if (text.value) l->setString(*text.value);
  return l;
}
void richSetContentSize(ControlRichLabel* l, float w, float h) { l->setContentSize(Size(w, h)); }
void richSetString(ControlRichLabel* l, const std::string& s) { l->setString(s); }
std::string richGetString(ControlRichLabel* l) { return l->getString(); }
void richSetHandler(ControlRichLabel* l, script::ScriptHandler h) { l->addInnerActionHandler(h.handler); }
void richSetImageInfo(const std::string& file, float w, float h) { ControlRichLabel::setImageInfo(file, w, h); }
void richAddColor(int index, double color) {
  // Out-of-range input becomes 0 and is not clamped: 0x1000000 gives black, not white.
  if (!std::isfinite(color) || color < 0 || color > 0xFFFFFF) color = 0;
  ControlRichLabel::addColor(index, static_cast<uint32_t>(color));
}
uint8_t channel(lua_State* L, int table, const char* name) {
  // The field is pushed and popped again, leaving the stack as it was. A missing or non-numeric
  // field reads as 0.
  lua_getfield(L, table, name);
  lua_Number v = lua_tonumber(L, -1);
  lua_pop(L, 1);
  // Written as a negation so that NaN, which fails every comparison, also gives 0.
  if (!(v >= 0)) return 0;
  return v > 255 ? 255 : static_cast<uint8_t>(v);
}
// setDefaultColor(colour): a table {r, g, b} or a number 0xRRGGBB.
int richSetDefaultColor(lua_State* L) {
  auto* l = script::checkedReceiver<ControlRichLabel>(L, "setDefaultColor", 1);
  if (!l) return 0;
  // Any other argument type leaves the colour unchanged. lua_isnumber also accepts numeric
  // strings, so "255" takes the number branch.
  if (lua_istable(L, 2)) {
    l->setDefaultColor(Color3B(channel(L, 2, "r"), channel(L, 2, "g"), channel(L, 2, "b")));
  } else if (lua_isnumber(L, 2)) {
    lua_Number v = lua_tonumber(L, 2);
    uint32_t c = (v >= 0 && v <= 0xFFFFFF) ? static_cast<uint32_t>(v) : 0;
    // The narrowing to uint8_t drops the higher channels: 0xFF8000 gives 255, 128, 0.
    l->setDefaultColor(Color3B(uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)));
  }
  return 0;
}
}  // namespace

// The raw entries take functions that work on the Lua state; method and classMethod take typed C++
// functions as template arguments.
void registerRichLabelClass(lua_State* L) {
  Class<ControlRichLabel, Control>(L, "ControlRichLabel")
      .constructor()
      .classMethod<&richCreate>("create")
      .raw("setString", &script::ReceiverMethod<&richSetString>::call)
      .raw("getString", &script::ReceiverMethod<&richGetString>::call)
      .method<&ControlRichLabel::layout>("layout")
      .method<&ControlRichLabel::getRichTextSize>("getRichTextSize")
      .method<&ControlRichLabel::getCursorPos>("getCursorPos")
      .method<&ControlRichLabel::setDefaultFontSize>("setDefaultFontSize")
      .method<&ControlRichLabel::getDefaultFontSize>("getDefaultFontSize")
      .method<&ControlRichLabel::setDefaultLineHeight>("setDefaultLineHeight")
      .method<&ControlRichLabel::getDefaultLineHeight>("getDefaultLineHeight")
      .raw("setDefaultColor", richSetDefaultColor)
      .method<&ControlRichLabel::setShowMode>("setShowMode")
      .method<&ControlRichLabel::getShowMode>("getShowMode")
      .raw("setContentSize", &script::ReceiverMethod<&richSetContentSize>::call)
      .classMethod<&richSetImageInfo>("setImageInfo")
      .classMethod<&richAddColor>("addColor")
      .raw("addInnerActionHandler", &script::ReceiverMethod<&richSetHandler>::call);
}

}  // namespace kiln
