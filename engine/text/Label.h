#pragma once
// Label ("LabelTTF" in documents, GUI type 3): a line or box of text drawn
// with FontMetrics into a texture of its own. With dimensions the box has
// that size (text wraps at its width and is clipped to it); without, the box
// fits the text. Alignment places the text inside the box. Outline, shadow
// and underline are baked into the texture with the text colour. Every
// setter measures at once (the content size is always current); the pixels
// and the texture are made once, when the label is next drawn or its pixels
// are asked for, so a label styled by several setters is drawn once.
#include <cstdint>
#include <string>

#include "engine/render/RenderTypes.h"
#include "engine/scene/Sprite.h"

namespace kiln {


class Label : public Sprite {
 public:
  static constexpr int kGUIType = 3;
  enum HAlign : int { kLeft = 0, kCenter = 1, kRight = 2 };
  enum VAlign : int { kTop = 0, kVCenter = 1, kBottom = 2 };

  // Autoreleased: empty text and font name, font size 24, no dimensions.
  static Label* create();
  static Label* createWithSystemFont(const std::string& text, const std::string& font, float size,
                                     const Size& dimensions = Size(), int hAlign = kLeft, int vAlign = kTop);
  Label();

  void setString(const std::string& text);
  const std::string& getString() const { return text_; }
  void setSystemFontName(const std::string& name) { font_ = name; }
  const std::string& getSystemFontName() const { return font_; }
  void setSystemFontSize(float size);
  float getSystemFontSize() const { return fontSize_; }
  // Whole units; negative values become 0.
  void setDimensions(const Size& size);
  const Size& getDimensions() const { return dimensions_; }
  void setHorizontalAlignment(int a);
  int getHorizontalAlignment() const { return hAlign_; }
  void setVerticalAlignment(int a);
  int getVerticalAlignment() const { return vAlign_; }
  void setTextColor(const Color4B& c);
  const Color4B& getTextColor() const { return textColor_; }
  void enableOutline(const Color4B& color, int width);
  int getOutlineSize() const { return outlineWidth_; }
  const Color4B& getOutlineColor() const { return outlineColor_; }
  void enableShadow(const Color4B& color, const Size& offset);
  bool isShadowEnabled() const { return shadow_; }
  // Removes outline and shadow (the underline stays).
  void disableEffect();
  void setUnderline(bool on);
  bool isUnderline() const { return underline_; }

  // The text's pixels (RGBA, top row first), drawn now when out of date;
  // for tests and tools.
  const std::vector<uint8_t>& getPixels() const {
    renderPixels();
    return pixels_;
  }
  int getPixelsWide() const { return pixelsWide_; }
  int getPixelsHigh() const { return pixelsHigh_; }

  // Makes the texture first when the text or its style changed.
  void draw(Renderer& renderer, const Mat4& transform) override;

 private:
  void updateContent();
  void renderPixels() const;
  void updateTexture();

  std::string text_, font_;
  float fontSize_ = 24;
  Size dimensions_;
  int hAlign_ = kLeft, vAlign_ = kTop;
  Color4B textColor_;
  Color4B outlineColor_{0x4F, 0x27, 0x00, 0xFF};
  int outlineWidth_ = 0;
  bool shadow_ = false;
  Color4B shadowColor_{0, 0, 0, 255};
  Size shadowOffset_;
  bool underline_ = false;
  // Measured by updateContent, drawn by renderPixels.
  std::vector<std::vector<uint32_t>> lines_;
  std::vector<float> lineWidths_;
  float boxW_ = 0, boxH_ = 0, textH_ = 0, lineH_ = 0, ascent_ = 0, px_ = 1, scale_ = 1;
  mutable std::vector<uint8_t> pixels_;
  mutable bool pixelsDirty_ = false;
  bool textureDirty_ = false;
  int pixelsWide_ = 0, pixelsHigh_ = 0;
};

}  // namespace kiln
