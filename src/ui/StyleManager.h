#pragma once
// UI singleton; the layout framework fills it in. The application releases it at shutdown.
namespace kiln {

class StyleManager {
 public:
  static StyleManager* getInstance();
  static void releaseInstance();
  static bool hasInstance();
};

}  // namespace kiln
