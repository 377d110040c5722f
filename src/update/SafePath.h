#pragma once
// Turning names from outside (a server's file list, a package's entry, a
// script) into paths under a base directory. A name is accepted only when it
// stays below the base whatever the file system holds: a relative path whose
// components are neither empty, ".", "..", a drive ("C:"), nor contain NUL
// or control characters. Backslashes separate components like slashes, so
// "a\..\b" is refused as well.
#include <optional>
#include <string>
#include <string_view>

namespace kiln {

// The name with backslashes turned into slashes when it is safe, nullopt
// otherwise. Quiet: for checks whose caller reports the refusal itself.
std::optional<std::string> normalizeSafeRelativePath(std::string_view name);

bool IsSafeRelativePath(std::string_view name);

// base + "/" + the normalised name (one slash between them whether or not
// base ends in one). A refused name logs
// "unsafe path refused: <name> (under <base>)" with control bytes written as
// \xNN, and gives nullopt: the caller must not fall back to the raw name.
std::optional<std::string> safeJoinPath(std::string_view base, std::string_view name);

}  // namespace kiln
