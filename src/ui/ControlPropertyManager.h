#pragma once
// ControlPropertyManager: GUI type -> property set (owned), built on first use.
#include <map>
#include <memory>
#include <vector>

#include "engine/core/Singleton.h"
#include "ui/PropertySet.h"

namespace kiln {

class ControlPropertyManager : public Singleton<ControlPropertyManager> {
 public:
  ControlPropertyManager() : Singleton("ControlPropertyManager") { Init(); }
  static ControlPropertyManager* sharePropManger() { return getInstance(); }

  // One set per GUI type with a control; each runs its own Init. Then the
  // plain control's "TouchEnabled" defaults to "false".
  void Init();
  // Null for a type without a set.
  PropertySet* getPropertySet(int type) const;
  std::vector<int> getTypes() const;

 private:
  std::map<int, std::unique_ptr<PropertySet>> sets_;
};

}  // namespace kiln
