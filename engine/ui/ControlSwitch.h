#pragma once
// ControlSwitch (GUI type 10): on or off, flipped by a release inside
// (value changed, 256). It shows its "on" or "off" picture with the thumb
// at that end; the pictures are given by its maker.
#include "engine/ui/Control.h"

namespace kiln {

class ControlSwitch : public Control {
 public:
  static constexpr int kGUIType = 10;
  // Autoreleased; the pictures (any may be null) are retained as children.
  static ControlSwitch* create(Node* mask, Node* on, Node* off, Node* thumb) {
    auto* s = new ControlSwitch;
    s->autorelease();
    Node* parts[4] = {mask, on, off, thumb};
    for (int i = 0; i < 4; ++i)
      if (parts[i]) s->addChild(parts[i], i == 3 ? 2 : i == 0 ? 1 : 0);
    s->mask_ = mask, s->on_ = on, s->off_ = off, s->thumb_ = thumb;
    s->needsLayout();
    return s;
  }
  ControlSwitch() { setGUIType(kGUIType); }
  void setOn(bool on, bool animated = false) {
    (void)animated;
    isOn_ = on;
    needsLayout();
  }
  bool isOn() const { return isOn_; }
  void onTouchEnded(Touch& touch) override {
    const bool inside = isTouchInside(touch);
    RefPtr<ControlSwitch> keep(this);
    Control::onTouchEnded(touch);
    if (inside && isEnabled()) {
      setOn(!isOn_);
      sendActionsForControlEvents(kEventValueChanged);
    }
  }
  void needsLayout() override {
    if (on_) on_->setVisible(isOn_);
    if (off_) off_->setVisible(!isOn_);
    if (thumb_) thumb_->setPosition(isOn_ ? contentSize_.width : 0, contentSize_.height / 2);
  }

 private:
  bool isOn_ = true;
  Node *mask_ = nullptr, *on_ = nullptr, *off_ = nullptr, *thumb_ = nullptr;  // children
};

}  // namespace kiln
