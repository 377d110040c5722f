#pragma once
// UI singleton; the layout framework fills it in. The application releases it at shutdown.
#include "engine/core/Singleton.h"

namespace kiln {

class ControlPropertyManager : public Singleton<ControlPropertyManager> {
 public:
  ControlPropertyManager() : Singleton("ControlPropertyManager") {}
};

}  // namespace kiln
