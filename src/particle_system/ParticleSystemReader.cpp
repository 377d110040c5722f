/*
 * Turns particle script text into a registered template effect and writes an effect back out as
 * XML. ParseFile reads the bytes and passes them to ParseBuffer, which copies them, checks the
 * nesting depth, runs rapidxml over the copy and hands the document to ParseScript. From there the
 * walk goes down through readTechnique and readProperties, which create parts by type name and
 * pass element text to their SetAttribute. Malformed XML gives null and sets lastError_, while an
 * unknown key or type is reported through warn and skipped. Saving goes the other way, through
 * tinyxml2.
 */
#include "particle_system/ParticleSystemReader.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string_view>
#include <vector>

#include <rapidxml.hpp>
#include <tinyxml2.h>

#include "app/StringHash.h"
#include "engine/core/Log.h"
#include "engine/io/FileUtils.h"
#include "particle_system/MyParticleSystem.h"
#include "particle_system/ParticleAffector.h"
#include "particle_system/ParticleDataManager.h"
#include "particle_system/ParticleDiagnostics.h"
#include "particle_system/ParticleEmitter.h"
#include "particle_system/ParticleHelper.h"
#include "particle_system/ParticleRenderer.h"
#include "particle_system/ParticleTechnique.h"
#include "update/AtomicFile.h"

