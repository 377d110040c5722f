#include "ui/ButtonPropertySet.h"

#include "engine/text/Label.h"
#include "engine/ui/ControlButton.h"
#include "ui/Scale9SpriteUI.h"
#include "ui/UIColor.h"

namespace kiln {
namespace {

using B = ControlButton;

uint32_t argbOf(const Color4B& c) {
  return (uint32_t{c.a} << 24) | (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
}

// The picture a button's state shows, as "file[:image]" parts; false when it
// is not a nine-slice view of the kind set builds.
bool pictureOf(Node* node, std::string& file, std::string& image) {
  auto* view = dynamic_cast<Scale9SpriteUI*>(node);
  if (!view) return false;
  file = view->getFileName();
  image = view->getImageName();
  return true;
}

Label* normalTitleLabel(B& b) { return dynamic_cast<Label*>(b.getTitleLabelForState(Control::kStateNormal)); }

}  // namespace

void ButtonPropertySet::Init() {
  ControlPropertySet::Init();
  addFlag<B>("AdjustBackgroundImage", "false", true, [](B& b) { return b.doesAdjustBackgroundImage(); },
             [](B& b, bool v) { b.setAdjustBackgroundImage(v); });
  addFlag<B>("EnabledScale9", "false", true, [](B& b) { return b.isScale9Enabled(); },
             [](B& b, bool v) { b.setScale9Enabled(v); });
  addFlag<B>("ZoomOnTouchDown", "true", true, [](B& b) { return b.getZoomOnTouchDown(); },
             [](B& b, bool v) { b.setZoomOnTouchDown(v); });
  addPoint<B>("LabelAnchorPoint", "{0.5, 0.5}", true, [](B& b) { return b.getLabelAnchorPoint(); },
              [](B& b, const Vec2& v) { b.setLabelAnchorPoint(v); });
  addInt<B>("HorizontalMargin", "8", true, [](B& b) { return b.getHorizontalMargin(); },
            [](B& b, int v) { b.setMargins(v, b.getVerticalMargin()); });
  addInt<B>("VerticalMargin", "2", true, [](B& b) { return b.getVerticalMargin(); },
            [](B& b, int v) { b.setMargins(b.getHorizontalMargin(), v); });
  addText<B>("StateNormalTitle", "", true, [](B& b) { return b.getTitleForState(Control::kStateNormal); },
             [](B& b, const char* t) { b.setTitleForState(t, Control::kStateNormal); });
  addColor<B>("StateNormalTitleColor", "FFFFFFFF", true, false,
              [](B& b) { return ui::toARGB(b.getTitleColorForState(Control::kStateNormal)); },
              [](B& b, uint32_t c) { b.setTitleColorForState(ui::toColor3B(c), Control::kStateNormal); });
  addReal<B>("StateNormalTitleSize", "", true, [](B& b) { return b.getTitleTTFSizeForState(Control::kStateNormal); },
             [](B& b, float v) { b.setTitleTTFSizeForState(v, Control::kStateNormal); });
  const struct {
    const char* name;
    int state;
  } backgrounds[] = {{"StateNormalBackgroundSprite", Control::kStateNormal},
                     {"StateSelectedBackgroundSprite", Control::kStateSelected},
                     {"StateHighlightedBackgroundSprite", Control::kStateHighlighted},
                     {"StateDisabledBackgroundSprite", Control::kStateDisabled}};
  for (const auto& bg : backgrounds) {
    const int state = bg.state;
    addImage<B>(
        bg.name, "", true,
        [state](B& b, std::string& file, std::string& image) {
          return pictureOf(b.getBackgroundSpriteForState(state), file, image);
        },
        [state](B& b, const std::string& file, const std::string& image) {
          if (state == Control::kStateHighlighted && file.empty() && image.empty()) {
            b.setBackgroundSpriteForState(nullptr, state);  // an empty value removes it
            return;
          }
          b.setBackgroundSpriteForState(Scale9SpriteUI::createWithResCsprite(file, image, b.isScale9Enabled()), state);
        });
    if (state == Control::kStateNormal) {
      addImage<B>(
          "StateNormalResTitle", "", true,
          [](B& b, std::string& file, std::string& image) {
            return pictureOf(b.getTitleLabelForState(Control::kStateNormal), file, image);
          },
          [](B& b, const std::string& file, const std::string& image) {
            b.setTitleLabelForState(Scale9SpriteUI::createWithResCsprite(file, image, b.isScale9Enabled()),
                                    Control::kStateNormal);
          });
    }
  }
  addColor<B>(
      "TitleStrokeColor", "00000000", true, true,
      [](B& b) { return normalTitleLabel(b) ? argbOf(normalTitleLabel(b)->getOutlineColor()) : 0u; },
      [](B& b, uint32_t c) {
        if (Label* l = normalTitleLabel(b))
          l->enableOutline(Color4B(static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c),
                                   static_cast<uint8_t>(c >> 24)),
                           l->getOutlineSize());
      });
  addFlag<B>("TitleStrokeEnable", "false", true,
             [](B& b) { return normalTitleLabel(b) && normalTitleLabel(b)->getOutlineSize() > 0; },
             [](B& b, bool on) {
               Label* l = normalTitleLabel(b);
               if (!l) return;
               if (on) l->enableOutline(l->getOutlineColor(), 1);
               else l->disableEffect();
               b.needsLayout();
             });
  addSize<B>("Dimensions", "{0, 0}", true,
             [](B& b) { return normalTitleLabel(b) ? normalTitleLabel(b)->getDimensions() : Size(); },
             [](B& b, const Size& s) {
               if (Label* l = normalTitleLabel(b)) {
                 l->setDimensions(s);
                 b.needsLayout();
               }
             });
}

}  // namespace kiln
