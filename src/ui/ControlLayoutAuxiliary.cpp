/*
 * Turns an XML layout document into a tree of controls that can be looked up by name. The file
 * loader reads the bytes and passes them to the data loader, which checks the nesting, parses the
 * text and starts a recursive walk. The walk makes controls through the factory manager and sets
 * their properties through the property manager, in document order. A failed read or parse leaves
 * a new layout empty, while a control that cannot be made is logged and skipped with everything
 * inside it.
 */
#include "ui/ControlLayoutAuxiliary.h"

#include <cstring>
#include <exception>
#include <vector>

#include <rapidxml.hpp>

#include "engine/core/Log.h"
#include "engine/io/FileUtils.h"
#include "engine/scene/Node.h"
#include "engine/script/LuaBinding.h"
#include "engine/script/LuaEngine.h"
#include "ui/ControlFactoryManager.h"
#include "ui/ControlPropertyManager.h"
#include "ui/StyleManager.h"
#include "ui/UIControlHooks.h"
#include "ui/XmlNesting.h"

namespace kiln {
namespace {

// A missing attribute reads as "".
const char* attribute(rapidxml::xml_node<char>* element, const char* name) {
  // A name length of 0 lets rapidxml measure the name itself, and true makes the match
  // case-sensitive.
  rapidxml::xml_attribute<char>* a = element->first_attribute(name, 0, true);
  return a ? a->value() : "";
}

bool nestingWithinLimit(const char* text, size_t length) { return xmlNestingWithinLimit(text, length); }

}  // namespace

ControlLayoutAuxiliary* ControlLayoutAuxiliary::create() {
  auto* layout = new ControlLayoutAuxiliary;
  layout->autorelease();
  return layout;
}

ControlLayoutAuxiliary* ControlLayoutAuxiliary::createLayoutAuxiliaryByFile(const char* path, int handler) {
  ControlLayoutAuxiliary* layout = create();
  layout->path_ = path ? path : "";
  bool built = false;
  const Data bytes = FileUtils::getInstance()->getDataFromFile(layout->path_);
  if (bytes.isNull()) {
    log("ControlLayoutAuxiliary: cannot read layout file [%s]", layout->path_.c_str());
  } else {
    built = layout->createLayoutAuxiliaryByData(reinterpret_cast<const char*>(bytes.getBytes()), bytes.getSize());
  }
  // The script function hears only of success, but its reference is dropped either way. The
  // removal has to follow the call, which still needs the reference.
  if (handler && LuaEngine::hasInstance()) {
    LuaStack* stack = LuaEngine::getInstance()->getLuaStack();
    if (built) {
      script::push(stack->getLuaState(), layout);
      stack->executeFunctionByHandler(handler, 1);
    }
    stack->removeScriptHandler(handler);
  }
  return layout;
}

ControlLayoutAuxiliary::~ControlLayoutAuxiliary() {
  // The root is retained twice, once by the name table and once as root, so both calls are needed
  // to let it go.
  removeAllControl();
  setRootCtrl(nullptr);
}

bool ControlLayoutAuxiliary::createLayoutAuxiliaryByData(const char* bytes, size_t length) {
  // Null input becomes empty text, which parses to a document without a root and so ends in the
  // "no root element" failure below.
  if (!bytes) length = 0;
  // Plain char may be signed, in which case the byte 0xEF would read as -17 and never match; hence
  // the casts.
  if (length >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF && static_cast<unsigned char>(bytes[1]) == 0xBB &&
      static_cast<unsigned char>(bytes[2]) == 0xBF) {
    bytes += 3;
    length -= 3;
  }
  // rapidxml parses in place and needs a terminator: work on a private copy.
  std::vector<char> text(bytes, bytes + length);
  text.push_back('\0');
  // This has to come before parsing, because rapidxml calls itself for each nested element and a
  // very deep document could use up the stack.
  if (!nestingWithinLimit(text.data(), length)) {
    log("Parse Layout File Error! [%s] elements nested deeper than %d", path_.c_str(), kMaxXmlParseDepth);
    return false;
  }
  rapidxml::xml_document<char> doc;
  try {
    // The parsed names and values point into the text buffer, so the buffer must outlive the walk
    // below.
    doc.parse<0>(text.data());
  } catch (const rapidxml::parse_error& e) {
    // The offset counts from the start of the copy, so it is 3 less than the position in the file
    // when a byte-order mark was dropped.
    const long offset = e.where<char>() ? static_cast<long>(e.where<char>() - text.data()) : -1;
    log("Parse Layout File Error! [%s] %s at offset %ld", path_.c_str(), e.what(), offset);
    return false;
  } catch (const std::exception& e) {
    log("Parse Layout File Error! [%s] %s", path_.c_str(), e.what());
    return false;
  }
  rapidxml::xml_node<char>* root = doc.first_node();
  if (!root) {
    log("Parse Layout File Error! [%s] no root element", path_.c_str());
    return false;
  }
  ParseLayoutRecursive(this, root, nullptr, 0);
  return true;
}

void ControlLayoutAuxiliary::ParseLayoutRecursive(ControlLayoutAuxiliary* layout, rapidxml::xml_node<char>* element,
                                                  Node* parent, int depth) {
  if (!layout || !element) return;
  for (rapidxml::xml_node<char>* child = element->first_node(); child; child = child->next_sibling()) {
    if (child->type() != rapidxml::node_element || child->name_size() == 0) continue;
    // Only the first letter of the element name decides, so any name starting with W makes a
    // control; elements with other letters are ignored along with their children.
    const char kind = child->name()[0];
    if (kind == 'S') {
      if (!parent) continue;
      // A style goes through the type's property set like any other property, so its place among
      // the sibling elements decides what is set before and after it.
      if (StyleManager::getInstance()->HasStyleByType(parent->getGUIType())) {
        if (PropertySet* set = ControlPropertyManager::sharePropManger()->getPropertySet(parent->getGUIType()))
          set->setProperty(parent, "Style", attribute(child, "Name"));
      }
    } else if (kind == 'W') {
      const char* name = attribute(child, "Name");
      // Names must be unique in the whole layout, not just among siblings. A missing name reads as
      // "", so a second unnamed control is skipped too.
      if (layout->isControlPresent(name)) {
        log("Parse Layout File Error!WindowName[%s]", name);
        continue;
      }
      // Top-level controls have depth 0, so depths 0 to 255 are built and a control at depth 256
      // is dropped with its subtree.
      if (depth >= kMaxDepth) {
        log("Parse Layout File Error!WindowName[%s] nested deeper than %d, skipped", name, kMaxDepth);
        continue;
      }
      ControlFactoryManager* factories = ControlFactoryManager::shareControlFactoryMgr();
      // A missing or unknown type name gives type 0, normally without a factory, and so ends in
      // the skip below.
      UIBaseFactory* factory = factories->getFactory(factories->getTypeByName(attribute(child, "Type")));
      Node* control = factory ? factory->CreateControl() : nullptr;
      if (!control) {
        log("Parse Layout File Error!WindowName[%s]", name);
        continue;
      }
      // Recorded before linking, so a control that finds no place in the tree is still kept alive
      // and can be found by name.
      layout->addControl(name, control);
      if (parent) {
        if (parent->getGUIType() == 12) {
          // A table view takes document children into its first cell.
          if (Node* cell = ui::tableCellZero(parent)) cell->addChild(control);
          else log("Parse Layout File Error!WindowName[%s] has no cell to go into", name);
        } else if (parent->getGUIType() != 13) {
          parent->addChild(control);
        }
      } else {
        // Each top-level control replaces the one before as root, so the last one wins; the
        // earlier ones stay in the name table.
        layout->setRootCtrl(control);
        control->setRenderGroup(true);
      }
      ParseLayoutRecursive(layout, child, control, depth + 1);
    } else if (kind == 'P') {
      if (!parent) continue;
      PropertySet* set = ControlPropertyManager::sharePropManger()->getPropertySet(parent->getGUIType());
      const char* propertyName = attribute(child, "Name");
      // A property the type does not have is passed over without a log line.
      if (set && set->isPropertyPresent(propertyName)) set->setProperty(parent, propertyName, attribute(child, "Value"));
    }
  }
}

void ControlLayoutAuxiliary::addControl(const char* name, Node* node) {
  if (!node) return;
  // Retaining first keeps the count right when the same node is added again under its name: the
  // retain here is undone by the release of the old entry.
  node->retain();
  auto [it, inserted] = controls_.emplace(name ? name : "", node);
  if (!inserted) {
    it->second->release();
    it->second = node;
  }
}

Node* ControlLayoutAuxiliary::getControl(const char* name) const {
  auto it = controls_.find(name ? name : "");
  return it == controls_.end() ? nullptr : it->second;
}

bool ControlLayoutAuxiliary::isControlPresent(const char* name) const {
  return controls_.count(name ? name : "") != 0;
}

void ControlLayoutAuxiliary::removeAllControl() {
  // The table is emptied before the releases, so code run by a dying control finds no entries here
  // and cannot disturb the loop. The clear is needed because a moved-from map has no guaranteed
  // content.
  auto doomed = std::move(controls_);
  controls_.clear();
  for (auto& [name, node] : doomed) node->release();
}

void ControlLayoutAuxiliary::setRootCtrl(Node* node) {
  if (node == root_) return;
  if (node) node->retain();
  Node* old = root_;
  // The pointer changes before the old root is released, so code run by that release already sees
  // the new root.
  root_ = node;
  if (old) old->release();
}

}  // namespace kiln
