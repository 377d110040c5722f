/*
 * Registers the properties that controls share, each as a name, a default text and lambdas that
 * read and write the control. The member classType_ is set ahead of each group to mark the class
 * its entries belong to, so moving a registration across one of those assignments changes its
 * group. Sets for particular controls run this Init first and then add their own entries.
 */
#include "ui/ControlPropertySet.h"

#include "engine/ui/Control.h"
#include "ui/UIColor.h"

namespace kiln {

void ControlPropertySet::Init() {
  // Style is registered ahead of the inherited node properties but under the node class.
  classType_ = Property::kClassNode;
  add<Control>("Style", "true", false, Property::kShowStyle, [](Control& c) { return std::string(c.getStyle()); },
               [](Control& c, const char* t) { c.setStyle(t); });
  NodePropertySet::Init();
  classType_ = Property::kClassControl;
  addFlag<Control>("TouchEnabled", "true", true, [](Control& c) { return c.isTouchEnabled(); },
                   [](Control& c, bool v) { c.setTouchEnabled(v); });
  // The order of the names has to match the numbers of the Control constants, because the getter
  // returns the touch mode as the list index and the setter compares that index with a constant.
  // Any other index selects one-by-one touches.
  addOption<Control>("TouchMode", "kTouchesOneByOne", true, {"kTouchesAllAtOnce", "kTouchesOneByOne"},
                     [](Control& c) { return c.getTouchMode(); },
                     [](Control& c, int i, const char*) {
                       c.setTouchMode(i == Control::kTouchesAllAtOnce ? Control::kTouchesAllAtOnce
                                                                      : Control::kTouchesOneByOne);
                     });
  addFlag<Control>("TouchSwallow", "true", true, [](Control& c) { return c.isSwallowsTouches(); },
                   [](Control& c, bool v) { c.setSwallowsTouches(v); });
  addInt<Control>("TouchPriority", "0", false, [](Control&) { return 0; }, [](Control&, int) {});
  addFlag<Control>("AccelerometerEnabled", "false", true, [](Control& c) { return c.isAccelerometerEnabled(); },
                   [](Control& c, bool v) { c.setAccelerometerEnabled(v); });
  addFlag<Control>("KeypadEnabled", "false", true, [](Control& c) { return c.isKeypadEnabled(); },
                   [](Control& c, bool v) { c.setKeypadEnabled(v); });
  addFlag<Control>("Highlighted", "false", true, [](Control& c) { return c.isHighlighted(); },
                   [](Control& c, bool v) { c.setHighlighted(v); });
  addFlag<Control>("Selected", "false", true, [](Control& c) { return c.isSelected(); },
                   [](Control& c, bool v) { c.setSelected(v); });
  addFlag<Control>("Enabled", "true", true, [](Control& c) { return c.isEnabled(); },
                   [](Control& c, bool v) { c.setEnabled(v); });
  addFlag<Control>("OpacityModifyRGB", "true", true, [](Control& c) { return c.isOpacityModifyRGB(); },
                   [](Control& c, bool v) { c.setOpacityModifyRGB(v); });
  // The setter goes through a three-channel color, so the alpha byte of the text is not kept;
  // transparency is set through Opacity.
  addColor<Control>("Color", "FFFFFFFF", true, false, [](Control& c) { return ui::toARGB(c.getColor()); },
                    [](Control& c, uint32_t v) { c.setColor(ui::toColor3B(v)); });
  // Values outside 0 to 255 wrap and are not clamped: 256 gives 0, 300 gives 44 and -1 gives 255.
  addInt<Control>("Opacity", "255", true, [](Control& c) { return static_cast<int>(c.getOpacity()); },
                  [](Control& c, int v) { c.setOpacity(static_cast<uint8_t>(v & 0xFF)); });
  // Left at this value so that what a derived set adds after this call counts as its own.
  classType_ = Property::kClassOwn;
}

}  // namespace kiln
