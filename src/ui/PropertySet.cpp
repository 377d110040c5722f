/*
 * Finds properties by name and passes reads, writes and queries on to them. These go through
 * getPropertyByName, so a null or absent name ends as "", false or no action.
 */
#include "ui/PropertySet.h"

#include "engine/core/Log.h"

namespace kiln {

std::string PropertySet::getProperty(Node* node, const char* name) {
  Property* p = getPropertyByName(name);
  return p ? p->get(node) : std::string();
}

void PropertySet::setProperty(Node* node, const char* name, const char* text) {
  if (Property* p = getPropertyByName(name)) p->set(node, text);
}

bool PropertySet::isPropertyDefault(Node* node, const char* name) {
  Property* p = getPropertyByName(name);
  return p && p->isDefault(node);
}

bool PropertySet::addProperty(Property* property) {
  if (!property) {
    log("The given Property object pointer is invalid.");
    return false;
  }
  // Owned from here on, so the early return for a duplicate deletes the refused property.
  std::unique_ptr<Property> owned(property);
  Name name(property->getName());
  // The first registration wins. A derived Init that wants its own version of a base row has to
  // call removeProperty before adding it.
  if (properties_.count(name)) {
    log("%s already exists in the PropertySet.", name.c_str());
    return false;
  }
  properties_.emplace(std::move(name), std::move(owned));
  return true;
}

// Erasing destroys the property, so pointers got earlier from getPropertyByName or the add helpers
// dangle afterwards.
void PropertySet::removeProperty(const char* name) { properties_.erase(Name(name)); }

Property* PropertySet::getPropertyByName(const char* name) const {
  if (!name) return nullptr;
  auto it = properties_.find(Name(name));
  return it == properties_.end() ? nullptr : it->second.get();
}

std::string PropertySet::getPropertyHelp(const char* name) const {
  Property* p = getPropertyByName(name);
  return p ? p->getHelp() : "";
}

bool PropertySet::isPropertyWriteXml(const char* name) const {
  Property* p = getPropertyByName(name);
  return p && p->isWriteXml();
}

std::string PropertySet::getPropertyDefault(const char* name) const {
  Property* p = getPropertyByName(name);
  return p ? p->getDefault() : "";
}

std::vector<PropertySet::Name> PropertySet::getPropertyNameArray() const {
  std::vector<Name> names;
  names.reserve(properties_.size());
  for (const auto& [name, p] : properties_) names.push_back(name);
  return names;
}

}  // namespace kiln
