#pragma once
// ControlFactoryManager: GUI type -> factory (owned) and document type name
// -> GUI type (exact, case-sensitive). Both maps are loaded on first use.
// A type whose control is not built yet has neither entry, so documents
// naming it skip that control with the usual log line.
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/Singleton.h"
#include "ui/UIBaseFactory.h"

namespace kiln {

class ControlFactoryManager : public Singleton<ControlFactoryManager> {
 public:
  ControlFactoryManager();
  static ControlFactoryManager* shareControlFactoryMgr() { return getInstance(); }

  UIBaseFactory* getFactory(int type) const;
  // 0 for a name not in the map.
  int getTypeByName(const char* name) const;
  // The factory name, "" for a type without one.
  std::string getNameByType(int type) const;
  // Takes ownership; ignored (and deleted) when the type already has one.
  void AddTypeFactory(int type, UIBaseFactory* factory);
  void RemoveFactory(int type);
  std::vector<int> getRegisterTypeArray() const;
  // The document type name of a GUI type, "" when documents cannot name it.
  std::string getDocumentNameByType(int type) const;

 private:
  std::map<int, std::unique_ptr<UIBaseFactory>> factories_;
  std::unordered_map<std::string, int> types_;
};

}  // namespace kiln
