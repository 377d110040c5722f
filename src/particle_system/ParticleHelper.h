#pragma once
// The text forms of particle property values, read from and written to
// particle scripts: floats, integers, booleans, vectors, colours,
// rectangles and dynamic values ("fixed:V", "random:MIN,MAX",
// "curve_linear:x y|x y", "curve_spline:...").
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/Geometry.h"
#include "engine/core/Mat4.h"
#include "engine/render/RenderTypes.h"
#include "particle_system/DynamicAttribute.h"

namespace kiln::ParticleHelper {

float ParseFloat(const char* text);    // strtod; unparsable text reads 0
int32_t ParseInt(const char* text);    // atoi
bool ParseBool(const char* text);      // text beginning "true" or "True"
// Missing or malformed components keep the value in `fallback`.
Vec2 ParseVec2(const char* text, const Vec2& fallback = Vec2());
Vec3 ParseVec3(const char* text, const Vec3& fallback = Vec3());
Color4F ParseColour(const char* text, const Color4F& fallback = Color4F());
// "left bottom right top"; missing numbers default to -32, -32, 32, 32.
Rect ParseRect(const char* text);

std::string FormatFloat(float v);  // "%.2f"
std::string FormatInt(int32_t v);
std::string FormatBool(bool v);
std::string FormatVec2(const Vec2& v);
std::string FormatVec3(const Vec3& v);
std::string FormatColour(const Color4F& c);
std::string FormatRect(const Rect& r);

// The text form of a dynamic value. Text without a colon or with an
// unknown prefix gives a fixed 0 (and a warning to the diagnostics sink).
DynamicAttributePtr ParseDynamicText(const char* text);
std::string FormatDynamic(const DynamicAttribute& value);
// "fixed", "random", "curve_linear", "curve_spline"; null for an unknown name.
DynamicAttributePtr CreateByDynType(const char* dynType);
const char* DynTypeName(const DynamicAttribute& value);

// A colour as vertex bytes; out-of-range channels (script values,
// extrapolated keys) saturate instead of wrapping.
uint8_t ChannelByte(float c);
Color4B ColourBytes(const Color4F& c);

// snprintf into a caller's buffer, always NUL-terminated and truncated to
// fit; returns true (a handled key) for the GetAttribute implementations.
bool WriteText(char* buffer, size_t size, const std::string& text);

}  // namespace kiln::ParticleHelper
