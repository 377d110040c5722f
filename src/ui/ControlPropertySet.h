#pragma once
// Plain controls (GUI type 1) and the base of every control set: "Style",
// the node properties, then touch flags, states and colour.
#include "ui/NodePropertySet.h"

namespace kiln {

class ControlPropertySet : public NodePropertySet {
 public:
  void Init() override;
};

}  // namespace kiln
