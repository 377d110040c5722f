#pragma once
// The text forms that control properties read and write. Every parser
// accepts any text (null reads as ""): what it cannot read gives the kind's
// fallback (0, false, (0, 0), the zero rectangle, opaque black). Numbers
// out of range clamp and non-finite numbers read as 0, so a hostile layout
// never reaches an undefined conversion. Formatters return owned strings.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Geometry.h"

namespace kiln::ui {

// "true"/"yes"/"1" prefix: true; anything else (also "false"/"no"/"0"): false. Case-sensitive.
bool parseFlag(const char* text);
// Leading blanks skipped, trailing text ignored, clamped to the int range; unreadable: 0.
int parseInt(const char* text);
// As parseInt, but a negative number gives 0 and `negative` tells so.
uint32_t parseUnsigned(const char* text, bool* negative = nullptr);
// A decimal number; unreadable, non-finite or beyond float range: 0.
float parseReal(const char* text);
// "{x, y}": blanks before a number allowed; any other shape: (0, 0).
Vec2 parsePoint(const char* text);
Size parseSize(const char* text);
// "{{x, y},{w, h}}"; any other shape: the zero rectangle.
Rect parseRect(const char* text);
// Up to eight hex digits AARRGGBB after leading blanks, either case; unreadable: FF000000.
uint32_t parseColor(const char* text);
// Index of `text` among `options` (exact match), or -1.
int optionIndex(const std::vector<std::string>& options, const char* text);

std::string formatFlag(bool v);
std::string formatInt(int v);
std::string formatUnsigned(uint32_t v);
std::string formatReal(float v);
std::string formatPoint(const Vec2& v);
std::string formatSize(const Size& v);
std::string formatRect(const Rect& v);
std::string formatColor(uint32_t argb);

// Image values: "file" or "file:image" split at the first ':'; joined back
// with ':' only when both parts are non-empty.
void splitImage(const char* text, std::string& file, std::string& image);
std::string joinImage(const std::string& file, const std::string& image);

}  // namespace kiln::ui
