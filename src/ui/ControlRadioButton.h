#pragma once
// Radio buttons by group number only (the group behaviour comes later):
// ControlRadioButton (GUI type 7) is a check button, ControlRadioButtonEx
// (GUI type 8) a button on a nine-slice background.
#include <cstdint>

#include "engine/ui/ControlButton.h"
#include "ui/ControlCheckButton.h"

namespace kiln {

class ControlRadioButton : public ControlCheckButton {
 public:
  static constexpr int kGUIType = 7;
  static ControlRadioButton* create() {
    auto* b = new ControlRadioButton;
    b->autorelease();
    return b;
  }
  ControlRadioButton() { setGUIType(kGUIType); }
  void setGroupID(int id) { groupId_ = id; }
  int getGroupID() const { return groupId_; }

 private:
  int groupId_ = 1;
};

class ControlRadioButtonEx : public ControlButton {
 public:
  static constexpr int kGUIType = 8;
  static ControlRadioButtonEx* create() {
    auto* b = new ControlRadioButtonEx;
    b->autorelease();
    return b;
  }
  ControlRadioButtonEx() { setGUIType(kGUIType); }
  void setGroupID(int id) { groupId_ = id; }
  int getGroupID() const { return groupId_; }

 private:
  int groupId_ = 1;
};

}  // namespace kiln
