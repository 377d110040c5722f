/*
 * Fills the property set of sprite views with named entries, each pairing a getter and a setter on
 * SpriteUI with default text. Init must run before the set is used, and the inherited node entries
 * go in first.
 */
#include "ui/SpritePropertySet.h"

#include "csprite/SpriteUI.h"
#include "ui/UIColor.h"

namespace kiln {

void SpritePropertySet::Init() {
  NodePropertySet::Init();
  addFlag<SpriteUI>("FlipX", "false", true, [](SpriteUI& s) { return s.isFlippedX(); },
                    [](SpriteUI& s, bool v) { s.setFlippedX(v); });
  addFlag<SpriteUI>("FlipY", "false", true, [](SpriteUI& s) { return s.isFlippedY(); },
                    [](SpriteUI& s, bool v) { s.setFlippedY(v); });
  addFlag<SpriteUI>("OpacityModifyRGB", "false", true, [](SpriteUI& s) { return s.isOpacityModifyRGB(); },
                    [](SpriteUI& s, bool v) { s.setOpacityModifyRGB(v); });
  addColor<SpriteUI>("Color", "FFFFFFFF", true, false, [](SpriteUI& s) { return ui::toARGB(s.getColor()); },
                     [](SpriteUI& s, uint32_t c) { s.setColor(ui::toColor3B(c)); });
  // Only the low eight bits are stored, so 300 becomes 44 and -1 becomes 255.
  addInt<SpriteUI>("Opacity", "255", true, [](SpriteUI& s) { return static_cast<int>(s.getOpacity()); },
                   [](SpriteUI& s, int v) { s.setOpacity(static_cast<uint8_t>(v & 0xFF)); });
  addImage<SpriteUI>(
      "Image", "", true,
      [](SpriteUI& s, std::string& file, std::string& image) {
        file = s.getResName();
        image = s.getImageName();
        return true;
      },
      [](SpriteUI& s, const std::string& file, const std::string& image) {
        // An empty file name takes the picture away without starting a load, and the image name is
        // then ignored.
        if (file.empty()) {
          s.clear();
          s.clearSpriteFrame();
          return;
        }
        s.setResCsprite(file.c_str(), image.c_str());
      });
}

}  // namespace kiln
