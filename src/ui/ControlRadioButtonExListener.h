#pragma once
// Hears a ControlRadioButtonEx: onSizeChanged() after each layout of the
// button, free() when the button lets go of it. A button retains its
// listener and releases only that hold after free(), so a listener the
// script owns lives on. A script listener calls its function from
// onSizeChanged().
#include "engine/core/Ref.h"

namespace kiln {

class ControlRadioButtonExListener : public Ref {
 public:
  static ControlRadioButtonExListener* create(int handler);  // autoreleased; takes the handler
  ControlRadioButtonExListener() = default;
  ~ControlRadioButtonExListener() override;

  virtual void onSizeChanged();
  virtual void free() {}

 private:
  int handler_ = 0;  // script function reference, 0 for none
};

}  // namespace kiln
