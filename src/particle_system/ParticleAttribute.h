#pragma once
// What every configurable particle object (system, technique, emitter,
// affector, renderer) answers: properties by the hash of their script key,
// read back by name into a caller's buffer, dynamic values, and the
// object's part of a script written back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "particle_system/DynamicAttribute.h"

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

namespace kiln {

class ParticleAttribute {
 public:
  virtual ~ParticleAttribute() = default;
  // False for a key the object does not know.
  virtual bool SetAttribute(uint32_t keyHash, const char* text) = 0;
  // Writes the value of `name` into buffer (truncated to size); false when unknown.
  virtual bool GetAttribute(const char* name, char* buffer, size_t size) = 0;
  // Takes the value (moving it out of `value`) when the key is one of its
  // dynamic values and answers true; otherwise leaves it with the caller.
  virtual bool SetDynAttrib(uint32_t keyHash, DynamicAttributePtr& value) {
    (void)keyHash;
    (void)value;
    return false;
  }
  // Appends the properties that differ from their defaults as children of `element`.
  virtual void SaveScript(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* element) = 0;
};

// Helpers for SaveScript implementations.
void saveProperty(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* element, const char* key,
                  const std::string& text);
void saveDynamic(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* element, const char* key,
                 const DynamicAttribute& value);

}  // namespace kiln
