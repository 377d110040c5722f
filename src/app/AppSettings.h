#pragma once
// Values the shipping build configures rather than hard-codes.
#include <string>

namespace kiln {

struct AppSettings {
  // The crash reporter's application identifier (10 lowercase hex digits).
  // KILN_CRASH_APP_ID in the environment overrides it.
  std::string crashReporterAppId = "3f9a1c07be";
  // The 16 ASCII characters that scrambled packed sprites ("AMAT") are XORed
  // with; the content build that writes them sets the same value.
  // KILN_CSPRITE_KEY in the environment overrides it.
  std::string cspriteScrambleKey = "kiln-csprite-key";
  // The voice service's application id (7 decimal digits; anything else
  // fails the service's init). KILN_VOICE_APP_ID in the environment overrides it.
  std::string voiceAppId = "1000128";
};

AppSettings& appSettings();

}  // namespace kiln
