#pragma once
// kiln-host's --device file: what the stand-in platform side reports.
#include <string>

#include "engine/app/Application.h"

namespace kiln::host {

// "key=value" lines; blank lines and lines starting with '#' are ignored.
// An unknown key, a line without '=' or a number that does not parse fails
// with `error` naming the line; `info` keeps the keys the file does not set.
bool parseDeviceFile(const std::string& text, DeviceInfo& info, std::string& error);
bool loadDeviceFile(const std::string& path, DeviceInfo& info, std::string& error);

}  // namespace kiln::host
