/*
 * Exposes the radio buttons, their size listener, the fixed-cell table and the slider to Lua.
 * registerRadioClasses binds each class under its script name, some methods directly as member
 * pointers and others through small free functions that take the receiver as their first argument.
 * Those functions also turn script integers into the unsigned values the table works with, and
 * stop negative counts and indices first. The name strings are what scripts call, so changing one
 * breaks the scripts that use it.
 */
#include "ui/ControlRadioBindings.h"

#include <algorithm>

#include <lua.hpp>

#include "engine/core/Log.h"
#include "engine/script/LuaBinding.h"
#include "engine/ui/ControlSlider.h"
#include "engine/script/ReceiverMethod.h"
#include "ui/ControlRadioButton.h"
#include "ui/ControlRadioButtonExListener.h"
#include "ui/TableViewFixData.h"

namespace kiln {
namespace {

using script::Class;

ControlRadioButton* radioCreate() { return ControlRadioButton::create(); }
ControlRadioButtonEx* radioExCreate() { return ControlRadioButtonEx::create(); }
// Only the numeric handler inside the ScriptHandler is passed on. The listener keeps it and
// removes it from the Lua stack when destroyed, so nothing here may release it as well.
ControlRadioButtonExListener* listenerCreate(script::ScriptHandler fn) {
  return ControlRadioButtonExListener::create(fn.handler);
}
void listenerOnSizeChanged(ControlRadioButtonExListener* l) { l->onSizeChanged(); }
void listenerFree(ControlRadioButtonExListener* l) { l->free(); }

// A negative count is refused (logged) rather than read as four billion cells.
bool cellCount(int n, const char* name, unsigned& out) {
  // Cast straight to unsigned, -1 would become 4294967295. On refusal out is left as it was, so
  // callers may use it only after a true result; 0 passes.
  if (n < 0) {
    log("TableView:%s: negative cell count %d", name, n);
    return false;
  }
  out = static_cast<unsigned>(n);
  return true;
}
TableViewFixData* tableCreate(const Size& view, const Size& cell, int n) {
  unsigned count = 0;
  // A refused count gives a null table, so the script can tell the failure from a table of 0
  // cells.
  if (!cellCount(n, "create", count)) return nullptr;
  return TableViewFixData::create(view, cell, count);
}
void tableInit(TableViewFixData* t, const Size& view, const Size& cell, int n) {
  unsigned count = 0;
  // A refused count skips the whole call, so the view and cell sizes are not applied either.
  if (cellCount(n, "initControScrollView", count)) t->initControScrollView(view, cell, count);
}
void tableSetCellNum(TableViewFixData* t, int n) {
  unsigned count = 0;
  if (cellCount(n, "setCellNum", count)) t->setCellNum(count);
}
// Clamped before the cast because the script gets a signed int: a count of 3000000000 is reported
// as 2147483647 instead of turning negative.
int tableGetCellNum(TableViewFixData* t) { return static_cast<int>(std::min(t->getCellNum(), 0x7FFFFFFFu)); }
void tableSetCellSize(TableViewFixData* t, const Size& size) { t->setCellSize(size); }
Size tableGetCellSize(TableViewFixData* t) { return t->getCellSize(); }
// TableView's own members, reached through the fixed table's receiver.
void tableSetDirection(TableViewFixData* t, int d) { t->setDirection(d); }
int tableVisibleCells(TableViewFixData* t) { return static_cast<int>(t->visibleCellCount()); }
// The cell shown at `index` (nil while it is out of view), so scripts can fill it.
Node* tableCellAtIndex(TableViewFixData* t, int index) {
  // Index -1 would otherwise reach the table as 4294967295. Unlike a bad count it is not logged;
  // the caller just gets no cell.
  return index < 0 ? nullptr : t->cellAtIndex(static_cast<unsigned>(index));
}
ControlSlider* sliderCreate() { return ControlSlider::create(); }
Rect sliderLocalRect(ControlSlider* s) { return s->getLocalRect(); }

}  // namespace

void registerRadioClasses(lua_State* L) {
  // Bound with Control as its base, although the C++ class derives from ControlCheckButton.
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

  // The layout framework's table (fixed cells) and the slider's additions.
  Class<TableViewFixData, Control>(L, "TableView")
      .constructor()
      .classMethod<&tableCreate>("create")
      .raw("initControScrollView", &script::ReceiverMethod<&tableInit>::call)
      .raw("setCellNum", &script::ReceiverMethod<&tableSetCellNum>::call)
      .raw("getCellNum", &script::ReceiverMethod<&tableGetCellNum>::call)
      .raw("setCellSize", &script::ReceiverMethod<&tableSetCellSize>::call)
      .raw("getCellSize", &script::ReceiverMethod<&tableGetCellSize>::call)
      .raw("setDirection", &script::ReceiverMethod<&tableSetDirection>::call)
      .raw("visibleCellCount", &script::ReceiverMethod<&tableVisibleCells>::call)
      .raw("cellAtIndex", &script::ReceiverMethod<&tableCellAtIndex>::call);
  Class<ControlSlider, Control>(L, "ControlSlider")
      .constructor()
      .classMethod<&sliderCreate>("create")
      .raw("getLocalRect", &script::ReceiverMethod<&sliderLocalRect>::call)
      .method<&ControlSlider::setValue>("setValue")
      .method<&ControlSlider::getValue>("getValue");
}

}  // namespace kiln
