/*
 * Breaks text into lines, measures them and paints them into a straight-alpha RGBA buffer that
 * becomes the sprite's texture. The setters here end in updateContent, which stores the lines,
 * widths and box in pixels and marks pixels and texture as out of date. On the next draw,
 * updateTexture has renderPixels paint from those stored measurements and then builds the texture.
 * Layout works in pixels, label units times scale_, and only the content size is divided back.
 */
#include "engine/text/Label.h"

#include <algorithm>
#include <cmath>

#include "engine/app/Director.h"
#include "engine/render/Texture2D.h"
#include "engine/text/FontMetrics.h"

namespace kiln {
namespace {

constexpr int kMaxPixels = 4096;  // per side

float contentScale() { return Director::hasInstance() ? Director::getInstance()->getContentScaleFactor() : 1.0f; }

// Source-over of `c` at coverage `cov` onto the pixel at p (straight alpha).
void blend(uint8_t* p, const Color4B& c, int cov) {
  if (cov == 255 && c.a == 255) {  // opaque over anything: the colour itself
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = 255;
    return;
  }
  // Colour alpha and coverage multiply: 128 and 128 give about 0.25.
  const float sa = static_cast<float>(c.a) * static_cast<float>(cov) / (255.0f * 255.0f);
  if (sa <= 0) return;
  if (p[3] == 0) {  // over nothing: the colour at the source's alpha
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = static_cast<uint8_t>(std::lround(sa * 255));
    return;
  }
  const float da = p[3] / 255.0f;
  // The result is divided by the combined alpha because the stored colour is not premultiplied.
  // With sa and da both 0.5, oa is 0.75 and the weights are 0.5 and 0.25, so 240 over 0 gives 160.
  const float oa = sa + da * (1 - sa);
  auto mix = [&](uint8_t s, uint8_t d) {
    return static_cast<uint8_t>(std::lround((s * sa + d * da * (1 - sa)) / (oa > 0 ? oa : 1)));
  };
  p[0] = mix(c.r, p[0]);
  p[1] = mix(c.g, p[1]);
  p[2] = mix(c.b, p[2]);
  p[3] = static_cast<uint8_t>(std::lround(oa * 255));
}

}  // namespace

Label* Label::create() {
  auto* l = new Label;
  l->init();
  l->autorelease();
  return l;
}

Label* Label::createWithSystemFont(const std::string& text, const std::string& font, float size,
                                   const Size& dimensions, int hAlign, int vAlign) {
  Label* l = create();
  // The fields are written directly, so the one setString at the end measures with all of them in
  // place.
  l->font_ = font;
  l->fontSize_ = size;
  l->dimensions_ = dimensions;
  l->hAlign_ = hAlign;
  l->vAlign_ = vAlign;
  l->setString(text);
  return l;
}

Label::Label() {
  setGUIType(kGUIType);
  anchor_ = Vec2(0.5f, 0.5f);
}

void Label::setString(const std::string& text) {
  text_ = text;
  updateContent();
}
void Label::setSystemFontSize(float size) {
  fontSize_ = std::isfinite(size) && size > 0 ? size : 0;
  updateContent();
}
void Label::setDimensions(const Size& size) {
  // 100.7 becomes 100. NaN, infinity and negative values become 0, which leaves that side to fit
  // the text.
  auto whole = [](float v) { return std::isfinite(v) && v > 0 ? std::floor(std::min(v, 65536.0f)) : 0.0f; };
  dimensions_ = Size(whole(size.width), whole(size.height));
  updateContent();
}
void Label::setHorizontalAlignment(int a) {
  hAlign_ = std::clamp(a, 0, 2);
  updateContent();
}
void Label::setVerticalAlignment(int a) {
  vAlign_ = std::clamp(a, 0, 2);
  updateContent();
}
void Label::setTextColor(const Color4B& c) {
  textColor_ = c;
  updateContent();
}
void Label::enableOutline(const Color4B& color, int width) {
  outlineColor_ = color;
  outlineWidth_ = std::clamp(width, 0, 16);
  updateContent();
}
void Label::enableShadow(const Color4B& color, const Size& offset) {
  shadow_ = true;
  shadowColor_ = color;
  shadowOffset_ = offset;
  updateContent();
}
void Label::disableEffect() {
  outlineWidth_ = 0;
  shadow_ = false;
  updateContent();
}
void Label::setUnderline(bool on) {
  underline_ = on;
  updateContent();
}

void Label::updateContent() {
  FontMetrics* fm = FontMetrics::getInstance();
  // A scale of 0 or less becomes 1, since the content size is divided by it below.
  scale_ = contentScale() > 0 ? contentScale() : 1.0f;
  px_ = std::max(1.0f, fontSize_ * scale_);
  const float px = px_;
  const float wrapWidth = dimensions_.width * scale_;

  // Lines: hard breaks, then greedy wrapping at the box width.
  lines_.assign(1, {});
  std::vector<std::vector<uint32_t>>& lines = lines_;
  for (uint32_t cp : FontMetrics::decodeUtf8(text_)) {
    if (cp == '\n') {
      lines.emplace_back();
      continue;
    }
    lines.back().push_back(cp);
    if (wrapWidth > 0) {
      // The whole line is measured again after each character, so the cost of a line grows with
      // the square of its length.
      float w = 0;
      for (uint32_t c : lines.back()) w += fm->glyph(c, px, false).advance;
      // A single character wider than the box keeps its line, as there is nothing to split.
      if (w > wrapWidth && lines.back().size() > 1) {
        std::vector<uint32_t>& line = lines.back();
        // If 'd' overflows in "ab cd", cut ends at 3: "ab " stays, with its space, and "cd" starts
        // the next line. cut lies between 1 and size - 1, so neither part is empty.
        size_t cut = line.size() - 1;  // break before the last character, or after the last space
        for (size_t i = line.size() - 1; i > 0; --i)
          if (line[i - 1] == ' ') {
            cut = i;
            break;
          }
        std::vector<uint32_t> rest(line.begin() + static_cast<long>(cut), line.end());
        line.resize(cut);
        lines.push_back(std::move(rest));
      }
    }
  }
  lineH_ = fm->lineHeight(px);
  ascent_ = fm->ascender(px);
  lineWidths_.clear();
  float textW = 0;
  for (const auto& line : lines) {
    float w = 0;
    for (uint32_t c : line) w += fm->glyph(c, px, false).advance;
    lineWidths_.push_back(w);
    textW = std::max(textW, w);
  }
  const float pad = static_cast<float>(outlineWidth_);
  // lines_ holds one line even for empty text, so the empty case has to be tested apart to measure
  // 0.
  textH_ = text_.empty() ? 0 : lineH_ * static_cast<float>(lines.size());
  // The outline's padding widens only a box that fits its text: 50 pixels of text with an outline
  // of 2 give 54. A given width stays as it is.
  boxW_ = wrapWidth > 0 ? wrapWidth : (text_.empty() ? 0 : textW + 2 * pad);
  boxH_ = dimensions_.height > 0 ? dimensions_.height * scale_ : textH_ + (text_.empty() ? 0 : 2 * pad);
  // The cap limits the bitmap alone; boxW_, boxH_ and the content size keep the full measure.
  pixelsWide_ = std::min(kMaxPixels, static_cast<int>(std::ceil(boxW_)));
  pixelsHigh_ = std::min(kMaxPixels, static_cast<int>(std::ceil(boxH_)));
  pixelsDirty_ = true;
  textureDirty_ = true;
  setContentSize(Size(boxW_ / scale_, boxH_ / scale_));
}

void Label::renderPixels() const {
  if (!pixelsDirty_) return;
  pixelsDirty_ = false;
  FontMetrics* fm = FontMetrics::getInstance();
  const float px = px_, scale = scale_, boxH = boxH_, boxW = boxW_, textH = textH_, lineH = lineH_, ascent = ascent_;
  const int wide = pixelsWide_, high = pixelsHigh_;
  // Starts fully transparent, which sends the first blend on a pixel down the path for an empty
  // destination.
  pixels_.assign(static_cast<size_t>(wide) * high * 4, 0);

  // Each covered glyph pixel, grown by `grow` on every side, clipped to the
  // box; blends land in the same order as a plain scan would make them.
  auto stamp = [&](const FontMetrics::Glyph& g, int ox, int oy, const Color4B& color, int grow) {
    // Keeps just the glyph rows and columns whose grown square can reach the box. With oy = -5 and
    // grow = 2, y0 is 3: that row lands at -2 and grows down to row 0.
    const int y0 = std::max(0, -grow - oy), y1 = std::min(g.height, high + grow - oy);
    const int x0 = std::max(0, -grow - ox), x1 = std::min(g.width, wide + grow - ox);
    for (int y = y0; y < y1; ++y) {
      const uint8_t* row = &g.coverage[static_cast<size_t>(y) * g.width];
      const int ty0 = std::max(0, oy + y - grow), ty1 = std::min(high - 1, oy + y + grow);
      for (int x = x0; x < x1; ++x) {
        const int cov = row[x];
        if (!cov) continue;
        // Each covered pixel paints a square of side 2 * grow + 1, so grow 1 gives 3 by 3. The
        // squares of neighbours overlap and blend over each other.
        const int tx0 = std::max(0, ox + x - grow), tx1 = std::min(wide - 1, ox + x + grow);
        for (int ty = ty0; ty <= ty1; ++ty) {
          uint8_t* p = &pixels_[(static_cast<size_t>(ty) * wide + tx0) * 4];
          for (int tx = tx0; tx <= tx1; ++tx, p += 4) blend(p, color, cov);
        }
      }
    }
  };
  const float pad = static_cast<float>(outlineWidth_);
  auto drawPass = [&](const Color4B& color, float offX, float offY, int grow) {
    const float top = vAlign_ == kTop ? pad : vAlign_ == kVCenter ? (boxH - textH) / 2 + pad : boxH - textH - pad;
    for (size_t li = 0; li < lines_.size(); ++li) {
      // In a box of 100 with a line of 60 and pad 2, free is 36, so the pen starts at 2, 20 or 38
      // for left, centre or right. A line too wide makes free negative, and stamp clips what falls
      // outside.
      const float free = boxW - lineWidths_[li] - 2 * pad;
      float pen = pad + (hAlign_ == kLeft ? 0 : hAlign_ == kCenter ? free / 2 : free) + offX;
      const float baseline = top + lineH * static_cast<float>(li) + ascent + offY;
      const float start = pen;
      for (uint32_t cp : lines_[li]) {
        // The reference has to be used up before the next glyphBitmap call, which may empty the
        // cache.
        const FontMetrics::Glyph& g = fm->glyphBitmap(cp, px);
        // Rounding is done per glyph while pen keeps its fraction, so errors do not add up along
        // the line.
        stamp(g, static_cast<int>(std::lround(pen)) + g.left, static_cast<int>(std::lround(baseline)) - g.top, color,
              grow);
        pen += g.advance;
      }
      // The underline is a fully covered glyph put through stamp, so it gets the pass's colour,
      // offset and growth like the text. At 28 pixels it is 2 high.
      if (underline_ && pen > start) {
        FontMetrics::Glyph bar;
        bar.width = static_cast<int>(std::lround(pen - start));
        bar.height = std::max(1, static_cast<int>(px / 14));
        bar.coverage.assign(static_cast<size_t>(bar.width) * bar.height, 255);
        stamp(bar, static_cast<int>(std::lround(start)), static_cast<int>(std::lround(baseline + px * 0.1f)), color,
              grow);
      }
    }
  };
  if (!text_.empty() && wide > 0 && high > 0) {
    // Painted back to front. The shadow grows by the outline width to match the outlined shape,
    // and its height is negated because rows count downwards: a positive height moves it up.
    if (shadow_) drawPass(shadowColor_, shadowOffset_.width * scale, -shadowOffset_.height * scale, outlineWidth_);
    if (outlineWidth_ > 0) drawPass(outlineColor_, 0, 0, outlineWidth_);
    drawPass(textColor_, 0, 0, 0);
  }
}

void Label::updateTexture() {
  textureDirty_ = false;
  // Returns at once if getPixels has already painted this content; the texture has its own flag
  // and is still built.
  renderPixels();
  Texture2D* texture = nullptr;
  if (pixelsWide_ > 0 && pixelsHigh_ > 0)
    texture = Texture2D::createWithData(pixels_.data(), pixels_.size(), PixelFormat::RGBA8888, pixelsWide_, pixelsHigh_);
  // Put back at the end, so the label keeps its measured size in label units whatever the texture
  // calls set.
  const Size size = getContentSize();
  if (texture) {
    texture->setPremultipliedAlpha(false);
    setTexture(texture);
    setTextureRect(Rect(0, 0, static_cast<float>(pixelsWide_), static_cast<float>(pixelsHigh_)));
  } else {
    clearSpriteFrame();
  }
  setContentSize(size);
}

void Label::draw(Renderer& renderer, const Mat4& transform) {
  if (textureDirty_) updateTexture();
  Sprite::draw(renderer, transform);
}

}  // namespace kiln
