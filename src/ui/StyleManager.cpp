/*
 * Keeps named styles parsed from XML and writes their values onto controls. loadStyleByFiles
 * starts one request per path, StyleFileLoadCallback passes the bytes to loadStyleByData, and that
 * parses them, stores the styles and counts the document. When the count reaches the number of
 * requested files, the script handler is called and dropped. applyStyle then looks a style up and
 * sends its values through the property set of its GUI type. styles_ and styledTypes_ describe the
 * same styles and must change together.
 */
#include "ui/StyleManager.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include <rapidxml.hpp>

#include "engine/core/Log.h"
#include "engine/scene/Node.h"
#include "engine/script/LuaEngine.h"
#include "resource/ResService.h"
#include "ui/ControlFactoryManager.h"
#include "ui/ControlPropertyManager.h"
#include "ui/StyleFileLoadCallback.h"
#include "ui/XmlNesting.h"

namespace kiln {
namespace {

// A missing attribute reads as "".
const char* attribute(rapidxml::xml_node<char>* element, const char* name) {
  // The size 0 makes rapidxml measure the name itself, and true makes the match case-sensitive.
  rapidxml::xml_attribute<char>* a = element->first_attribute(name, 0, true);
  return a ? a->value() : "";
}

bool named(rapidxml::xml_node<char>* element, const char* name) {
  const size_t length = std::strlen(name);
  // Comments and text nodes fail the type test. Comparing lengths first keeps "Style" from
  // matching "StyleName" and keeps memcmp inside the name.
  return element->type() == rapidxml::node_element && element->name_size() == length &&
         std::memcmp(element->name(), name, length) == 0;
}

bool nestingWithinLimit(const char* text, size_t length) { return xmlNestingWithinLimit(text, length); }

bool nameLess(const StyleInfo::Name& a, const char* b) { return std::strcmp(a.c_str(), b) < 0; }

}  // namespace

void StyleInfo::insert(const char* name, const char* value) {
  // First position whose name is not less than the new one.
  auto at = std::lower_bound(values.begin(), values.end(), name,
                             [](const std::pair<Name, Value>& p, const char* n) { return nameLess(p.first, n); });
  // With X=1 and then X=2 in the file, the second lands in front, giving X=2, X=1. applyStyle
  // walks front to back, so the control ends with 1.
  values.emplace(at, Name(name), Value(value));
}

bool StyleInfo::validate() const {
  // Equal neighbours pass, since a property may be named twice.
  for (size_t i = 1; i < values.size(); ++i)
    if (std::strcmp(values[i - 1].first.c_str(), values[i].first.c_str()) > 0) return false;
  return true;
}

StyleManager::~StyleManager() { releaseHandler(); }

void StyleManager::releaseHandler() {
  const int handler = handler_;
  // The field is cleared before the reference is removed, so the same handler can't be released
  // twice.
  handler_ = 0;
  if (handler && LuaEngine::hasInstance()) LuaEngine::getInstance()->getLuaStack()->removeScriptHandler(handler);
}

bool StyleManager::loadStyleByFiles(const std::vector<std::string>& paths, int handler) {
  if (loading_) {
    log("StyleManager: style files are already loading, refused");
    // The caller has given the reference away even when the call is refused, so it must be removed
    // here or it would stay in the script registry.
    if (handler && LuaEngine::hasInstance()) LuaEngine::getInstance()->getLuaStack()->removeScriptHandler(handler);
    return false;
  }
  if (paths.empty()) {
    log("StyleManager: no style files given, refused");
    if (handler && LuaEngine::hasInstance()) LuaEngine::getInstance()->getLuaStack()->removeScriptHandler(handler);
    return false;
  }
  // The state is complete before the first request goes out. A document that arrives while the
  // loop still runs is then compared with the full total: with three paths, the first one makes 1
  // of 3 and doesn't call the handler.
  loading_ = true;
  handler_ = handler;
  loadedCount_ = 0;
  fileCount_ = static_cast<uint32_t>(paths.size());
  ResService* service = ResService::getInstance();
  for (const std::string& path : paths)
    service->RequestAsyncLoad(path, hashString(path.c_str(), 0), new StyleFileLoadCallback(path), 1, false,
                              ResLocalFile, std::string());
  return true;
}

bool StyleManager::loadStyleByData(const char* bytes, size_t length, const char* source) {
  if (!source) source = "";
  if (!bytes) length = 0;
  // rapidxml parses in place and needs a terminator: a private copy, so a
  // buffer shared by several listeners stays intact.
  std::vector<char> text(bytes, bytes + length);
  text.push_back('\0');
  // rapidxml descends into nested elements by recursion, so the depth is checked before parsing; a
  // very deep document could otherwise exhaust the stack.
  if (!nestingWithinLimit(text.data(), length)) {
    log("StyleManager: cannot parse style file [%s]: elements nested deeper than %d", source, kMaxXmlParseDepth);
    return false;
  }
  rapidxml::xml_document<char> doc;
  try {
    doc.parse<0>(text.data());  // entities translated, whitespace kept
  } catch (const rapidxml::parse_error& e) {
    // The parser reports a pointer into the private copy; subtracting its start gives the offset
    // in the document, or -1 when no position is known.
    const long offset = e.where<char>() ? static_cast<long>(e.where<char>() - text.data()) : -1;
    log("StyleManager: cannot parse style file [%s]: %s at offset %ld", source, e.what(), offset);
    return false;
  } catch (const std::exception& e) {
    log("StyleManager: cannot parse style file [%s]: %s", source, e.what());
    return false;
  }
  // Top-level nodes that aren't elements are passed over to reach the root. Its own name isn't
  // checked.
  rapidxml::xml_node<char>* root = doc.first_node();
  while (root && root->type() != rapidxml::node_element) root = root->next_sibling();
  if (!root) {
    log("StyleManager: cannot parse style file [%s]: no element", source);
    return false;
  }
  ControlFactoryManager* factories = ControlFactoryManager::shareControlFactoryMgr();
  for (rapidxml::xml_node<char>* element = root->first_node(); element; element = element->next_sibling()) {
    if (!named(element, "Style")) continue;
    const char* ctrlName = attribute(element, "CtrlName");
    Name name(attribute(element, "StyleName"));
    // This holds across documents too: a style keeps the values of whichever document was parsed
    // first, until Clear.
    if (styles_.count(name)) continue;  // the first definition wins
    auto info = std::make_unique<StyleInfo>();
    info->guiType = factories->getTypeByName(ctrlName);
    for (rapidxml::xml_node<char>* p = element->first_node(); p; p = p->next_sibling())
      if (named(p, "Property")) info->insert(attribute(p, "Name"), attribute(p, "Value"));
    // The type is copied out first because info is empty after the move into the map.
    const int32_t type = info->guiType;
    styles_.emplace(std::move(name), std::move(info));
    // Keeps the list ascending without repeats. With {2, 12}, type 5 is inserted before 12, while
    // a second style of type 12 finds its equal and adds nothing.
    auto at = std::lower_bound(styledTypes_.begin(), styledTypes_.end(), type);
    if (at == styledTypes_.end() || *at != type) styledTypes_.insert(at, type);
  }
  // Every failure above returns before this point, so only parsed documents count.
  ++loadedCount_;
  if (loadedCount_ == fileCount_ && handler_) {
    // The field is emptied before the script runs, so a load made from inside the handler can't
    // call it again. The reference itself is removed only after the call, which still needs it.
    const int handler = handler_;
    handler_ = 0;
    if (LuaEngine::hasInstance()) {
      LuaStack* stack = LuaEngine::getInstance()->getLuaStack();
      stack->executeFunctionByHandler(handler, 0);
      stack->clean();
      stack->removeScriptHandler(handler);
    }
  }
  return true;
}

bool StyleManager::HasStyleByType(int type) const {
  // Relies on styledTypes_ being in ascending order.
  return std::binary_search(styledTypes_.begin(), styledTypes_.end(), static_cast<int32_t>(type));
}

std::vector<std::string> StyleManager::GetStyleNameByType(int type) const {
  std::vector<std::string> names;
  // The names come in the order of the hash map, which isn't sorted or fixed.
  for (const auto& [name, info] : styles_)
    if (info->guiType == type) names.emplace_back(name.c_str());
  return names;
}

// A null name is looked up as the empty one. The result belongs to the manager and is gone after
// Clear; adding further styles leaves it valid, because the map holds pointers.
const StyleInfo* StyleManager::getStyleInfo(const char* name) const {
  auto it = styles_.find(Name(name ? name : ""));
  return it == styles_.end() ? nullptr : it->second.get();
}

bool StyleManager::applyStyle(const char* name, int type, Node* node) {
  const StyleInfo* info = getStyleInfo(name);
  if (!info || info->guiType != type || !node) return false;
  PropertySet* set = ControlPropertyManager::sharePropManger()->getPropertySet(type);
  if (!set) return false;
  const Name key(name);
  // Setting a property can lead back here through the style hook. Only the same style on the same
  // node is cut; another style on this node, or this style on another node, may nest.
  for (const auto& [n, k] : applying_) {
    if (n == node && k == key) {
      log("StyleManager: style '%s' is already being applied to control '%s', cut", name, node->getName().c_str());
      return false;
    }
  }
  applying_.emplace_back(node, key);
  // One name lookup per value; names the set lacks are skipped.
  for (const auto& [property, value] : info->values)
    if (Property* p = set->getPropertyByName(property.c_str())) p->set(node, value.c_str());
  // Nested calls add and remove their own pair, so the last entry is this call's again.
  applying_.pop_back();
  return true;
}

void StyleManager::Clear() {
  styles_.clear();
  styledTypes_.clear();
}

bool StyleManager::validate() const {
  // Rebuilds the type list from the styles: types 5, 2, 5 sort to 2, 5, 5 and shrink to 2, 5,
  // which must equal the kept list.
  std::vector<int32_t> types;
  for (const auto& [name, info] : styles_) {
    if (!info || !info->validate()) return false;
    types.push_back(info->guiType);
  }
  std::sort(types.begin(), types.end());
  types.erase(std::unique(types.begin(), types.end()), types.end());
  return types == styledTypes_;
}

}  // namespace kiln
