#pragma once
// kiln-particle's two commands, callable from tests: `check` reads scripts
// with the engine's reader and reports what it tolerates silently; `format`
// rewrites a script through the writer, never replacing its input on failure.
#include <iosfwd>
#include <string>
#include <vector>

namespace kiln::particle_tool {

// 0 when every file parsed (and, with `strict`, raised no warning), else 1.
int checkFiles(const std::vector<std::string>& files, bool strict, std::ostream& out);
// 0 on success; `output` empty rewrites `input` in place.
int formatFile(const std::string& input, const std::string& output, std::ostream& out);

}  // namespace kiln::particle_tool
