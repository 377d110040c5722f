/*
 * Holds the table that ties a GUI type number to the function making its control, and serves
 * lookups on it. The constructor turns each row into an owned factory and, where the row has a
 * document name, a name entry. A layout loader goes from the type name to the number, from there
 * to the factory, and from the factory to a new node.
 */
#include "ui/ControlFactoryManager.h"

#include "csprite/SpriteUI.h"
#include "engine/scene/Node.h"
#include "engine/text/Label.h"
#include "engine/ui/Control.h"
#include "engine/ui/ControlButton.h"
#include "engine/ui/ControlSlider.h"
#include "engine/ui/ControlSwitch.h"
#include "engine/ui/EditBox.h"
#include "ui/ControlCheckButton.h"
#include "ui/ControlRadioButton.h"
#include "ui/ControlRichLabel.h"
#include "ui/Scale9SpriteUI.h"
#include "ui/TableViewFixData.h"

namespace kiln {
namespace {

// The create field is a plain function pointer. A lambda converts to it only if it captures
// nothing and returns exactly Node*, which is why the rows cast their results.
struct Row {
  int type;
  const char* documentName;  // null: documents cannot name it
  const char* factoryName;
  Node* (*create)();
};

// The types whose controls exist; documents naming any other type skip it.
const Row kRows[] = {
    {1, "Control", "Control", [] { return static_cast<Node*>(Control::create()); }},
    {2, "SpriteUI", "SpriteUI", [] { return static_cast<Node*>(SpriteUI::create()); }},
    {3, "LabelTTF", "LabelTTF", [] { return static_cast<Node*>(Label::createWithSystemFont("", "", 24)); }},
    {4, "Scale9SpriteUI", "Scale9SpriteUI", [] { return static_cast<Node*>(Scale9SpriteUI::create()); }},
    {5, "ControlButton", "ControlButton", [] { return static_cast<Node*>(ControlButton::create()); }},
    {6, "ControlCheckButton", "ControlCheckButton", [] { return static_cast<Node*>(ControlCheckButton::create()); }},
    {7, "ControlRadioButton", "ControlRadioButton", [] { return static_cast<Node*>(ControlRadioButton::create()); }},
    {8, "ControlRadioButtonEx", "ControlRadioButtonEx",
     [] { return static_cast<Node*>(ControlRadioButtonEx::create()); }},
    {9, "EditBox", "EditBox",
     [] {
       EditBox* box = EditBox::create();
       // An empty nine-slice sprite gives the normal state a background node from the start,
       // before any picture has been chosen.
       box->setBackgroundSpriteForState(Scale9SpriteUI::create(), Control::kStateNormal);
       return static_cast<Node*>(box);
     }},
    {10, nullptr, "ControlSwitch",
     [] {
       // With no document name in this row, getTypeByName("ControlSwitch") gives 0, and the
       // control is reached by its number, 10.
       auto picture = [](const char* file) { return static_cast<Node*>(SpriteUI::createWithFile(file)); };
       return static_cast<Node*>(ControlSwitch::create(picture("extensions/switch-mask.png"),
                                                       picture("extensions/switch-on.png"),
                                                       picture("extensions/switch-off.png"),
                                                       picture("extensions/switch-thumb.png")));
     }},
    {11, "ControlSlider", "ControlSlider",
     [] {
       ControlSlider* slider = ControlSlider::create();
       // The three parts start as empty sprites, so the slider has a node for each before any
       // picture is set.
       slider->setBackgroundSprite(SpriteUI::create());
       slider->setProgressSprite(SpriteUI::create());
       slider->setThumbSprite(SpriteUI::create());
       return static_cast<Node*>(slider);
     }},
    {12, "ControlScrollView", "TableView", [] { return static_cast<Node*>(TableViewFixData::create()); }},
    {15, "ControlRichLabel", "ControlRichLabel", [] { return static_cast<Node*>(ControlRichLabel::create()); }},
    {16, "Node", "Node", [] { return Node::create(); }},
};

}  // namespace

ControlFactoryManager::ControlFactoryManager() : Singleton("ControlFactoryManager") {
  for (const Row& row : kRows) {
    // The two names of a row can differ: for type 12, getNameByType gives "TableView" while
    // documents write "ControlScrollView".
    AddTypeFactory(row.type, new FunctionFactory(row.factoryName, row.create));
    if (row.documentName) types_.emplace(row.documentName, row.type);
  }
}

// The manager keeps ownership, so the pointer is good only until RemoveFactory is called for that
// type.
UIBaseFactory* ControlFactoryManager::getFactory(int type) const {
  auto it = factories_.find(type);
  return it == factories_.end() ? nullptr : it->second.get();
}

int ControlFactoryManager::getTypeByName(const char* name) const {
  // No row uses type 0, so it can stand for "unknown": passing it on to getFactory finds nothing
  // in the built-in table, and callers can chain the two lookups without a check between them.
  if (!name) return 0;
  auto it = types_.find(name);
  return it == types_.end() ? 0 : it->second;
}

std::string ControlFactoryManager::getNameByType(int type) const {
  UIBaseFactory* f = getFactory(type);
  return f ? f->getName() : std::string();
}

std::string ControlFactoryManager::getDocumentNameByType(int type) const {
  // A search by value through an unordered map; its order does not matter because each type in the
  // table has at most one document name.
  for (const auto& [name, t] : types_)
    if (t == type) return name;
  return {};
}

void ControlFactoryManager::AddTypeFactory(int type, UIBaseFactory* factory) {
  // Ownership is taken before the checks, so a rejected factory is deleted on the early return. A
  // second factory for type 5 is dropped this way and the first one stays; replacing it takes
  // RemoveFactory first.
  std::unique_ptr<UIBaseFactory> owned(factory);
  if (!factory || factories_.count(type)) return;
  factories_.emplace(type, std::move(owned));
}

// The document name stays behind, so getTypeByName still gives the number while getFactory returns
// null for it.
void ControlFactoryManager::RemoveFactory(int type) { factories_.erase(type); }

std::vector<int> ControlFactoryManager::getRegisterTypeArray() const {
  std::vector<int> types;
  // The map is ordered, so the types come out in ascending order.
  for (const auto& [type, f] : factories_) types.push_back(type);
  return types;
}

}  // namespace kiln
