#pragma once
// UI singleton; the layout framework fills it in. The application releases it at shutdown.
namespace kiln {

class ControlRadioButtonManager {
 public:
  static ControlRadioButtonManager* getInstance();
  static void releaseInstance();
  static bool hasInstance();
};

}  // namespace kiln
