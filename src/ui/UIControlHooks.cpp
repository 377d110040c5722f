/*
 * Gets a node's fixed table cell through a runtime type check.
 */
#include "ui/UIControlHooks.h"

#include "ui/TableViewFixData.h"

namespace kiln::ui {

Node* tableCellZero(Node* node) {
  // A null node casts to null too.
  auto* table = dynamic_cast<TableViewFixData*>(node);
  return table ? table->getFixedCell() : nullptr;
}

}  // namespace kiln::ui
