/*
 * Registers the nine-slice rows after the node rows, each a getter and setter pair working on a
 * Scale9SpriteUI.
 */
#include "ui/Scale9SpritePropertySet.h"

#include "ui/Scale9SpriteUI.h"
#include "ui/UIColor.h"

namespace kiln {

void Scale9SpritePropertySet::Init() {
  NodePropertySet::Init();
  addRect<Scale9SpriteUI>("CapInsets", "{{0, 0},{0, 0}}", true, [](Scale9SpriteUI& s) { return s.getCapInsets(); },
                          [](Scale9SpriteUI& s, const Rect& r) { s.setCapInsets(r); });
  // Uses add directly because addFlag would set kShowFlag; this row shows as text but still parses
  // as a flag.
  add<Scale9SpriteUI>(
      "OpacityModifyRGB", "false", true, Property::kShowText,
      [](Scale9SpriteUI& s) { return ui::formatFlag(s.isOpacityModifyRGB()); },
      [](Scale9SpriteUI& s, const char* t) { s.setOpacityModifyRGB(ui::parseFlag(t)); });
  // Keeps the low eight bits and does not clamp: 256 becomes 0 and -1 becomes 255.
  addInt<Scale9SpriteUI>("Opacity", "255", true, [](Scale9SpriteUI& s) { return static_cast<int>(s.getOpacity()); },
                         [](Scale9SpriteUI& s, int v) { s.setOpacity(static_cast<uint8_t>(v & 0xFF)); });
  // The false selects three channels, so alpha reads as FF and white matches the default text.
  addColor<Scale9SpriteUI>("Color", "FFFFFFFF", true, false, [](Scale9SpriteUI& s) { return ui::toARGB(s.getColor()); },
                           [](Scale9SpriteUI& s, uint32_t c) { s.setColor(ui::toColor3B(c)); });
  addImage<Scale9SpriteUI>(
      "Image", "", true,
      [](Scale9SpriteUI& s, std::string& file, std::string& image) {
        file = s.getFileName();
        image = s.getImageName();
        // Succeeds even without a picture: an empty file joins to "", which equals the default.
        return true;
      },
      [](Scale9SpriteUI& s, const std::string& file, const std::string& image) { s.setResCsprite(file, image); });
}

}  // namespace kiln