namespace kiln {
namespace {

using XmlNode = rapidxml::xml_node<char>;

// rapidxml recurses once per nested element; deeper documents are refused
// before it sees them. No particle script comes near this.
constexpr int kMaxDepth = 64;

// The element nesting depth of `text`, skipping quoted attribute values,
// comments, CDATA sections, processing instructions and declarations.
int nestingDepth(const char* p) {
  // Self-closing tags open no level: an element holding one self-closing child gives 1, and the
  // same child written with an opening and a closing tag gives 2. An unterminated comment or tag
  // ends the scan with the depth found so far, leaving the broken text to the parser.
  int depth = 0, deepest = 0;
  while (*p) {
    if (*p != '<') {
      ++p;
      continue;
    }
    if (std::strncmp(p, "<!--", 4) == 0) {
      const char* end = std::strstr(p + 4, "-->");
      if (!end) return deepest;
      p = end + 3;
    } else if (std::strncmp(p, "<![CDATA[", 9) == 0) {
      const char* end = std::strstr(p + 9, "]]>");
      if (!end) return deepest;
      p = end + 3;
    } else if (p[1] == '?' || p[1] == '!') {
      const char* end = std::strchr(p + 2, '>');
      if (!end) return deepest;
      p = end + 1;
    } else if (p[1] == '/') {
      --depth;
      const char* end = std::strchr(p + 2, '>');
      if (!end) return deepest;
      p = end + 1;
    } else {
      // An opening tag: skip to its '>' outside quotes.
      ++p;
      // A '>' inside a quoted value does not end the tag, and the other kind of quote is plain
      // text there, so the character that opened the value is remembered.
      char quote = 0;
      bool selfClosing = false;
      for (; *p; ++p) {
        if (quote) {
          if (*p == quote) quote = 0;
        } else if (*p == '"' || *p == '\'') {
          quote = *p;
        } else if (*p == '>') {
          selfClosing = p[-1] == '/';
          break;
        }
      }
      // The text ended inside an opening tag, which is counted as one more level.
      if (!*p) return std::max(deepest, depth + 1);
      ++p;
      if (!selfClosing) deepest = std::max(deepest, ++depth);
    }
  }
  return deepest;
}

// rapidxml gives an element the value of its first text node, so an empty element has size 0.
// Callers pass over such elements without a warning, and the property keeps the value it had.
bool hasText(const XmlNode* n) { return n->value_size() > 0; }
uint32_t nameHash(const XmlNode* n) { return hashString(std::string_view(n->name(), n->name_size())); }
std::string nameOf(const XmlNode* n) { return std::string(n->name(), n->name_size()); }

// The result points into the parsed buffer and lives no longer than it; null means the attribute
// is absent.
const char* attributeValue(const XmlNode* n, const char* name) {
  const rapidxml::xml_attribute<char>* a = n->first_attribute(name);
  return a ? a->value() : nullptr;
}

}  // namespace

MyParticleSystem* ParticleSystemReader::ParseFile(const char* path, const char* name) {
  if (!path) return nullptr;
  const Data data = FileUtils::getInstance()->getDataFromFile(path);
  if (data.isNull()) return nullptr;
  // The path is in place just while ParseBuffer runs, for its log lines. Restoring the earlier
  // value lets a later direct ParseBuffer call be logged under its own name argument.
  const std::string previous = currentSource_;
  currentSource_ = path;
  MyParticleSystem* system = ParseBuffer(reinterpret_cast<const char*>(data.getBytes()), data.getSize(), name);
  currentSource_ = previous;
  return system;
}

MyParticleSystem* ParticleSystemReader::ParseBuffer(const char* text, size_t size, const char* name) {
  // Cleared up front, so null together with an empty lastError_ means there was no text, no root
  // element or no template, not a parse failure.
  lastError_.clear();
  if (!text || size == 0) return nullptr;
  // rapidxml parses in place and needs the terminating NUL.
  std::vector<char> buffer(text, text + size);
  buffer.push_back('\0');
  char* start = buffer.data();
  if (size >= 3 && static_cast<unsigned char>(start[0]) == 0xEF && static_cast<unsigned char>(start[1]) == 0xBB &&
      static_cast<unsigned char>(start[2]) == 0xBF)
    start += 3;
  const char* source = currentSource_.empty() ? (name ? name : "") : currentSource_.c_str();
  if (nestingDepth(start) > kMaxDepth) {
    lastError_ = "elements nested too deeply";
    log("parse error %s", source);
    return nullptr;
  }
  rapidxml::xml_document<char> document;
  try {
    // With flags 0 rapidxml terminates names and values in place, so they can be used as C strings
    // further down. The nodes point into the buffer, which therefore has to outlive the document.
    document.parse<0>(start);
  } catch (const rapidxml::parse_error& e) {
    // The offset counts from the parse start, so a skipped byte-order mark is not included in it.
    lastError_ = std::string(e.what()) + " at offset " + std::to_string(e.where<char>() - start);
    log("parse error %s", source);
    return nullptr;
  } catch (const std::exception& e) {
    lastError_ = e.what();
    log("parse error %s", source);
    return nullptr;
  }
  // lineOf counts from this pointer. It is cleared after the walk because the buffer dies on
  // return.
  bufferStart_ = start;
  MyParticleSystem* system = ParseScript(document, name);
  bufferStart_ = nullptr;
  return system;
}

int ParticleSystemReader::lineOf(const XmlNode* n) const {
  if (!bufferStart_ || !n->name()) return 0;
  const char* at = n->name();
  return 1 + static_cast<int>(std::count(static_cast<const char*>(bufferStart_), at, '\n'));
}

// Reporting does not stop the load; callers carry on with the next element.
void ParticleSystemReader::warn(const XmlNode* n, const std::string& what) const {
  ParticleDiagnostics::report("line " + std::to_string(lineOf(n)) + ": " + what);
}

MyParticleSystem* ParticleSystemReader::ParseScript(rapidxml::xml_document<char>& document, const char* name) {
  // The first element serves as the root whatever its name is.
  XmlNode* root = document.first_node();
  while (root && root->type() != rapidxml::node_element) root = root->next_sibling();
  if (!root) return nullptr;
  ParticleDataManager* manager = SharedParticleDataMgr();
  // A template already registered under this name wins and the document is dropped unread, so
  // reading a changed script has no effect while that template exists.
  if (MyParticleSystem* existing = manager->GetTemplate(name)) return existing;
  MyParticleSystem* system = manager->CreateTemplate(name);
  if (!system) return nullptr;
  static const uint32_t kIsCycle = hashString("is_cycle"), kTechnique = hashString("Technique");
  if (const char* cycle = attributeValue(root, "is_cycle")) system->SetAttribute(kIsCycle, cycle);
  for (XmlNode* child = root->first_node(); child; child = child->next_sibling()) {
    if (child->type() != rapidxml::node_element) continue;
    if (nameHash(child) == kTechnique) {
      readTechnique(child, system->CreateTechnique());
    } else if (hasText(child)) {
      if (!system->SetAttribute(nameHash(child), child->value())) warn(child, "unrecognised key <" + nameOf(child) + ">");
    }
  }
  return system;
}

void ParticleSystemReader::readTechnique(XmlNode* element, ParticleTechnique* technique) {
  static const uint32_t kEmitter = hashString("Emitter"), kAffector = hashString("Affector"),
                        kRender = hashString("render");
  for (XmlNode* child = element->first_node(); child; child = child->next_sibling()) {
    if (child->type() != rapidxml::node_element) continue;
    const uint32_t key = nameHash(child);
    if (key == kEmitter || key == kAffector || key == kRender) {
      const char* type = attributeValue(child, "type");
      if (!type) {
        warn(child, "<" + nameOf(child) + "> without a type is skipped");
        continue;
      }
      ParticleAttribute* object = nullptr;
      // Affectors go in sorted by weight, and a second render element replaces the renderer made
      // by the first. The renderer is told the quota known so far; a particle_quota element
      // further down tells it again.
      if (key == kEmitter) object = technique->CreateEmitter(type);
      else if (key == kAffector) object = technique->CreateAffector(type, nullptr, true);
      else object = technique->CreateRender(type, true);
      if (!object) {
        warn(child, "unregistered " + nameOf(child) + " type \"" + type + "\"");
        // The element's own properties are passed over with it, so they raise no warnings of their
        // own.
        continue;
      }
      readProperties(child, object, type);
    } else if (hasText(child)) {
      if (!technique->SetAttribute(key, child->value()))
        warn(child, "unrecognised technique key <" + nameOf(child) + ">");
    }
  }
}

void ParticleSystemReader::readProperties(XmlNode* element, ParticleAttribute* object, const char* owner) {
  static const uint32_t kDyn = hashString("dyn");
  for (XmlNode* child = element->first_node(); child; child = child->next_sibling()) {
    if (child->type() != rapidxml::node_element) continue;
    // A dyn element describes a value object instead of plain text: dyn_type picks its class, the
    // child elements fill it, and type names the key it is attached under. It is filled before the
    // owner sees it.
    if (nameHash(child) == kDyn) {
      const char* dynType = attributeValue(child, "dyn_type");
      const char* type = attributeValue(child, "type");
      DynamicAttributePtr value = ParticleHelper::CreateByDynType(dynType);
      if (!value) {
        warn(child, std::string("unknown dyn_type \"") + (dynType ? dynType : "") + "\" is skipped");
        continue;
      }
      for (XmlNode* part = child->first_node(); part; part = part->next_sibling()) {
        if (part->type() != rapidxml::node_element || !hasText(part)) continue;
        if (!value->SetAttribute(nameHash(part), part->value()))
          warn(part, "unrecognised dyn key <" + nameOf(part) + ">");
      }
      // A refused value goes back to the pool with `value`.
      if (!object->SetDynAttrib(hashString(type ? type : ""), value))
        warn(child, std::string("unrecognised dynamic key \"") + (type ? type : "") + "\" of " + owner);
    } else if (hasText(child)) {
      if (!object->SetAttribute(nameHash(child), child->value()))
        warn(child, "unrecognised key <" + nameOf(child) + "> of " + owner);
    }
  }
}

std::string ParticleSystemReader::SaveScriptToString(MyParticleSystem& system) {
  tinyxml2::XMLDocument document;
  // XML requires the declaration to come first, so it is inserted before the root.
  document.InsertEndChild(document.NewDeclaration());
  tinyxml2::XMLElement* root = document.NewElement("ParticleSystem");
  document.InsertEndChild(root);
  system.SaveScript(document, root);
  tinyxml2::XMLPrinter printer;
  document.Print(&printer);
  // CStr() points into the printer, so the text is copied into the returned string before the
  // printer goes.
  return printer.CStr();
}

bool ParticleSystemReader::SaveScript(MyParticleSystem& system, const char* path) {
  if (!path) return false;
  // The whole text is built in memory before the file is touched.
  const std::string text = SaveScriptToString(system);
  return saveSucceeded(saveFileAtomically(path, text.data(), text.size(), AtomicSaveMode::Replace));
}

}  // namespace kiln
