#pragma once
// Helpers shared by the source files of NewUpdateManager.
#include <string>

#include "update/Md5.h"

namespace kiln::updater {

// Two digests of the version databases name the same file: equal texts (as
// the databases have always compared them), or one digest in either case.
inline bool digestsAgree(const std::string& a, const std::string& b) {
  return (!a.empty() && a == b) || md5TextEquals(a, b);
}

// The engine's frame time in seconds (0 without a director).
double frameTime();

}  // namespace kiln::updater
