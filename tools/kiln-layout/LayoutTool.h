#pragma once
// kiln-layout's work as functions (the tests call them too).
#include <string>
#include <vector>

namespace kiln::layouttool {

// One line per property: TYPE SET NAME DEFAULT SAVED SHOWTYPE CLASSTYPE OPTIONS HELP,
// tab-separated, sorted by type then name. `type` 0: every type.
std::string props(int type);
// What loading `text` skips and why, one line each, prefixed with `label`.
// False when the document does not parse.
bool check(const std::string& label, const std::string& text, std::string& report);
// The layout rebuilt from `text` and written back with the saved properties
// that differ from their defaults. False when the document does not parse.
bool save(const std::string& text, std::string& out);

}  // namespace kiln::layouttool
