#pragma once
// Buttons (GUI type 5, and the base of types 8 and 9): the control
// properties, then margins, zoom, per-state titles and nine-slice backgrounds.
#include "ui/ControlPropertySet.h"

namespace kiln {

class ButtonPropertySet : public ControlPropertySet {
 public:
  void Init() override;
};

}  // namespace kiln
