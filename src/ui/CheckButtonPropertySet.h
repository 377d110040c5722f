#pragma once
// Check buttons (GUI type 6, and the base of type 7): the control
// properties, then the check mark, text interval, title and backgrounds.
#include "ui/ControlPropertySet.h"

namespace kiln {

class CheckButtonPropertySet : public ControlPropertySet {
 public:
  void Init() override;
};

}  // namespace kiln
