/*
 * Detaches a control from its parent; a null node is ignored.
 */
#include "ui/UIBaseFactory.h"

#include "engine/scene/Node.h"

namespace kiln {

void UIBaseFactory::DestroyControl(Node* node) {
  if (node) node->removeFromParent();
}

}  // namespace kiln
