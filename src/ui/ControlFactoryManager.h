#pragma once
// UI singleton; the layout framework fills it in. The application releases it at shutdown.
#include "engine/core/Singleton.h"

namespace kiln {

class ControlFactoryManager : public Singleton<ControlFactoryManager> {
 public:
  ControlFactoryManager() : Singleton("ControlFactoryManager") {}
};

}  // namespace kiln
