#pragma once
// UI singleton; the layout framework fills it in. The application releases it at shutdown.
#include "engine/core/Singleton.h"

namespace kiln {

class StyleManager : public Singleton<StyleManager> {
 public:
  StyleManager() : Singleton("StyleManager") {}
};

}  // namespace kiln
