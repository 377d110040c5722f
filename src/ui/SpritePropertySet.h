#pragma once
// Sprite views (GUI type 2): the node properties, then mirroring, colour and picture.
#include "ui/NodePropertySet.h"

namespace kiln {

class SpritePropertySet : public NodePropertySet {
 public:
  void Init() override;
};

}  // namespace kiln
