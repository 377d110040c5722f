/*
 * Converts between property texts and typed values. The small readers take a cursor by reference,
 * move it past what they consume and report success; the public parsers turn a failure into the
 * fallback value. Integers are read as long long and then clamped, and floats are read as double
 * and checked before narrowing. The formatters write shapes the matching parsers accept, rounded
 * to the printed precision.
 */
#include "ui/PropertyValue.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kiln::ui {
namespace {

const char* orEmpty(const char* text) { return text ? text : ""; }

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

const char* skipBlanks(const char* p) {
  while (isBlank(*p)) ++p;
  return p;
}

// One number at p (blanks first); false when none is there or it is not finite.
bool readNumber(const char*& p, float& out) {
  p = skipBlanks(p);
  char* end = nullptr;
  const double v = std::strtod(p, &end);
  if (end == p) return false;
  p = end;
  // A value out of float range still counts as read, so "{1e39, 5}" gives (0, 5) and not the
  // fallback. The check precedes the cast because narrowing such a double is undefined.
  out = (std::isfinite(v) && std::fabs(v) <= FLT_MAX) ? static_cast<float>(v) : 0.0f;
  return true;
}

// "{a, b}" at p; p moves past the closing brace.
bool readPair(const char*& p, float& a, float& b) {
  p = skipBlanks(p);
  if (*p != '{') return false;
  ++p;
  // a may already be written when a later piece fails, so callers return a fresh zero value on
  // false.
  if (!readNumber(p, a)) return false;
  p = skipBlanks(p);
  if (*p != ',') return false;
  ++p;
  if (!readNumber(p, b)) return false;
  p = skipBlanks(p);
  if (*p != '}') return false;
  ++p;
  return true;
}

long long readLong(const char* text, bool& ok) {
  const char* p = orEmpty(text);
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(p, &end, 10);
  // strtoll leaves end at the start when it finds no digits, which tells "abc" from a real "0".
  ok = end != p;
  return ok ? v : 0;  // strtoll itself saturates at the long long range
}

}  // namespace

bool parseFlag(const char* text) {
  const char* t = orEmpty(text);
  // Only the start is compared, so "yesterday" and "10" are true, while " true" and "True" are
  // false.
  if (!std::strncmp(t, "true", 4) || !std::strncmp(t, "yes", 3) || t[0] == '1') return true;
  return false;  // "false", "no", "0" and every other text
}

int parseInt(const char* text) {
  bool ok = false;
  const long long v = readLong(text, ok);
  // Clamped while still a long long: "3000000000" gives 2147483647 instead of wrapping in the
  // cast.
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

uint32_t parseUnsigned(const char* text, bool* negative) {
  bool ok = false;
  const long long v = readLong(text, ok);
  // The sign is noted before the value becomes 0, so a caller can tell "-5" from "0".
  if (negative) *negative = v < 0;
  if (v < 0) return 0;
  if (v > static_cast<long long>(UINT32_MAX)) return UINT32_MAX;
  return static_cast<uint32_t>(v);
}

float parseReal(const char* text) {
  const char* p = orEmpty(text);
  float v = 0;
  return readNumber(p, v) ? v : 0.0f;
}

Vec2 parsePoint(const char* text) {
  const char* p = orEmpty(text);
  float a = 0, b = 0;
  if (!readPair(p, a, b)) return Vec2();
  return Vec2(a, b);
}

Size parseSize(const char* text) {
  const Vec2 v = parsePoint(text);
  return Size(v.x, v.y);
}

Rect parseRect(const char* text) {
  const char* p = skipBlanks(orEmpty(text));
  float x = 0, y = 0, w = 0, h = 0;
  if (*p != '{') return Rect();
  // The outer brace is taken here and each readPair takes its own: "{{1, 2},{3, 4}}" reads (1, 2),
  // the comma, (3, 4) and the last brace. Text after that is ignored.
  ++p;
  if (!readPair(p, x, y)) return Rect();
  p = skipBlanks(p);
  if (*p != ',') return Rect();
  ++p;
  if (!readPair(p, w, h)) return Rect();
  p = skipBlanks(p);
  if (*p != '}') return Rect();
  return Rect(x, y, w, h);
}

uint32_t parseColor(const char* text) {
  const char* p = skipBlanks(orEmpty(text));
  uint32_t v = 0;
  int digits = 0;
  // Digits shift in from the right, so a short text fills the low channels: "FF00" gives 0000FF00,
  // with alpha 0. A ninth digit is ignored.
  for (; digits < 8; ++digits, ++p) {
    const char c = *p;
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else break;
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  // The digit count, not the value, decides: "0" gives 0, but "#FF0000" has no leading digit and
  // gives opaque black.
  return digits ? v : 0xFF000000u;
}

int optionIndex(const std::vector<std::string>& options, const char* text) {
  const char* t = orEmpty(text);
  for (size_t i = 0; i < options.size(); ++i)
    if (options[i] == t) return static_cast<int>(i);
  return -1;
}

std::string formatFlag(bool v) { return v ? "true" : "false"; }

std::string formatInt(int v) { return std::to_string(v); }

std::string formatUnsigned(uint32_t v) { return std::to_string(v); }

std::string formatReal(float v) {
  // The longest float needs 42 characters here: a sign, 39 digits, the point and one decimal.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(v));
  return buf;
}

std::string formatPoint(const Vec2& v) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "{%.1f, %.1f}", static_cast<double>(v.x), static_cast<double>(v.y));
  return buf;
}

std::string formatSize(const Size& v) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "{%.0f, %.0f}", static_cast<double>(v.width), static_cast<double>(v.height));
  return buf;
}

std::string formatRect(const Rect& v) {
  // Four numbers of up to 40 characters and 11 of punctuation make 171, plus the terminator.
  char buf[192];
  std::snprintf(buf, sizeof buf, "{{%.0f, %.0f},{%.0f, %.0f}}", static_cast<double>(v.origin.x),
                static_cast<double>(v.origin.y), static_cast<double>(v.size.width),
                static_cast<double>(v.size.height));
  return buf;
}

std::string formatColor(uint32_t argb) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.8X", argb);
  return buf;
}

void splitImage(const char* text, std::string& file, std::string& image) {
  const char* t = orEmpty(text);
  // Only the first colon splits, so "a:b:c" gives file "a" and image "b:c".
  const char* colon = std::strchr(t, ':');
  if (colon) {
    file.assign(t, static_cast<size_t>(colon - t));
    image.assign(colon + 1);
  } else {
    file.assign(t);
    image.clear();
  }
}

std::string joinImage(const std::string& file, const std::string& image) {
  // An image without a file has no text form and reads back as "".
  if (file.empty() || image.empty()) return file;
  return file + ":" + image;
}

}  // namespace kiln::ui
