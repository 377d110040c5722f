/*
 * Builds one property set per GUI type and hands them out by type number. Init creates the sets,
 * lets each register its properties and then changes one default. A caller with a node passes its
 * GUI type to getPropertySet and works through the set it gets.
 */
#include "ui/ControlPropertyManager.h"

#include "ui/ButtonPropertySet.h"
#include "ui/CheckButtonPropertySet.h"
#include "ui/ControlPropertySet.h"
#include "ui/OtherPropertySets.h"
#include "ui/Scale9SpritePropertySet.h"
#include "ui/ScrollViewPropertySet.h"
#include "ui/LabelTTFPropertySet.h"
#include "ui/NodePropertySet.h"
#include "ui/SpritePropertySet.h"

namespace kiln {

void ControlPropertyManager::Init() {
  // Running Init again replaces the sets, so pointers from earlier getPropertySet calls stop being
  // valid.
  sets_.clear();
  sets_.emplace(1, std::make_unique<ControlPropertySet>());
  sets_.emplace(2, std::make_unique<SpritePropertySet>());
  sets_.emplace(3, std::make_unique<LabelTTFPropertySet>());
  sets_.emplace(4, std::make_unique<Scale9SpritePropertySet>());
  sets_.emplace(5, std::make_unique<ButtonPropertySet>());
  sets_.emplace(6, std::make_unique<CheckButtonPropertySet>());
  sets_.emplace(7, std::make_unique<RadioButtonPropertySet>());
  sets_.emplace(8, std::make_unique<RadioButtonExPropertySet>());
  sets_.emplace(9, std::make_unique<EditboxPropertySet>());
  sets_.emplace(10, std::make_unique<SwitchPropertySet>());
  sets_.emplace(11, std::make_unique<SliderPropertySet>());
  sets_.emplace(12, std::make_unique<ScrollViewPropertySet>());
  sets_.emplace(15, std::make_unique<RichLabelPropertySet>());
  sets_.emplace(16, std::make_unique<NodePropertySet>());
  for (auto& [type, set] : sets_) set->Init();
  // This must follow the loop, since the property exists only once the set's Init has run. Each
  // set holds its own properties, so the change touches type 1 alone; check buttons, for example,
  // keep the "true" from ControlPropertySet.
  if (PropertySet* control = getPropertySet(1)) {
    if (Property* touch = control->getPropertyByName("TouchEnabled")) touch->setDefault("false");
  }
}

PropertySet* ControlPropertyManager::getPropertySet(int type) const {
  auto it = sets_.find(type);
  return it == sets_.end() ? nullptr : it->second.get();
}

std::vector<int> ControlPropertyManager::getTypes() const {
  std::vector<int> types;
  // Ascending order, as the map is sorted by type.
  for (const auto& [type, set] : sets_) types.push_back(type);
  return types;
}

}  // namespace kiln
