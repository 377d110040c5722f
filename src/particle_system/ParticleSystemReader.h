#pragma once
// Reads particle scripts (XML, rapidxml in its default mode, an optional
// UTF-8 byte-order mark skipped) into template effects, and writes an
// effect back as a script (tinyxml2). Element names are property keys,
// compared by their case-insensitive hash. Main thread only.
#include <cstddef>
#include <string>

namespace rapidxml {
template <class Ch>
class xml_document;
template <class Ch>
class xml_node;
}  // namespace rapidxml

namespace kiln {

class MyParticleSystem;
class ParticleAttribute;
class ParticleTechnique;

class ParticleSystemReader {
 public:
  // The template `name` from the file at `path` (through the engine's file
  // utilities); null for an empty read or a parse error ("parse error %s").
  MyParticleSystem* ParseFile(const char* path, const char* name);
  // Parses a NUL-terminated copy of the `size` bytes.
  MyParticleSystem* ParseBuffer(const char* text, size_t size, const char* name);
  MyParticleSystem* ParseScript(rapidxml::xml_document<char>& document, const char* name);

  // The effect as a script, byte for byte the same for the same effect.
  static std::string SaveScriptToString(MyParticleSystem& system);
  // Written atomically: a failure leaves an existing file as it was.
  static bool SaveScript(MyParticleSystem& system, const char* path);

  // The parser's message for the last failed ParseBuffer ("" after success).
  const std::string& lastError() const { return lastError_; }

 private:
  void readTechnique(rapidxml::xml_node<char>* element, ParticleTechnique* technique);
  void readProperties(rapidxml::xml_node<char>* element, ParticleAttribute* object, const char* owner);
  int lineOf(const rapidxml::xml_node<char>* node) const;
  void warn(const rapidxml::xml_node<char>* node, const std::string& what) const;

  std::string lastError_;
  std::string currentSource_;         // the path being read, for log lines
  const char* bufferStart_ = nullptr; // the text being walked, for line numbers
};

}  // namespace kiln
