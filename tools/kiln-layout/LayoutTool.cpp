/*
 * Lists control properties, reports which parts of layout and style documents would not take
 * effect, and rewrites a layout with its non-default values. The checks parse a private copy of
 * the text with rapidxml and append lines to the caller's report; the layout walk hands the type
 * of the enclosing control down the tree, because properties and styles are judged against it. The
 * property, factory and style managers are shared instances, so styles loaded while checking a
 * style file are what a later layout check sees, and style files have to come first. Saving builds
 * the real controls instead and reads their values back.
 */
#include "LayoutTool.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include <rapidxml.hpp>

#include "engine/core/Log.h"
#include "engine/scene/Node.h"
#include "ui/ControlFactoryManager.h"
#include "ui/ControlLayoutAuxiliary.h"
#include "ui/ControlPropertyManager.h"
#include "ui/StyleManager.h"

namespace kiln::layouttool {
namespace {

// The numbers are the GUI type ids that the property manager uses as keys. A type without an
// entry, such as 13, gives an empty set name and not an error.
std::string setNameOf(int type) {
  static const std::map<int, const char*> names = {
      {1, "ControlPropertySet"},     {2, "SpritePropertySet"},        {3, "LabelTTFPropertySet"},
      {4, "Scale9SpritePropertySet"}, {5, "ButtonPropertySet"},        {6, "CheckButtonPropertySet"},
      {7, "RadioButtonPropertySet"}, {8, "RadioButtonExPropertySet"}, {9, "EditboxPropertySet"},
      {10, "SwitchPropertySet"},     {11, "SliderPropertySet"},       {12, "ScrollViewPropertySet"},
      {15, "RichLabelPropertySet"},  {16, "NodePropertySet"}};
  auto it = names.find(type);
  return it == names.end() ? "" : it->second;
}

std::string escapeXml(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Same first-character rules as loading; reports instead of building.
void walk(rapidxml::xml_node<char>* element, int parentType, int depth, std::set<std::string>& names,
          const std::string& label, std::string& report) {
  // The value can be used as a C string because rapidxml, with flags 0, terminates names and
  // values in place inside the parsed buffer.
  auto attr = [](rapidxml::xml_node<char>* e, const char* n) -> std::string {
    rapidxml::xml_attribute<char>* a = e->first_attribute(n);
    return a ? a->value() : "";
  };
  auto line = [&](const std::string& text) { report += label + ": " + text + "\n"; };
  ControlFactoryManager* factories = ControlFactoryManager::shareControlFactoryMgr();
  ControlPropertyManager* props = ControlPropertyManager::sharePropManger();
  for (rapidxml::xml_node<char>* c = element->first_node(); c; c = c->next_sibling()) {
    // Text between tags arrives as data nodes, which have no meaning here and are passed over
    // without a report line.
    if (c->type() != rapidxml::node_element) continue;
    const std::string elementName(c->name(), c->name_size());
    const char kind = elementName.empty() ? '\0' : elementName[0];
    if (kind == 'W') {
      const std::string name = attr(c, "Name"), type = attr(c, "Type");
      // One set serves the whole document, so a name clashes even with a control in another
      // branch. The continue leaves out the subtree too, so nothing inside a skipped control is
      // reported separately.
      if (names.count(name)) {
        line("skipped control '" + name + "' and its contents: the name is already used");
        continue;
      }
      // Type 0 means "no such type" here, which is why the same value can stand for "outside any
      // control" in parentType.
      const int t = factories->getTypeByName(type.c_str());
      if (!t || !factories->getFactory(t)) {
        line("skipped control '" + name + "' and its contents: no control type '" + type + "'");
        continue;
      }
      // The walk starts at depth 0, so the deepest control accepted is at kMaxDepth - 1. This also
      // bounds the recursion below.
      if (depth >= ControlLayoutAuxiliary::kMaxDepth) {
        line("skipped control '" + name + "' and its contents: nested deeper than 256");
        continue;
      }
      // The name is taken only after the checks above have passed. If a control "a" of an unknown
      // type is skipped, a later valid control "a" is still accepted.
      names.insert(name);
      // The control is reported but still walked, since it is made and its own properties and
      // styles are judged by its own type t, not by the parent's.
      if (parentType == 13) line("control '" + name + "' is made but not attached: its parent takes no children");
      walk(c, t, depth + 1, names, label, report);
    } else if (kind == 'P') {
      const std::string name = attr(c, "Name");
      if (!parentType) {
        line("ignored property '" + name + "': outside any control");
        continue;
      }
      // A type without a property set is treated like one that lacks this property, so its
      // properties are all reported as ignored.
      PropertySet* set = props->getPropertySet(parentType);
      if (!set || !set->isPropertyPresent(name.c_str()))
        line("ignored property '" + name + "': type " + factories->getNameByType(parentType) + " has no such property");
    } else if (kind == 'S') {
      const std::string name = attr(c, "Name");
      // The tests run from the broadest reason to the narrowest, and the first that holds gives
      // the line. The style is looked up last, and one that exists but belongs to another control
      // type counts as not applying.
      if (!parentType) line("ignored style '" + name + "': outside any control");
      else if (!StyleManager::getInstance()->HasStyleByType(parentType))
        line("ignored style '" + name + "': no styles for type " + factories->getNameByType(parentType));
      else if (const StyleInfo* info = StyleManager::getInstance()->getStyleInfo(name.c_str());
               !info || info->guiType != parentType)
        line("style '" + name + "' does not apply: no style of that name for type " +
             factories->getNameByType(parentType));
    } else {
      line("ignored element <" + elementName + "> and its contents");
    }
  }
}

// Parses a copy because rapidxml writes into the text it parses. The nodes point into buffer, so
// the caller must keep buffer unchanged and alive for as long as it uses doc; callers declare it
// before doc so that it is destroyed after it.
bool parseCopy(const std::string& text, std::vector<char>& buffer, rapidxml::xml_document<char>& doc,
               std::string& error) {
  // Skips a UTF-8 byte order mark. Text shorter than three bytes simply compares unequal.
  size_t skip = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  buffer.assign(text.begin() + static_cast<long>(skip), text.end());
  // rapidxml takes no length and stops at the terminating zero.
  buffer.push_back('\0');
  try {
    doc.parse<0>(buffer.data());
  } catch (const rapidxml::parse_error& e) {
    error = e.what();
    return false;
  }
  // Empty text parses without an exception, so a missing root has to be tested here; callers use
  // first_node() without checking it. With flags 0 the XML declaration and comments produce no
  // nodes, so the first node is the root element.
  if (!doc.first_node()) {
    error = "no root element";
    return false;
  }
  return true;
}

}  // namespace

std::string props(int type) {
  ControlPropertyManager* mgr = ControlPropertyManager::sharePropManger();
  std::string out;
  for (int t : mgr->getTypes()) {
    if (type && t != type) continue;
    PropertySet* set = mgr->getPropertySet(t);
    // Names are copied into strings and sorted, so the output does not depend on the order in
    // which the set keeps its properties.
    std::vector<std::string> names;
    for (const auto& n : set->getPropertyNameArray()) names.emplace_back(n.c_str());
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
      Property* p = set->getPropertyByName(n.c_str());
      std::string options;
      for (const std::string& o : p->getOptionSelect()) options += (options.empty() ? "" : ",") + o;
      out += std::to_string(t) + "\t" + setNameOf(t) + "\t" + n + "\t" + p->getDefault() + "\t" +
             (p->isWriteXml() ? "saved" : "-") + "\t" + std::to_string(p->getShowType()) + "\t" +
             std::to_string(p->getClassType()) + "\t" + options + "\t" + p->getHelp() + "\n";
    }
  }
  return out;
}

// Lines are appended to report, and true means only that the text parsed: a document with skipped
// parts still returns true. The root element's own name is not examined; the walk begins with its
// children, at type 0 for "no control yet".
bool check(const std::string& label, const std::string& text, std::string& report) {
  std::vector<char> buffer;
  rapidxml::xml_document<char> doc;
  std::string error;
  if (!parseCopy(text, buffer, doc, error)) {
    report += label + ": does not parse: " + error + "\n";
    return false;
  }
  std::set<std::string> names;
  walk(doc.first_node(), 0, 0, names, label, report);
  return true;
}

// Text that does not parse counts as a layout, so the command line passes it on to check, which
// then reports the parse error.
bool isStyleDocument(const std::string& text) {
  std::vector<char> buffer;
  rapidxml::xml_document<char> doc;
  std::string error;
  if (!parseCopy(text, buffer, doc, error)) return false;
  // Looks only at direct children of the root. A style reference in a layout carries its name in
  // "Name", so it does not match these two attributes.
  for (rapidxml::xml_node<char>* c = doc.first_node()->first_node("Style", 5); c; c = c->next_sibling("Style", 5))
    if (c->first_attribute("CtrlName") || c->first_attribute("StyleName")) return true;
  return false;
}

bool checkStyles(const std::string& label, const std::string& text, std::map<std::string, std::string>& defined,
                 std::string& report) {
  std::vector<char> buffer;
  rapidxml::xml_document<char> doc;
  std::string error;
  if (!parseCopy(text, buffer, doc, error)) {
    report += label + ": does not parse: " + error + "\n";
    return false;
  }
  auto attr = [](rapidxml::xml_node<char>* e, const char* n) -> std::string {
    rapidxml::xml_attribute<char>* a = e->first_attribute(n);
    return a ? a->value() : "";
  };
  auto line = [&](const std::string& t) { report += label + ": " + t + "\n"; };
  ControlFactoryManager* factories = ControlFactoryManager::shareControlFactoryMgr();
  for (rapidxml::xml_node<char>* c = doc.first_node()->first_node("Style", 5); c; c = c->next_sibling("Style", 5)) {
    const std::string name = attr(c, "StyleName"), ctrl = attr(c, "CtrlName");
    // The first definition of a name wins, across files as well as within one, whatever control
    // type either is for.
    if (auto it = defined.find(name); it != defined.end()) {
      line("ignored style '" + name + "': already defined in " + it->second);
      continue;
    }
    // Recorded before the control type is checked, so a style that never applies still claims its
    // name and a later one of that name is reported as ignored.
    defined.emplace(name, label);
    const int type = factories->getTypeByName(ctrl.c_str());
    PropertySet* set = type ? ControlPropertyManager::sharePropManger()->getPropertySet(type) : nullptr;
    if (!set) {
      line("style '" + name + "' never applies: no control type '" + ctrl + "'");
      continue;
    }
    for (rapidxml::xml_node<char>* p = c->first_node("Property", 8); p; p = p->next_sibling("Property", 8)) {
      const std::string property = attr(p, "Name");
      if (!set->isPropertyPresent(property.c_str()))
        line("ignored property '" + property + "' of style '" + name + "': type " + ctrl + " has no such property");
    }
  }
  // Loads the original text, not buffer, which parsing has altered. This happens even if lines
  // were reported above, and it is what lets walk find these styles afterwards.
  StyleManager::getInstance()->loadStyleByData(text.data(), text.size(), label.c_str());
  return true;
}

// Appends to out, so the caller passes an empty string. The controls are read through layout,
// which is therefore released only after the last of them has been written.
bool save(const std::string& text, std::string& out) {
  auto* layout = new ControlLayoutAuxiliary;
  const bool ok = layout->createLayoutAuxiliaryByData(text.data(), text.size());
  if (!ok) {
    layout->release();
    return false;
  }
  // Reverse of the layout's name table. Besides giving names, it tells controls that came from the
  // document from nodes that a control made for itself.
  std::map<const Node*, std::string> nameOf;
  for (const auto& [name, node] : layout->getControls()) nameOf[node] = name;
  ControlFactoryManager* factories = ControlFactoryManager::shareControlFactoryMgr();
  ControlPropertyManager* props = ControlPropertyManager::sharePropManger();
  // A std::function, because the lambda calls itself through children.
  std::function<void(Node*, int)> write = [&](Node* node, int depth) {
    const std::string indent(static_cast<size_t>(depth) * 2, ' ');
    out += indent + "<Window Type=\"" + escapeXml(factories->getDocumentNameByType(node->getGUIType())) +
           "\" Name=\"" + escapeXml(nameOf[node]) + "\">\n";
    // A type without a property set is still written, with its type, name and children.
    if (PropertySet* set = props->getPropertySet(node->getGUIType())) {
      std::vector<std::string> names;
      for (const auto& n : set->getPropertyNameArray()) names.emplace_back(n.c_str());
      std::sort(names.begin(), names.end());
      for (const std::string& n : names) {
        if (!set->isPropertyWriteXml(n.c_str()) || set->isPropertyDefault(node, n.c_str())) continue;
        out += indent + "  <Property Name=\"" + escapeXml(n) + "\" Value=\"" +
               escapeXml(set->getProperty(node, n.c_str())) + "\"/>\n";
      }
    }
    // Looks through unrecorded nodes without adding a level. If control A holds an internal part
    // that holds control B, B is written directly inside A at depth + 1.
    std::function<void(Node*)> children = [&](Node* parent) {
      for (Node* child : parent->getChildren()) {
        if (nameOf.count(child)) write(child, depth + 1);
        else children(child);  // a control's own parts (titles, cells) may hold document controls
      }
    };
    children(node);
    out += indent + "</Window>\n";
  };
  out += "<Layout>\n";
  std::set<const Node*> written;
  // Every top-level control (a recorded control without a recorded ancestor), in name order.
  std::map<std::string, Node*> tops;
  for (const auto& [name, node] : layout->getControls()) {
    bool hasRecordedAncestor = false;
    // Climbs past unrecorded parents, matching what children does: B inside an internal part of A
    // is found to belong to A and is not written a second time at the top.
    for (Node* p = node->getParent(); p && !hasRecordedAncestor; p = p->getParent()) hasRecordedAncestor = nameOf.count(p);
    if (!hasRecordedAncestor && node->getGUIType() != 13) tops[name] = node;
  }
  Node* root = layout->getRootCtrl();
  for (const auto& [name, node] : tops)
    if (node != root) write(node, 1);
  if (root) write(root, 1);  // last, so it is the root again when loaded
  out += "</Layout>\n";
  layout->release();
  return true;
}

}  // namespace kiln::layouttool
