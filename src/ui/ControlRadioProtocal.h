#pragma once
// What both radio buttons offer their group: the group id and a reset that
// deselects the button.
namespace kiln {

class Control;

class ControlRadioProtocal {
 public:
  virtual ~ControlRadioProtocal() = default;
  virtual int getGroupID() const = 0;
  virtual void setGroupID(int id) = 0;
  virtual void resetRadioButton() = 0;
  // The button itself (the manager compares parents and selection).
  virtual Control* radioControl() = 0;
};

}  // namespace kiln
