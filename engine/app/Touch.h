#pragma once
// One finger on the screen, in the design resolution's coordinates (origin
// bottom-left), as the touch listeners receive it.
#include "engine/core/Geometry.h"

namespace kiln {

struct Touch {
  int id = 0;
  Vec2 location;
  Vec2 previousLocation;
  Vec2 startLocation;
  Vec2 getLocation() const { return location; }
};

}  // namespace kiln
