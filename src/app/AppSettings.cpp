/*
 * Holds one settings object for the whole process, starting from the defaults in the header.
 */
#include "app/AppSettings.h"

#include <cstdlib>

namespace kiln {

AppSettings& appSettings() {
  // Runs once, on first use; an unset or empty variable keeps the default.
  static AppSettings settings = [] {
    AppSettings s;
    if (const char* id = std::getenv("KILN_CRASH_APP_ID"); id && *id) s.crashReporterAppId = id;
    if (const char* key = std::getenv("KILN_CSPRITE_KEY"); key && *key) s.cspriteScrambleKey = key;
    if (const char* id = std::getenv("KILN_VOICE_APP_ID"); id && *id) s.voiceAppId = id;
    return s;
  }();
  return settings;
}

}  // namespace kiln
