/*
 * Binds a check button's named properties to its getters and setters. The shared control
 * properties are registered first, then the check mark, the title and the per-state backgrounds,
 * each with one lambda that reads the live control and one that writes it. Pictures go through two
 * helpers, which turn a node into a file and image name and back into a new node.
 */
#include "ui/CheckButtonPropertySet.h"

#include "csprite/SpriteUI.h"
#include "ui/ControlCheckButton.h"

namespace kiln {
namespace {

using C = ControlCheckButton;

// Returns false for a null node as well as for one that is not a SpriteUI, since dynamic_cast
// gives null for both; file and image are then left as they were.
bool spritePicture(Node* node, std::string& file, std::string& image) {
  auto* view = dynamic_cast<SpriteUI*>(node);
  if (!view) return false;
  file = view->getResName();
  image = view->getImageName();
  return true;
}

Node* newSpriteView(const std::string& file, const std::string& image) {
  return SpriteUI::createWithResCSpriteLoader(file.c_str(), image.c_str(), 0);
}

}  // namespace

void CheckButtonPropertySet::Init() {
  ControlPropertySet::Init();
  addImage<C>(
      "SelectedSprite", "", true,
      [](C& c, std::string& file, std::string& image) { return spritePicture(c.getCheckMark(), file, image); },
      [](C& c, const std::string& file, const std::string& image) { c.setCheckMark(newSpriteView(file, image)); });
  addInt<C>("TextInterval", "2", true, [](C& c) { return c.getTextInterval(); },
            [](C& c, int v) { c.setTextInterval(v); });
  addText<C>("StateNormalTitle", "", true, [](C& c) { return c.getTitle(); },
             [](C& c, const char* t) { c.setTitle(t); });
  addText<C>("StateNormalTitleFont", "Helvetica", true, [](C& c) { return c.getTitleFont(); },
             [](C& c, const char* t) { c.setTitleFont(t); });
  addColor<C>(
      "StateNormalTitleColor", "FFFFFFFF", true, true,
      [](C& c) {
        // Packs the color as 0xAARRGGBB, so opaque red becomes FFFF0000. Each channel is widened
        // before its shift because a uint8_t would promote to a signed int, which alpha 255
        // shifted by 24 does not fit.
        const Color4B k = c.getTitleColor();
        return (uint32_t{k.a} << 24) | (uint32_t{k.r} << 16) | (uint32_t{k.g} << 8) | k.b;
      },
      [](C& c, uint32_t v) {
        // Each cast keeps the low eight bits of its shift: 0x80FF4000 gives red 255, green 64,
        // blue 0 and alpha 128.
        c.setTitleColor(Color4B(static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v),
                                static_cast<uint8_t>(v >> 24)));
      });
  addReal<C>("StateNormalTitleSize", "", true, [](C& c) { return c.getTitleSize(); },
             [](C& c, float v) { c.setTitleSize(v); });
  const struct {
    const char* name;
    int state;
  } backgrounds[] = {{"StateNormalBackgroundSprite", Control::kStateNormal},
                     {"StateSelectedBackgroundSprite", Control::kStateSelected},
                     {"StateHighlightedBackgroundSprite", Control::kStateHighlighted},
                     {"StateDisabledBackgroundSprite", Control::kStateDisabled}};
  for (const auto& bg : backgrounds) {
    // The lambdas run after Init has returned and the local table is gone, so they capture this
    // copy by value and not a reference to the row.
    const int state = bg.state;
    addImage<C>(
        bg.name, "", true,
        [state](C& c, std::string& file, std::string& image) {
          return spritePicture(c.getBackgroundForState(state), file, image);
        },
        [state](C& c, const std::string& file, const std::string& image) {
          c.setBackgroundForState(newSpriteView(file, image), state);
        });
  }
}

}  // namespace kiln
