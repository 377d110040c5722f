#pragma once
// Text labels (GUI type 3): the node properties, then text, alignment, box, font size and effects.
#include "ui/NodePropertySet.h"

namespace kiln {

class LabelTTFPropertySet : public NodePropertySet {
 public:
  void Init() override;
};

}  // namespace kiln
