#pragma once
// UI singleton; the layout framework fills it in. The application releases it at shutdown.
#include "engine/core/Singleton.h"

namespace kiln {

class ControlRadioButtonManager : public Singleton<ControlRadioButtonManager> {
 public:
  ControlRadioButtonManager() : Singleton("ControlRadioButtonManager") {}
};

}  // namespace kiln
