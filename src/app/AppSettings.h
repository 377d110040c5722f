#pragma once
// Values the shipping build configures rather than hard-codes.
#include <string>

namespace kiln {

struct AppSettings {
  // The crash reporter's application identifier (10 lowercase hex digits).
  // KILN_CRASH_APP_ID in the environment overrides it.
  std::string crashReporterAppId = "3f9a1c07be";
};

AppSettings& appSettings();

}  // namespace kiln
