/*
 * Supplies a property's fixed texts. The constructor turns a null name, help or default into "",
 * and helpFor makes the help line that NodeProperty hands to it.
 */
#include "ui/Property.h"

#include <cstring>

namespace kiln {

Property::Property(const char* name, const char* help, const char* defaultValue, bool writeXml)
    : name_(name ? name : ""), help_(help ? help : ""), defaultValue_(defaultValue ? defaultValue : ""),
      writeXml_(writeXml) {}

std::string Property::helpFor(const char* name) {
  static const struct {
    const char* name;
    const char* help;
  } kOwnHelp[] = {
      {"EnabledScale9", "Property to get/set Scale9Enabled"},
      {"Enabled", "Property to get/set control enabled"},
      {"TitleStrokeColor", "Property to get/set control StrokeColor"},
      {"TitleStrokeEnable", "Property to get/set control StrokeEnable"},
      {"newRenderGroup", "Property to enableRenderGroup"},
  };
  // A table row wins over the general form below, which turns "Opacity" into "Property to get/set
  // control Opacity".
  for (const auto& h : kOwnHelp)
    if (!std::strcmp(h.name, name)) return h.help;
  return std::string("Property to get/set control ") + name;
}

}  // namespace kiln
