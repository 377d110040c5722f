#pragma once
// kiln-layout's work as functions (the tests call them too).
#include <map>
#include <string>
#include <vector>

namespace kiln::layouttool {

// One line per property: TYPE SET NAME DEFAULT SAVED SHOWTYPE CLASSTYPE OPTIONS HELP,
// tab-separated, sorted by type then name. `type` 0: every type.
std::string props(int type);
// What loading `text` skips and why, one line each, prefixed with `label`.
// False when the document does not parse.
bool check(const std::string& label, const std::string& text, std::string& report);
// Whether `text` is a style file: its root holds a "Style" element with a
// "CtrlName" or "StyleName" attribute.
bool isStyleDocument(const std::string& text);
// What a style file holds that will not apply (unknown control types and
// property names, names already defined by a file read before: `defined`
// maps style names to the label of their file), one line each. Its styles
// are loaded for the layouts checked after it. False when it does not parse.
bool checkStyles(const std::string& label, const std::string& text, std::map<std::string, std::string>& defined,
                 std::string& report);
// The layout rebuilt from `text` and written back with the saved properties
// that differ from their defaults. False when the document does not parse.
bool save(const std::string& text, std::string& out);

}  // namespace kiln::layouttool
