/*
 * Converts particle settings between script text and typed values, and writes them as XML
 * elements. Parsers accept null text and fall back to defaults; formatters write floats with two
 * decimals, so 0.004 comes out as 0.00. Dynamic values travel as a type name plus a body, with
 * CreateByDynType and DynTypeName translating the name in each direction. Problems found while
 * parsing go to one process-wide diagnostics sink, if installed.
 */
#include "particle_system/ParticleHelper.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <tinyxml2.h>

#include "app/StringHash.h"
#include "particle_system/ParticleAttribute.h"
#include "particle_system/ParticleDataManager.h"
#include "particle_system/ParticleDiagnostics.h"

namespace kiln {
namespace {
// Not owned: whoever installs a sink must keep it alive until it is replaced. While null, reported
// messages are dropped.
ParticleDiagnostics* g_sink = nullptr;

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  // Longer results are cut to 255 characters, so format is for short pieces; lists are joined in a
  // std::string by the callers.
  char buffer[256];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buffer, sizeof buffer, fmt, args);
  va_end(args);
  return buffer;
}

DynamicAttributePtr newValue(DynamicAttribute::Kind kind) {
  return SharedParticleDataMgr()->CreateDynamicAttribute(kind);
}
}  // namespace

// Returns the previous sink so that a caller can put it back afterwards.
ParticleDiagnostics* ParticleDiagnostics::install(ParticleDiagnostics* sink) {
  ParticleDiagnostics* old = g_sink;
  g_sink = sink;
  return old;
}

void ParticleDiagnostics::report(const std::string& message) {
  if (g_sink) g_sink->warn(message);
}

namespace ParticleHelper {

float ParseFloat(const char* text) { return text ? static_cast<float>(std::strtod(text, nullptr)) : 0; }
int32_t ParseInt(const char* text) { return text ? std::atoi(text) : 0; }
bool ParseBool(const char* text) {
  // Only the first four characters count, so trailing text is ignored, while TRUE and 1 read as
  // false.
  return text && (std::strncmp(text, "true", 4) == 0 || std::strncmp(text, "True", 4) == 0);
}

Vec2 ParseVec2(const char* text, const Vec2& fallback) {
  Vec2 v = fallback;
  // sscanf writes just the numbers it manages to read: the text 5 with fallback (1, 2) gives (5,
  // 2).
  if (text) std::sscanf(text, "%f %f", &v.x, &v.y);
  return v;
}

Vec3 ParseVec3(const char* text, const Vec3& fallback) {
  Vec3 v = fallback;
  if (text) std::sscanf(text, "%f %f %f", &v.x, &v.y, &v.z);
  return v;
}

Color4F ParseColour(const char* text, const Color4F& fallback) {
  Color4F c = fallback;
  if (text) std::sscanf(text, "%f %f %f %f", &c.r, &c.g, &c.b, &c.a);
  return c;
}

// The text holds two corners, while Rect takes an origin and a size. With no text the result is
// origin (-32, -32) and size 64 by 64; 0 0 10 20 gives size 10 by 20.
Rect ParseRect(const char* text) {
  float left = -32, bottom = -32, right = 32, top = 32;
  if (text) std::sscanf(text, "%f %f %f %f", &left, &bottom, &right, &top);
  return Rect(left, bottom, right - left, top - bottom);
}

std::string FormatFloat(float v) { return format("%.2f", static_cast<double>(v)); }
std::string FormatInt(int32_t v) { return format("%d", v); }
std::string FormatBool(bool v) { return v ? "true" : "false"; }
std::string FormatVec2(const Vec2& v) { return format("%.2f %.2f", static_cast<double>(v.x), static_cast<double>(v.y)); }
std::string FormatVec3(const Vec3& v) {
  return format("%.2f %.2f %.2f", static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z));
}
std::string FormatColour(const Color4F& c) {
  return format("%.2f %.2f %.2f %.2f", static_cast<double>(c.r), static_cast<double>(c.g), static_cast<double>(c.b),
                static_cast<double>(c.a));
}
std::string FormatRect(const Rect& r) {
  return format("%.2f %.2f %.2f %.2f", static_cast<double>(r.origin.x), static_cast<double>(r.origin.y),
                static_cast<double>(r.origin.x + r.size.width), static_cast<double>(r.origin.y + r.size.height));
}

// Returns null for a null or unknown name, which callers must check. Both curve names make the
// same kind and differ only in interpolation.
DynamicAttributePtr CreateByDynType(const char* dynType) {
  static const uint32_t kFixed = hashString("fixed"), kRandom = hashString("random"),
                        kLinear = hashString("curve_linear"), kSpline = hashString("curve_spline");
  const uint32_t h = hashString(dynType ? dynType : "");
  if (h == kFixed) return newValue(DynamicAttribute::Fixed);
  if (h == kRandom) return newValue(DynamicAttribute::Random);
  if (h == kLinear || h == kSpline) {
    DynamicAttributePtr v = newValue(DynamicAttribute::Curved);
    v->SetInterpolationType(h == kSpline ? DynamicAttribute::Spline : DynamicAttribute::Linear);
    return v;
  }
  return nullptr;
}

