#pragma once
// UI singleton; the layout framework fills it in. The application releases it at shutdown.
namespace kiln {

class ControlPropertyManager {
 public:
  static ControlPropertyManager* getInstance();
  static void releaseInstance();
  static bool hasInstance();
};

}  // namespace kiln
