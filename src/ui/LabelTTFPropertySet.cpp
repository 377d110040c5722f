/*
 * Describes a text label as a list of named properties, each with a default text, a reader and a
 * writer. Init runs the node set first and then adds the label's own entries. The lambdas keep no
 * state: they read from and write to the Label they are given. Colours pass through as packed
 * 32-bit numbers with alpha in the top byte, converted to and from Color4B by two helpers.
 */
#include "ui/LabelTTFPropertySet.h"

#include "engine/text/Label.h"
#include "ui/UIColor.h"

namespace kiln {
namespace {

// The channels are widened before shifting, since a uint8_t would promote to signed int and 255 <<
// 24 does not fit there. Alpha 255, red 79, green 39, blue 0 gives 0xFF4F2700.
uint32_t argbOf(const Color4B& c) {
  return (uint32_t{c.a} << 24) | (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
}
Color4B color4Of(uint32_t v) {
  return Color4B(static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v),
                 static_cast<uint8_t>(v >> 24));
}

}  // namespace

void LabelTTFPropertySet::Init() {
  NodePropertySet::Init();
  addText<Label>("String", "", true, [](Label& l) { return l.getString(); },
                 [](Label& l, const char* t) { l.setString(t); });
  addOption<Label>("HorizontalAlignment", "kTextAlignmentLeft", true,
                   {"kTextAlignmentLeft", "kTextAlignmentCenter", "kTextAlignmentRight"},
                   [](Label& l) { return l.getHorizontalAlignment(); },
                   [](Label& l, int i, const char*) {
                     // A negative index matches no listed text and leaves the alignment as it was.
                     if (i >= 0) l.setHorizontalAlignment(i);
                   });
  addOption<Label>("VerticalAlignment", "kVerticalTextAlignmentTop", true,
                   {"kVerticalTextAlignmentTop", "kVerticalTextAlignmentCenter", "kVerticalTextAlignmentBottom"},
                   [](Label& l) { return l.getVerticalAlignment(); },
                   [](Label& l, int i, const char*) {
                     if (i >= 0) l.setVerticalAlignment(i);
                   });
  addSize<Label>("Dimensions", "{0, 0}", true, [](Label& l) { return l.getDimensions(); },
                 [](Label& l, const Size& s) { l.setDimensions(s); });
  addReal<Label>("FontSize", "18", true, [](Label& l) { return l.getSystemFontSize(); },
                 [](Label& l, float v) { l.setSystemFontSize(v); });
  addFlag<Label>("StrokeEnable", "false", true, [](Label& l) { return l.getOutlineSize() > 0; },
                 [](Label& l, bool on) {
                   // There is no separate flag: on means an outline size above 0, so switching on
                   // sets size 1 and keeps the outline colour.
                   if (on) l.enableOutline(l.getOutlineColor(), 1);
                   else l.disableEffect();
                 });
  addColor<Label>("StrokeColor", "FF4F2700", true, true, [](Label& l) { return argbOf(l.getOutlineColor()); },
                  [](Label& l, uint32_t c) { l.enableOutline(color4Of(c), l.getOutlineSize()); });
  addFlag<Label>("UnderLineEnable", "false", true, [](Label& l) { return l.isUnderline(); },
                 [](Label& l, bool on) { l.setUnderline(on); });
  addFlag<Label>("OpacityModifyRGB", "false", true, [](Label& l) { return l.isOpacityModifyRGB(); },
                 [](Label& l, bool v) { l.setOpacityModifyRGB(v); });
  addColor<Label>("Color", "FFFFFFFF", true, false, [](Label& l) { return argbOf(l.getTextColor()); },
                  [](Label& l, uint32_t c) {
                    // The alpha in the incoming number is dropped and the label's current one
                    // kept: 0x80FF0000 on text with alpha 255 gives opaque red.
                    Color4B text = color4Of(c);
                    text.a = l.getTextColor().a;
                    l.setTextColor(text);
                  });
  addInt<Label>("Opacity", "255", true, [](Label& l) { return static_cast<int>(l.getOpacity()); },
                [](Label& l, int v) { l.setOpacity(static_cast<uint8_t>(v & 0xFF)); });
}

}  // namespace kiln
