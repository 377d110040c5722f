#pragma once
// UI singleton: the style manager. Styles are not loaded yet, so no GUI
// type has one. The application releases it at shutdown.
#include "engine/core/Singleton.h"

namespace kiln {

class Node;

class StyleManager : public Singleton<StyleManager> {
 public:
  StyleManager() : Singleton("StyleManager") {}
  // Whether at least one style exists for controls of GUI type `type`.
  bool HasStyleByType(int type) const {
    (void)type;
    return false;
  }
  // Sets the properties of style `name` for GUI type `type` on `node`;
  // false when there is no such style (always, until styles are loaded).
  bool applyStyle(Node* node, const char* name, int type) {
    (void)node, (void)name, (void)type;
    return false;
  }
};

}  // namespace kiln
