/*
 * Reads "key=value" text into a DeviceInfo. loadDeviceFile takes in the whole file and hands its
 * text to parseDeviceFile, putting the path in front of any message that comes back. The parser
 * fills a copy of the caller's values and moves it back after the last line, so a bad line
 * anywhere leaves the caller's info as it was. Values the text does not mention come from the
 * caller, who must fill in defaults first.
 */
#include "DeviceFile.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kiln::host {
namespace {

// The whole string must be a decimal number: "12x" stops strtol at 'x' and fails. `out` is written
// only on success.
bool toInt(const std::string& s, int& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s.c_str(), &end, 10);
  // Where long has 64 bits, 3000000000 parses without an error, so the int range needs its own
  // test.
  if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

bool parseDeviceFile(const std::string& text, DeviceInfo& info, std::string& error) {
  std::stringstream lines(text);
  std::string line;
  int number = 0;
  DeviceInfo parsed = info;
  while (std::getline(lines, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    // Only the first '=' splits, so "obbPath=/a=b" gives the value "/a=b". Blanks around the key
    // are dropped, but the value is kept as written.
    const size_t eq = line.find('=');
    auto fail = [&](const std::string& why) {
      error = "line " + std::to_string(number) + ": " + why;
      return false;
    };
    if (eq == std::string::npos) return fail("expected key=value, got '" + line + "'");
    std::string key = line.substr(first, eq - first);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    const std::string value = line.substr(eq + 1);
    struct IntKey {
      const char* name;
      int DeviceInfo::*field;
    };
    struct StringKey {
      const char* name;
      std::string DeviceInfo::*field;
    };
    // Member pointers tie each key to its field; a new key needs only a row in the table of its
    // type.
    static const IntKey kInts[] = {{"versionCode", &DeviceInfo::versionCode},
                                   {"networkType", &DeviceInfo::networkType},
                                   {"totalMemory", &DeviceInfo::totalMemoryMB},
                                   {"availableExternalMemory", &DeviceInfo::availableExternalMB}};
    static const StringKey kStrings[] = {{"versionName", &DeviceInfo::versionName},
                                         {"deviceId", &DeviceInfo::deviceId},
                                         {"macAddress", &DeviceInfo::macAddress},
                                         {"language", &DeviceInfo::language},
                                         {"packageName", &DeviceInfo::packageName},
                                         {"obbPath", &DeviceInfo::obbPath},
                                         {"externalStoragePath", &DeviceInfo::externalStoragePath},
                                         {"writablePath", &DeviceInfo::writablePath},
                                         {"clipboard", &DeviceInfo::clipboard}};
    bool known = false;
    for (const IntKey& k : kInts) {
      if (key != k.name) continue;
      known = true;
      if (!toInt(value, parsed.*k.field)) return fail("'" + key + "' takes an integer, got '" + value + "'");
    }
    for (const StringKey& k : kStrings) {
      if (key != k.name) continue;
      known = true;
      // A key given twice keeps its last value.
      parsed.*k.field = value;
    }
    if (!known) return fail("unknown key '" + key + "'");
  }
  info = std::move(parsed);
  return true;
}

bool loadDeviceFile(const std::string& path, DeviceInfo& info, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read the device file '" + path + "'";
    return false;
  }
  std::stringstream text;
  // An empty file inserts nothing and sets failbit on `text`, but str() is still "" and parses as
  // no settings.
  text << in.rdbuf();
  std::string why;
  if (!parseDeviceFile(text.str(), info, why)) {
    error = "device file " + path + ": " + why;
    return false;
  }
  return true;
}

}  // namespace kiln::host
