#include "ui/UIControlHooks.h"

namespace kiln::ui {

Node* tableCellZero(Node* node) {
  (void)node;  // no table view yet
  return nullptr;
}

}  // namespace kiln::ui
