#pragma once
// Nine-slice views (GUI type 4): the node properties, then insets, colour and picture.
#include "ui/NodePropertySet.h"

namespace kiln {

class Scale9SpritePropertySet : public NodePropertySet {
 public:
  void Init() override;
};

}  // namespace kiln
