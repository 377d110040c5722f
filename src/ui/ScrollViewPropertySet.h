#pragma once
// Table views of layouts (GUI type 12): the control properties, then offset,
// zoom, direction, fill order, cell size and count.
#include "ui/ControlPropertySet.h"

namespace kiln {

class ScrollViewPropertySet : public ControlPropertySet {
 public:
  void Init() override;
};

}  // namespace kiln
