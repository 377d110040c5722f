/*
 * Checks names that come from outside and turns them into paths below a base directory.
 * normalizeSafeRelativePath does the work: it unifies the separators, then walks the components
 * and gives up at the first bad one. The other two public functions build on it, one for a plain
 * yes or no, the other to join a base and log a refusal.
 */
#include "update/SafePath.h"

#include <cstdio>

#include "engine/core/Log.h"

namespace kiln {
namespace {

// The colon in second place decides, so "C:file" counts as well as "C:", while "1:" and "ab:" do
// not.
bool isDriveComponent(std::string_view c) {
  if (c.size() < 2 || c[1] != ':') return false;
  const char d = c[0];
  return (d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z');
}

bool isSafeComponent(std::string_view c) {
  if (c.empty() || c == "." || c == "..") return false;
  if (isDriveComponent(c)) return false;
  for (unsigned char ch : c)
    if (ch < 0x20 || ch == 0x7F) return false;  // NUL included
  return true;
}

// Printable form for the log line: a hostile name must not forge lines.
std::string printable(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char ch : s) {
    // A backslash is escaped too, as \x5C, so a name that spells out \x0A cannot be mistaken for
    // one with a real line feed.
    if (ch < 0x20 || ch == 0x7F || ch == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", ch);
      out += hex;
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> normalizeSafeRelativePath(std::string_view name) {
  if (name.empty()) return std::nullopt;
  std::string out(name);
  for (char& ch : out)
    if (ch == '\\') ch = '/';
  if (out[0] == '/') return std::nullopt;  // absolute, or a "\\server" share
  size_t start = 0;
  for (;;) {
    const size_t end = out.find('/', start);
    const std::string_view component =
        std::string_view(out).substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!isSafeComponent(component)) return std::nullopt;
    if (end == std::string::npos) break;
    start = end + 1;  // a trailing slash leaves an empty last component
  }
  return out;
}

bool IsSafeRelativePath(std::string_view name) { return normalizeSafeRelativePath(name).has_value(); }

std::optional<std::string> safeJoinPath(std::string_view base, std::string_view name) {
  std::optional<std::string> relative = normalizeSafeRelativePath(name);
  if (!relative) {
    log("unsafe path refused: %s (under %s)", printable(name).c_str(), printable(base).c_str());
    return std::nullopt;
  }
  std::string out(base);
  // An empty base gets no slash, which would make the result absolute.
  if (!out.empty() && out.back() != '/') out += '/';
  out += *relative;
  return out;
}

}  // namespace kiln
