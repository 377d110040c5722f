#include "ui/ControlRadioBindings.h"

#include <lua.hpp>

#include "engine/script/LuaBinding.h"
#include "engine/script/ReceiverMethod.h"
#include "ui/ControlRadioButton.h"
#include "ui/ControlRadioButtonExListener.h"

namespace kiln {
namespace {

using script::Class;

ControlRadioButton* radioCreate() { return ControlRadioButton::create(); }
ControlRadioButtonEx* radioExCreate() { return ControlRadioButtonEx::create(); }
ControlRadioButtonExListener* listenerCreate(script::ScriptHandler fn) {
  return ControlRadioButtonExListener::create(fn.handler);
}
void listenerOnSizeChanged(ControlRadioButtonExListener* l) { l->onSizeChanged(); }
void listenerFree(ControlRadioButtonExListener* l) { l->free(); }

}  // namespace

void registerRadioClasses(lua_State* L) {
  Class<ControlRadioButton, Control>(L, "ControlRadioButton")
      .constructor()
      .classMethod<&radioCreate>("create")
      .method<&ControlRadioButton::getGroupID>("getGroupID")
      .method<&ControlRadioButton::setGroupID>("setGroupID")
      .method<&ControlRadioButton::resetRadioButton>("resetRadioButton")
      .method<&ControlRadioButton::setSelected>("setSelected");

  Class<ControlRadioButtonExListener, Ref>(L, "ControlRadioButtonExListener")
      .constructor()
      .classMethod<&listenerCreate>("create")
      .raw("onSizeChanged", &script::ReceiverMethod<&listenerOnSizeChanged>::call)
      .raw("free", &script::ReceiverMethod<&listenerFree>::call);

  Class<ControlRadioButtonEx, ControlButton>(L, "ControlRadioButtonEx")
      .constructor()
      .classMethod<&radioExCreate>("create")
      .method<&ControlRadioButtonEx::getGroupID>("getGroupID")
      .method<&ControlRadioButtonEx::setGroupID>("setGroupID")
      .method<&ControlRadioButtonEx::resetRadioButton>("resetRadioButton")
      .method<&ControlRadioButtonEx::setSelected>("setSelected")
      .method<&ControlRadioButtonEx::getAudioOnTouchDown>("getAudioOnTouchDown")
      .method<&ControlRadioButtonEx::setAudioOnTouchDown>("setAudioOnTouchDown")
      .method<&ControlRadioButtonEx::registerListener>("registerListener")
      .method<&ControlRadioButtonEx::removeListener>("removeListener")
      .method<&ControlRadioButtonEx::layout>("layout")
      .method<&ControlRadioButtonEx::isPressed>("isPressed");
}

}  // namespace kiln