const char* DynTypeName(const DynamicAttribute& value) {
  switch (value.kind()) {
    case DynamicAttribute::Random: return "random";
    case DynamicAttribute::Curved:
      return value.interpolation() == DynamicAttribute::Spline ? "curve_spline" : "curve_linear";
    default: return "fixed";
  }
}

// Expects a type name, a colon and a body: random:1,5 gives a range from 1 to 5. A bare number
// such as 5 has no prefix, so it is reported and replaced by a fixed value.
DynamicAttributePtr ParseDynamicText(const char* text) {
  if (!text) text = "";
  const char* colon = std::strchr(text, ':');
  DynamicAttributePtr value;
  if (colon) {
    const std::string prefix(text, colon);
    value = CreateByDynType(prefix.c_str());
  }
  if (!value) {
    ParticleDiagnostics::report(format("dynamic value '%.64s' has no known prefix: it reads as fixed 0", text));
    value = newValue(DynamicAttribute::Fixed);
    return value;
  }
  // colon cannot be null here, since a value is created above only when one was found.
  const char* body = colon + 1;
  switch (value->kind()) {
    case DynamicAttribute::Fixed: value->SetValue(ParseFloat(body)); break;
    case DynamicAttribute::Random: {
      float low = 0, high = 0;
      std::sscanf(body, "%f,%f", &low, &high);
      value->SetRange(low, high);
      break;
    }
    default: value->AddPointList(body); break;
  }
  return value;
}

// Two points (0, 1) and (0.5, 2) on a linear curve become curve_linear:0.00 1.00|0.50 2.00.
std::string FormatDynamic(const DynamicAttribute& value) {
  std::string out = DynTypeName(value);
  out += ':';
  switch (value.kind()) {
    case DynamicAttribute::Random:
      out += format("%.2f,%.2f", static_cast<double>(value.minValue()), static_cast<double>(value.maxValue()));
      break;
    case DynamicAttribute::Curved: {
      bool first = true;
      for (const Vec2& p : value.points()) {
        if (!first) out += '|';
        first = false;
        out += FormatVec2(p);
      }
      break;
    }
    default: out += FormatFloat(value.value()); break;
  }
  return out;
}

// Returns true even when nothing is written, so a getter can return it directly to say the name
// was recognised. Text too long for the buffer is cut and still terminated.
bool WriteText(char* buffer, size_t size, const std::string& text) {
  if (buffer && size) std::snprintf(buffer, size, "%s", text.c_str());
  return true;
}

}  // namespace ParticleHelper

void saveProperty(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* element, const char* key,
                  const std::string& text) {
  // The document allocates and owns the node, so element must belong to this same document.
  tinyxml2::XMLElement* child = document.NewElement(key);
  child->SetText(text.c_str());
  element->InsertEndChild(child);
}

void saveDynamic(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* element, const char* key,
                 const DynamicAttribute& value) {
  // The key goes into the type attribute, not the element name, and the numbers become child
  // elements that depend on the kind.
  tinyxml2::XMLElement* dyn = document.NewElement("dyn");
  dyn->SetAttribute("type", key);
  dyn->SetAttribute("dyn_type", ParticleHelper::DynTypeName(value));
  switch (value.kind()) {
    case DynamicAttribute::Random:
      saveProperty(document, dyn, "min", ParticleHelper::FormatFloat(value.minValue()));
      saveProperty(document, dyn, "max", ParticleHelper::FormatFloat(value.maxValue()));
      break;
    case DynamicAttribute::Curved: {
      std::string list;
      for (const Vec2& p : value.points()) {
        if (!list.empty()) list += '|';
        list += ParticleHelper::FormatVec2(p);
      }
      saveProperty(document, dyn, "point_list", list);
      break;
    }
    default: saveProperty(document, dyn, "value", ParticleHelper::FormatFloat(value.value())); break;
  }
  element->InsertEndChild(dyn);
}

uint8_t ParticleHelper::ChannelByte(float c) {
  // Written as a negation so that NaN also gives 0. With the test for 1 below, the cast sees only
  // values that fit a byte; it truncates, so 0.5 gives 127.
  if (!(c > 0)) return 0;
  if (c >= 1) return 255;
  return static_cast<uint8_t>(c * 255.0f);
}

Color4B ParticleHelper::ColourBytes(const Color4F& c) {
  return Color4B(ChannelByte(c.r), ChannelByte(c.g), ChannelByte(c.b), ChannelByte(c.a));
}

}  // namespace kiln
