/*
 * Registers the properties common to all nodes, such as order, scale, position, size and rotation,
 * as named entries with a default text, a getter and a setter. The lambdas take the node as an
 * argument and hold nothing themselves, so values are read live. Derived sets run this Init before
 * adding their own entries.
 */
#include "ui/NodePropertySet.h"

#include "engine/scene/Node.h"
#include "ui/ControlFactoryManager.h"

namespace kiln {

void NodePropertySet::Init() {
  // The class type is switched to the node's while these entries are added and put back at the
  // end. Without the restore, entries a derived set adds afterwards would be added under the node
  // class.
  const int32_t saved = classType_;
  classType_ = Property::kClassNode;
  // Read only: the text is looked up from the node's GUI type, and the setter ignores what it is
  // given.
  addText<Node>(
      "Type", "0", false,
      [](Node& n) { return ControlFactoryManager::shareControlFactoryMgr()->getNameByType(n.getGUIType()); },
      [](Node&, const char*) {});
  addInt<Node>("Zorder", "0", true, [](Node& n) { return n.getLocalZOrder(); },
               [](Node& n, int v) { n.setLocalZOrder(v); });
  addReal<Node>("ScaleX", "1.0", true, [](Node& n) { return n.getScaleX(); },
                [](Node& n, float v) { n.setScaleX(v); });
  addReal<Node>("ScaleY", "1.0", true, [](Node& n) { return n.getScaleY(); },
                [](Node& n, float v) { n.setScaleY(v); });
  addPoint<Node>("Position", "{0.0, 0.0}", true, [](Node& n) { return n.getPosition(); },
                 [](Node& n, const Vec2& v) { n.setPosition(v); });
  addReal<Node>("SkewX", "0.0", true, [](Node& n) { return n.getSkewX(); }, [](Node& n, float v) { n.setSkewX(v); });
  addReal<Node>("SkewY", "0.0", true, [](Node& n) { return n.getSkewY(); }, [](Node& n, float v) { n.setSkewY(v); });
  addFlag<Node>("IgnoreAnchorPoint", "false", true, [](Node& n) { return n.isIgnoreAnchorPointForPosition(); },
                [](Node& n, bool v) { n.setIgnoreAnchorPointForPosition(v); });
  addPoint<Node>("AnchorPoint", "{0.5, 0.5}", true, [](Node& n) { return n.getAnchorPoint(); },
                 [](Node& n, const Vec2& v) { n.setAnchorPoint(v); });
  addSize<Node>("ContentSize", "{0, 0}", true, [](Node& n) { return n.getContentSize(); },
                [](Node& n, const Size& v) {
                  n.setContentSize(v);
                  // A child tagged -3, if there is one, is kept at the same size as its parent.
                  if (Node* child = n.getChildByTag(-3)) child->setContentSize(v);
                });
  addFlag<Node>("Visible", "true", true, [](Node& n) { return n.isVisible(); },
                [](Node& n, bool v) { n.setVisible(v); });
  addReal<Node>("RotationX", "0.0", true, [](Node& n) { return n.getRotationX(); },
                [](Node& n, float v) { n.setRotationX(v); });
  addReal<Node>("RotationY", "0.0", true, [](Node& n) { return n.getRotationY(); },
                [](Node& n, float v) { n.setRotationY(v); });
  addFlag<Node>("newRenderGroup", "false", true, [](Node& n) { return n.isRenderGroup(); },
                [](Node& n, bool v) { n.setRenderGroup(v); });
  classType_ = saved;
}

}  // namespace kiln
