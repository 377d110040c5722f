/*
 * Keeps the lists of radio buttons by group id and makes selection exclusive among siblings.
 * Buttons call it from their constructors, destructors, setGroupID and setSelected. It calls back
 * through resetRadioButton, which may run scripts that change the lists during a walk, so list
 * changes raise generation_ and deselectOthers compares it.
 */
#include "ui/ControlRadioButtonManager.h"

#include <algorithm>
#include <set>

#include "engine/ui/Control.h"

namespace kiln {

void ControlRadioButtonManager::registerButton(ControlRadioProtocal* button) {
  if (!button) return;
  ++generation_;
  groups_[button->getGroupID()].push_back(button);
}

void ControlRadioButtonManager::moveButton(ControlRadioProtocal* button, int oldId, int newId) {
  ++generation_;
  auto it = groups_.find(oldId);
  if (it != groups_.end()) {
    auto& list = it->second;
    auto pos = std::find(list.begin(), list.end(), button);
    if (pos != list.end()) list.erase(pos);
    // An emptied list is dropped at once, since validate reports empty groups. The insert below
    // then creates the new group's list if needed.
    if (list.empty()) groups_.erase(it);
  }
  groups_[newId].push_back(button);
}

void ControlRadioButtonManager::removeButton(ControlRadioProtocal* button) {
  ++generation_;
  auto it = groups_.find(button->getGroupID());
  if (it == groups_.end()) return;
  auto& list = it->second;
  auto pos = std::find(list.begin(), list.end(), button);
  if (pos != list.end()) list.erase(pos);
  if (list.empty()) groups_.erase(it);
}

void ControlRadioButtonManager::deselectOthers(ControlRadioProtocal* button) {
  auto it = groups_.find(button->getGroupID());
  if (it == groups_.end()) return;
  Node* parent = button->radioControl()->getParent();
  if (!parent) return;
  const int id = button->getGroupID();
  // After a reset the copy may hold pointers to destroyed buttons, so a member is looked up by
  // address in the current list before it is dereferenced. With A, B and C listed and C selected,
  // resetting A may destroy B: generation_ differs, B is not found and is skipped.
  const std::vector<ControlRadioProtocal*> members = it->second;
  const uint64_t generation = generation_;
  for (ControlRadioProtocal* other : members) {
    if (other == button) continue;
    // A reset may have destroyed or moved buttons: once the lists changed,
    // only those still listed count.
    if (generation_ != generation) {
      const auto* now = group(id);
      if (!now || std::find(now->begin(), now->end(), other) == now->end()) continue;
    }
    Control* c = other->radioControl();
    if (c->getParent() == parent && c->isSelected()) other->resetRadioButton();
  }
}

const std::vector<ControlRadioProtocal*>* ControlRadioButtonManager::group(int id) const {
  auto it = groups_.find(id);
  return it == groups_.end() ? nullptr : &it->second;
}

std::string ControlRadioButtonManager::validate() const {
  // One set spans all groups, so a button listed under two ids is caught too.
  std::set<const ControlRadioProtocal*> seen;
  for (const auto& [id, list] : groups_) {
    if (list.empty()) return "empty list for group " + std::to_string(id);
    for (const ControlRadioProtocal* b : list) {
      if (!seen.insert(b).second) return "button listed twice (group " + std::to_string(id) + ")";
      if (b->getGroupID() != id)
        return "button of group " + std::to_string(b->getGroupID()) + " listed under " + std::to_string(id);
    }
  }
  return "";
}

}  // namespace kiln
