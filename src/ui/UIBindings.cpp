/*
 * Exposes nodes, controls, labels, layouts and property sets to Lua, and connects controls to the
 * style manager. Member functions are bound directly where possible; the small free functions take
 * the receiver as their first parameter and are bound through ReceiverMethod. Functions that
 * return lists are written against the Lua stack by hand. A script reaches a value by going from
 * the ControlPropertyManager to the PropertySet of a GUI type, and from there to a Property or
 * straight to a named value on a node.
 */
#include "ui/UIBindings.h"

#include <lua.hpp>

#include "engine/scene/Node.h"
#include "engine/text/Label.h"
#include "engine/ui/Control.h"
#include "engine/ui/ControlButton.h"
#include "engine/ui/Scale9Sprite.h"
#include "ui/Scale9SpriteUI.h"
#include "engine/script/LuaBinding.h"
#include "engine/script/ReceiverMethod.h"
#include "engine/script/LuaStack.h"
#include "ui/ControlLayoutAuxiliary.h"
#include "ui/ControlPropertyManager.h"
#include "ui/PropertySet.h"
#include "ui/StyleManager.h"

namespace kiln {
namespace {

using script::Class;

// Returns a new table, so adding or removing entries in the script doesn't change the node's
// children.
int nodeGetChildren(lua_State* L) {
  Node* self = script::checkedReceiver<Node>(L, "getChildren", 0);
  if (!self) return 0;
  lua_createtable(L, static_cast<int>(self->getChildren().size()), 0);
  int i = 1;
  for (Node* child : self->getChildren()) {
    script::push(L, child);
    // Storing the child pops it, which leaves the table on top for the next round. The first child
    // gets index 1.
    lua_rawseti(L, -2, i++);
  }
  return 1;
}

// The wrapper type marks the argument as a script function; the layout receives only its integer
// reference.
ControlLayoutAuxiliary* layoutByFile(const char* path, script::ScriptHandler handler) {
  return ControlLayoutAuxiliary::createLayoutAuxiliaryByFile(path, handler.handler);
}

Node* layoutGetControl(ControlLayoutAuxiliary* layout, const char* name) { return layout->getControl(name); }
Node* layoutGetRoot(ControlLayoutAuxiliary* layout) { return layout->getRootCtrl(); }

// Scripts get the shared manager that StyleManager::applyStyle also uses, so both work on the same
// property sets.
ControlPropertyManager* propManager() { return ControlPropertyManager::sharePropManger(); }

// These forward to the set with the node as an ordinary argument: a set describes a GUI type and
// holds no node of its own, so one set serves many nodes.
std::string setGetProperty(PropertySet* set, Node* node, const char* name) { return set->getProperty(node, name); }
void setSetProperty(PropertySet* set, Node* node, const char* name, const char* text) {
  set->setProperty(node, name, text);
}
bool setIsPropertyDefault(PropertySet* set, Node* node, const char* name) { return set->isPropertyDefault(node, name); }
// The result is null for a name the set lacks, the case that StyleManager::applyStyle skips.
Property* setGetPropertyByName(PropertySet* set, const char* name) { return set->getPropertyByName(name); }
bool setIsPropertyPresent(PropertySet* set, const char* name) { return set->isPropertyPresent(name); }
std::string setGetPropertyHelp(PropertySet* set, const char* name) { return set->getPropertyHelp(name); }
bool setIsPropertyWriteXml(PropertySet* set, const char* name) { return set->isPropertyWriteXml(name); }
std::string setGetPropertyDefault(PropertySet* set, const char* name) { return set->getPropertyDefault(name); }

int setGetPropertyNameArray(lua_State* L) {
  PropertySet* self = script::checkedReceiver<PropertySet>(L, "getPropertyNameArray", 0);
  if (!self) return 0;
  const auto names = self->getPropertyNameArray();
  lua_createtable(L, static_cast<int>(names.size()), 0);
  for (size_t i = 0; i < names.size(); ++i) {
    // Pushed as a C string, so the text ends at the first zero byte. The option list further down
    // passes its length instead and keeps such bytes.
    lua_pushstring(L, names[i].c_str());
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
  return 1;
}

// A Property also works on whichever node is passed in. Values travel as text in both directions,
// whatever type the control stores.
std::string propGet(Property* p, Node* node) { return p->get(node); }
void propSet(Property* p, Node* node, const char* text) { p->set(node, text); }
bool propIsDefault(Property* p, Node* node) { return p->isDefault(node); }
// Changes the Property itself, not a node, so the new default is seen by everyone who uses the
// same Property.
void propSetDefault(Property* p, const char* text) { p->setDefault(text); }
std::string propGetDefault(Property* p) { return p->getDefault(); }
std::string propGetName(Property* p) { return p->getName(); }
std::string propGetHelp(Property* p) { return p->getHelp(); }
bool propIsWriteXml(Property* p) { return p->isWriteXml(); }
int propGetShowType(Property* p) { return p->getShowType(); }
int propGetClassType(Property* p) { return p->getClassType(); }

// Builds the array from a local copy of the options, so changes to the table stay in the script.
int propGetOptionSelect(lua_State* L) {
  Property* self = script::checkedReceiver<Property>(L, "getOptionSelect", 0);
  if (!self) return 0;
  const auto options = self->getOptionSelect();
  lua_createtable(L, static_cast<int>(options.size()), 0);
  for (size_t i = 0; i < options.size(); ++i) {
    lua_pushlstring(L, options[i].data(), options[i].size());
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
  return 1;
}

Control* controlCreate() { return Control::create(); }
// Passes the function reference and the event number on unchanged; the control gets the reference,
// not the function value.
void controlRegisterHandler(Control* c, script::ScriptHandler handler, int events) {
  c->registerControlEventHandler(handler.handler, events);
}
void controlSetStyle(Control* c, const char* name) { c->setStyle(name); }
// Returns a string of its own, so the script value doesn't depend on the control's buffer.
std::string controlGetStyle(Control* c) { return c->getStyle(); }

ControlButton* buttonCreate() { return ControlButton::create(); }
// The title is kept per control state, so the same state number must be used to read it back with
// buttonGetTitle.
void buttonSetTitle(ControlButton* b, const std::string& title, int state) { b->setTitleForState(title, state); }
std::string buttonGetTitle(ControlButton* b, int state) { return b->getTitleForState(state); }
// The text comes first, then the font name and size, in the order the script passes them.
Label* labelCreate(const std::string& text, const std::string& font, float size) {
  return Label::createWithSystemFont(text, font, size);
}
void labelSetString(Label* l, const std::string& text) { l->setString(text); }
std::string labelGetString(Label* l) { return l->getString(); }

}  // namespace

void installUIHooks() {
  // Captures nothing and fetches the manager on each call, so the hook holds no pointer that could
  // outlive it. The arguments are reordered for applyStyle, and its result is dropped: a missing
  // style, or one of another type, leaves the control as it was without telling the caller.
  Control::setStyleHook([](Control* control, const char* style, int guiType) {
    StyleManager::sharePropManger()->applyStyle(style, guiType, control);
  });
}

// Within this function a base is registered before the classes built on it: Node, then Control,
// then ControlButton, and Scale9Sprite before Scale9SpriteUI. Keep that order when adding a class.
void registerUIClasses(lua_State* L) {
  Class<Node, Ref>(L, "Node")
      .method<&Node::getGUIType>("getGUIType")
      .method<&Node::setGUIType>("setGUIType")
      .method<&Node::getParent>("getParent")
      .raw("getChildren", nodeGetChildren);

  // The applyStyle method of this class isn't listed here; registerStyleManagerClasses adds it to
  // the same script class.
  Class<Control, Node>(L, "Control")
      .classMethod<&controlCreate>("create")
      .raw("registerControlEventHandler", &script::ReceiverMethod<&controlRegisterHandler>::call)
      .method<&Control::sendActionsForControlEvents>("sendActionsForControlEvents")
      .method<&Control::setEnabled>("setEnabled")
      .method<&Control::isEnabled>("isEnabled")
      .method<&Control::setSelected>("setSelected")
      .method<&Control::isSelected>("isSelected")
      .method<&Control::setHighlighted>("setHighlighted")
      .method<&Control::isHighlighted>("isHighlighted")
      .method<&Control::getState>("getState")
      .method<&Control::setTouchEnabled>("setTouchEnabled")
      .method<&Control::isTouchEnabled>("isTouchEnabled")
      .method<&Control::setSwallowsTouches>("setSwallowsTouches")
      .method<&Control::setTouchMode>("setTouchMode")
      .raw("setStyle", &script::ReceiverMethod<&controlSetStyle>::call)
      .raw("getStyle", &script::ReceiverMethod<&controlGetStyle>::call);

  Class<ControlButton, Control>(L, "ControlButton")
      .classMethod<&buttonCreate>("create")
      .raw("setTitleForState", &script::ReceiverMethod<&buttonSetTitle>::call)
      .raw("getTitleForState", &script::ReceiverMethod<&buttonGetTitle>::call)
      .method<&ControlButton::setZoomOnTouchDown>("setZoomOnTouchDown");
  // The script name differs from the C++ one: scripts use LabelTTF for the engine's Label.
  Class<Label, Sprite>(L, "LabelTTF")
      .classMethod<&labelCreate>("create")
      .raw("setString", &script::ReceiverMethod<&labelSetString>::call)
      .raw("getString", &script::ReceiverMethod<&labelGetString>::call);
  // Registered without methods of their own, so that objects of these types have a script class
  // and inherit the Node methods.
  Class<Scale9Sprite, Node>(L, "Scale9Sprite");
  Class<Scale9SpriteUI, Scale9Sprite>(L, "Scale9SpriteUI");

  // Scripts can construct an empty layout or have one made from a file; the two getters then find
  // its controls by name or return the root.
  Class<ControlLayoutAuxiliary, Ref>(L, "ControlLayoutAuxiliary")
      .constructor()
      .classMethod<&layoutByFile>("createLayoutAuxiliaryByFile")
      .raw("getControl", &script::ReceiverMethod<&layoutGetControl>::call)
      .raw("getRootCtrl", &script::ReceiverMethod<&layoutGetRoot>::call);

  // This class and Property name no base, unlike the Ref types above, so they don't get the Node
  // methods.
  Class<PropertySet>(L, "PropertySet")
      .raw("getProperty", &script::ReceiverMethod<&setGetProperty>::call)
      .raw("setProperty", &script::ReceiverMethod<&setSetProperty>::call)
      .raw("isPropertyDefault", &script::ReceiverMethod<&setIsPropertyDefault>::call)
      .raw("getPropertyByName", &script::ReceiverMethod<&setGetPropertyByName>::call)
      .raw("isPropertyPresent", &script::ReceiverMethod<&setIsPropertyPresent>::call)
      .raw("getPropertyHelp", &script::ReceiverMethod<&setGetPropertyHelp>::call)
      .raw("isPropertyWriteXml", &script::ReceiverMethod<&setIsPropertyWriteXml>::call)
      .raw("getPropertyDefault", &script::ReceiverMethod<&setGetPropertyDefault>::call)
      .raw("getPropertyNameArray", setGetPropertyNameArray);

  Class<Property>(L, "Property")
      .raw("get", &script::ReceiverMethod<&propGet>::call)
      .raw("set", &script::ReceiverMethod<&propSet>::call)
      .raw("isDefault", &script::ReceiverMethod<&propIsDefault>::call)
      .raw("setDefault", &script::ReceiverMethod<&propSetDefault>::call)
      .raw("getDefault", &script::ReceiverMethod<&propGetDefault>::call)
      .raw("getName", &script::ReceiverMethod<&propGetName>::call)
      .raw("getHelp", &script::ReceiverMethod<&propGetHelp>::call)
      .raw("isWriteXml", &script::ReceiverMethod<&propIsWriteXml>::call)
      .raw("getShowType", &script::ReceiverMethod<&propGetShowType>::call)
      .raw("getClassType", &script::ReceiverMethod<&propGetClassType>::call)
      .raw("getOptionSelect", propGetOptionSelect);

  // The entry point to the property classes: getPropertySet takes a GUI type, such as 2 for sprite
  // views or 12 for table views.
  Class<ControlPropertyManager>(L, "ControlPropertyManager")
      .classMethod<&propManager>("sharePropManger")
      .method<&ControlPropertyManager::getPropertySet>("getPropertySet");
}

}  // namespace kiln
