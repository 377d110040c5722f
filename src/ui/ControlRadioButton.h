#pragma once
// Radio buttons: ControlRadioButton (GUI type 7) is a check button,
// ControlRadioButtonEx (GUI type 8) a button on a nine-slice background.
// Each registers with the radio manager when made; selecting one deselects
// the selected buttons of its group that share its (non-null) parent.
#include <cstdint>

#include "engine/ui/ControlButton.h"
#include "ui/ControlCheckButton.h"
#include "ui/ControlRadioProtocal.h"

namespace kiln {

class ControlRadioButtonExListener;

class ControlRadioButton final : public ControlCheckButton, public ControlRadioProtocal {
 public:
  static constexpr int kGUIType = 7;
  static ControlRadioButton* create();  // autoreleased
  ControlRadioButton();
  ~ControlRadioButton() override;

  int getGroupID() const override { return groupId_; }
  void setGroupID(int id) override;
  void resetRadioButton() override { setSelected(false); }
  Control* radioControl() override { return this; }
  void setSelected(bool selected) override;
  bool isRegistered() const { return registered_; }

  // Claims a touch that begins on it; selects itself unless already selected.
  bool onTouchBegan(Touch& touch) override;
  void onTouchMoved(Touch&) override {}
  void onTouchEnded(Touch&) override {}
  void onTouchCancelled(Touch&) override {}

 private:
  int32_t groupId_ = 1;
  bool registered_ = false;
};

class ControlRadioButtonEx final : public ControlButton, public ControlRadioProtocal {
 public:
  static constexpr int kGUIType = 8;
  static ControlRadioButtonEx* create();  // autoreleased
  ControlRadioButtonEx();
  ~ControlRadioButtonEx() override;

  int getGroupID() const override { return groupId_; }
  void setGroupID(int id) override;
  void resetRadioButton() override { setSelected(false); }
  Control* radioControl() override { return this; }
  void setSelected(bool selected) override;
  bool isRegistered() const { return registered_; }
  bool isPressed() const { return pressed_; }

  // Whether a touch down calls the script's "RadioBtnTouchDown".
  void setAudioOnTouchDown(bool on) { sound_ = on; }
  bool getAudioOnTouchDown() const { return sound_; }

  // Retained; the previous one gets free(). The one held already, or null, changes nothing.
  void registerListener(ControlRadioButtonExListener* listener);
  void removeListener();
  ControlRadioButtonExListener* getListener() const { return listener_; }
  // The button's layout, then the listener's onSizeChanged().
  void layout() { needsLayout(); }
  void needsLayout() override;

  bool onTouchBegan(Touch& touch) override;
  void onTouchMoved(Touch&) override {}
  void onTouchEnded(Touch& touch) override;
  void onTouchCancelled(Touch& touch) override;

 private:
  int32_t groupId_ = 1;
  bool registered_ = false;
  bool sound_ = true;
  bool pressed_ = false;
  bool notifying_ = false;
  int trackedTouch_ = -1;
  ControlRadioButtonExListener* listener_ = nullptr;  // retained
};

}  // namespace kiln
