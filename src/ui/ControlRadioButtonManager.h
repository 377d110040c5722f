#pragma once
// Radio groups: group id -> the radio buttons of that group in registration
// order (not retained; a button leaves its list when destroyed). The
// application releases the manager at shutdown; buttons destroyed later
// reach it only through hasInstance(), so they never re-create it.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/core/Singleton.h"
#include "ui/ControlRadioProtocal.h"

namespace kiln {

class ControlRadioButtonManager : public Singleton<ControlRadioButtonManager> {
 public:
  ControlRadioButtonManager() : Singleton("ControlRadioButtonManager") {}
  static ControlRadioButtonManager* sharedRadioManager() { return getInstance(); }

  void registerButton(ControlRadioProtocal* button);
  // Out of `oldId`'s list (first occurrence), appended to `newId`'s.
  void moveButton(ControlRadioProtocal* button, int oldId, int newId);
  void removeButton(ControlRadioProtocal* button);
  // Deselects every other selected button of `button`'s group with the same
  // non-null parent. Walks a copy: a reset may run script code.
  void deselectOthers(ControlRadioProtocal* button);

  const std::vector<ControlRadioProtocal*>* group(int id) const;
  size_t groupCount() const { return groups_.size(); }
  // Every button listed once, under its own group id, no empty lists.
  // Returns "" when sound, else what is wrong.
  std::string validate() const;

 private:
  std::map<int, std::vector<ControlRadioProtocal*>> groups_;
  uint64_t generation_ = 0;  // counts list changes (a walk re-checks members after one)
};

}  // namespace kiln
