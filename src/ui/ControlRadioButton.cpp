/*
 * Implements both radio buttons and the script listener of the second one. A button joins its
 * group in the constructor, tells the manager when its id changes and leaves in the destructor.
 * Selecting it sets its own state first, then has the manager deselect the others through
 * resetRadioButton. ControlRadioButton selects as the touch begins, ControlRadioButtonEx only when
 * the tracked touch ends inside. Selection and touch handling hold a retain, since script code may
 * drop the button midway.
 */
#include "ui/ControlRadioButton.h"

#include "engine/core/Log.h"
#include "engine/script/LuaEngine.h"
#include "engine/script/LuaStack.h"
#include "ui/ControlRadioButtonExListener.h"
#include "ui/ControlRadioButtonManager.h"

namespace kiln {
namespace {

// Hit rule of both radios: inside, enabled, touch-enabled, visible up to the root.
bool takesTouch(const Control& c, const Touch& touch) {
  return c.isTouchEnabled() && c.isEnabled() && c.hasVisibleParents() && c.isTouchInside(touch);
}

// These helpers ask hasInstance first because getInstance could create the manager again after
// shutdown has released it.
void changeGroup(ControlRadioProtocal* button, bool registered, int oldId, int newId) {
  if (registered && ControlRadioButtonManager::hasInstance())
    ControlRadioButtonManager::getInstance()->moveButton(button, oldId, newId);
}

void leaveGroup(ControlRadioProtocal* button, bool registered) {
  if (registered && ControlRadioButtonManager::hasInstance())
    ControlRadioButtonManager::getInstance()->removeButton(button);
}

void deselectOthers(ControlRadioProtocal* button, bool registered) {
  if (registered && ControlRadioButtonManager::hasInstance())
    ControlRadioButtonManager::getInstance()->deselectOthers(button);
}

}  // namespace

// ---------------------------------------------------------------- ControlRadioButton

ControlRadioButton* ControlRadioButton::create() {
  auto* b = new ControlRadioButton;
  b->autorelease();
  return b;
}

ControlRadioButton::ControlRadioButton() {
  setGUIType(kGUIType);
  // Making the button cannot fail, so it joins its group right away.
  ControlRadioButtonManager::sharedRadioManager()->registerButton(this);
  registered_ = true;
}

// Leaving has to happen in this destructor body: the manager calls getGroupID to find the list,
// and that virtual call reaches this class only while its own destructor runs.
ControlRadioButton::~ControlRadioButton() { leaveGroup(this, registered_); }

void ControlRadioButton::setGroupID(int id) {
  if (id == groupId_) return;
  const int old = groupId_;
  // The new id is stored before the move, so once the manager has relisted the button its id and
  // its list agree, as validate expects.
  groupId_ = id;
  changeGroup(this, registered_, old, id);
}

void ControlRadioButton::setSelected(bool selected) {
  // Returning early on no change avoids needless resets. The chain between buttons is short:
  // selecting B resets A, A runs setSelected(false), and false does not ask the manager to
  // deselect others.
  if (selected == isSelected()) return;
  retain();  // a reset may reach script code that drops this button
  ControlCheckButton::setSelected(selected);
  if (selected) deselectOthers(this, registered_);
  release();
}

bool ControlRadioButton::onTouchBegan(Touch& touch) {
  if (!takesTouch(*this, touch)) return false;
  if (!isSelected()) {
    retain();
    setSelected(true);
    sendActionsForControlEvents(kEventValueChanged);
    release();
  }
  return true;
}

// ---------------------------------------------------------------- ControlRadioButtonEx

ControlRadioButtonEx* ControlRadioButtonEx::create() {
  auto* b = new ControlRadioButtonEx;
  b->autorelease();
  return b;
}

ControlRadioButtonEx::ControlRadioButtonEx() {
  setGUIType(kGUIType);
  ControlRadioButtonManager::sharedRadioManager()->registerButton(this);
  registered_ = true;
}

ControlRadioButtonEx::~ControlRadioButtonEx() {
  removeListener();
  leaveGroup(this, registered_);
}

void ControlRadioButtonEx::setGroupID(int id) {
  if (id == groupId_) return;
  const int old = groupId_;
  groupId_ = id;
  changeGroup(this, registered_, old, id);
}

void ControlRadioButtonEx::setSelected(bool selected) {
  if (selected == isSelected()) return;
  retain();
  // The shown state follows: selected 8, else normal 1 (getState).
  ControlButton::setSelected(selected);
  if (selected) deselectOthers(this, registered_);
  release();
}

void ControlRadioButtonEx::registerListener(ControlRadioButtonExListener* listener) {
  if (!listener) {
    log("ControlRadioButtonEx:registerListener: no listener");
    return;
  }
  if (listener == listener_) return;
  // Retained before the old listener goes, because the old one's free() can be overridden and
  // might drop the last other hold on the new one.
  listener->retain();
  removeListener();
  listener_ = listener;
}

void ControlRadioButtonEx::removeListener() {
  ControlRadioButtonExListener* old = listener_;
  if (!old) return;
  // Cleared before free() so that a nested removeListener finds nothing and cannot release the
  // same hold twice.
  listener_ = nullptr;
  old->free();
  old->release();
}

void ControlRadioButtonEx::needsLayout() {
  ControlButton::needsLayout();
  if (!listener_ || notifying_) return;
  // The listener may lay the button out again or drop itself: no nested calls, and it stays alive.
  notifying_ = true;
  ControlRadioButtonExListener* l = listener_;
  l->retain();
  l->onSizeChanged();
  l->release();
  notifying_ = false;
}

bool ControlRadioButtonEx::onTouchBegan(Touch& touch) {
  // One touch at a time: while trackedTouch_ holds an id a second finger is refused, and the end
  // or cancel of another touch is ignored below.
  if (trackedTouch_ != -1 || !takesTouch(*this, touch)) return false;
  trackedTouch_ = touch.id;
  pressed_ = true;
  retain();
  sendActionsForControlEvents(kEventTouchDown);
  if (sound_ && LuaEngine::hasInstance()) {
    if (LuaStack* lua = LuaEngine::getInstance()->getLuaStack()) lua->executeGlobalFunction("RadioBtnTouchDown", 0);
  }
  release();
  return true;
}

void ControlRadioButtonEx::onTouchEnded(Touch& touch) {
  if (touch.id != trackedTouch_) return;
  // Tracking is cleared before the actions run, so handlers see isPressed() false. Selection also
  // comes before the event, so they see the new state.
  trackedTouch_ = -1;
  pressed_ = false;
  retain();
  if (isTouchInside(touch)) {
    setSelected(true);
    sendActionsForControlEvents(kEventTouchUpInside);
  } else {
    sendActionsForControlEvents(kEventTouchUpOutside);
  }
  release();
}

void ControlRadioButtonEx::onTouchCancelled(Touch& touch) {
  if (touch.id != trackedTouch_) return;
  trackedTouch_ = -1;
  pressed_ = false;
}

// ---------------------------------------------------------------- listener

ControlRadioButtonExListener* ControlRadioButtonExListener::create(int handler) {
  auto* l = new ControlRadioButtonExListener;
  l->handler_ = handler;
  l->autorelease();
  return l;
}

ControlRadioButtonExListener::~ControlRadioButtonExListener() {
  // The listener owns the script function reference and drops it only while the engine still
  // exists.
  if (handler_ && LuaEngine::hasInstance())
    if (LuaStack* lua = LuaEngine::getInstance()->getLuaStack()) lua->removeScriptHandler(handler_);
}

void ControlRadioButtonExListener::onSizeChanged() {
  if (!handler_ || !LuaEngine::hasInstance()) return;
  if (LuaStack* lua = LuaEngine::getInstance()->getLuaStack()) lua->executeFunctionByHandler(handler_, 0);
}

}  // namespace kiln
