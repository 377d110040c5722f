/*
 * Draws a sprite frame stretched to the node's content size, as one child sprite or as up to nine
 * whose corners keep their size while there is room. Changes of frame, insets, mode or size go
 * through rebuild, which discards the slices and makes new ones. Colour and opacity are applied to
 * the existing slices and also stored, so that rebuild can give them to the next set.
 */
#include "engine/ui/Scale9Sprite.h"

#include <algorithm>

#include "engine/scene/SpriteFrame.h"

namespace kiln {
namespace {
// Far below usual z orders, so that other children draw over the picture.
constexpr int kSliceZ = -100000;
}

Scale9Sprite* Scale9Sprite::create() {
  auto* s = new Scale9Sprite;
  s->autorelease();
  return s;
}

Scale9Sprite::~Scale9Sprite() {
  if (frame_) frame_->release();
}

void Scale9Sprite::setSpriteFrame(SpriteFrame* frame) {
  // Retaining first keeps the frame alive when the same one is set again.
  if (frame) frame->retain();
  if (frame_) frame_->release();
  frame_ = frame;
  // Node's version is called so that the slices are built just once, below, with the new size.
  if (frame_ && contentSize_.width == 0 && contentSize_.height == 0) Node::setContentSize(frame_->getOriginalSize());
  rebuild();
}

void Scale9Sprite::setCapInsets(const Rect& insets) {
  insets_ = insets;
  rebuild();
}

void Scale9Sprite::setScale9Enabled(bool on) {
  scale9_ = on;
  rebuild();
}

void Scale9Sprite::setContentSize(const Size& size) {
  Node::setContentSize(size);
  rebuild();
}

void Scale9Sprite::setColor(const Color3B& c) {
  color_ = c;
  for (Sprite* s : slices_) s->setColor(c);
}
void Scale9Sprite::setOpacity(uint8_t o) {
  opacity_ = o;
  for (Sprite* s : slices_) s->setOpacity(o);
}
void Scale9Sprite::setOpacityModifyRGB(bool on) {
  opacityModifyRGB_ = on;
  for (Sprite* s : slices_) s->setOpacityModifyRGB(on);
}

void Scale9Sprite::rebuild() {
  for (Sprite* s : slices_) removeChild(s, true);
  // Emptied along with the removal, so the colour setters never reach a removed slice.
  slices_.clear();
  if (!frame_ || !frame_->getTexture()) return;
  const Rect r = frame_->getRect();
  const float W = contentSize_.width, H = contentSize_.height;
  auto add = [&](const Rect& texRect, bool rotated, float x, float y, float w, float h) {
    Sprite* s = Sprite::createWithTexture(frame_->getTexture(), texRect, rotated);
    if (!s) return;
    // The scale is the wanted size over the natural one: a piece 10 wide shown 80 wide gets 8. A
    // natural size of zero gives scale 0 instead of a division by zero.
    const Size natural = s->getContentSize();
    s->setAnchorPoint(Vec2(0, 0));
    s->setPosition(x, y);
    s->setScaleX(natural.width > 0 ? w / natural.width : 0);
    s->setScaleY(natural.height > 0 ? h / natural.height : 0);
    s->setColor(color_);
    s->setOpacity(opacity_);
    s->setOpacityModifyRGB(opacityModifyRGB_);
    addChild(s, kSliceZ);
    slices_.push_back(s);
  };
  const float pw = frame_->isRotated() ? r.size.height : r.size.width;
  const float ph = frame_->isRotated() ? r.size.width : r.size.height;
  // Rotated frames and those under 3 units on either side are not sliced but stretched whole.
  if (!scale9_ || frame_->isRotated() || pw < 3 || ph < 3) {
    add(r, frame_->isRotated(), 0, 0, W, H);
    return;
  }
  Rect c = insets_;
  if (c.size.width <= 0 || c.size.height <= 0) c = Rect(pw / 3, ph / 3, pw / 3, ph / 3);
  // The origin is limited first, so the room left for the size cannot be negative. With a width of
  // 30, an inset at 25 that is 10 wide becomes 5 wide and the right column is empty.
  c.origin.x = std::clamp(c.origin.x, 0.0f, pw);
  c.origin.y = std::clamp(c.origin.y, 0.0f, ph);
  c.size.width = std::clamp(c.size.width, 0.0f, pw - c.origin.x);
  c.size.height = std::clamp(c.size.height, 0.0f, ph - c.origin.y);
  // Columns and rows of the picture (texture y from the top) and of the node (y from the bottom).
  const float colW[3] = {c.origin.x, c.size.width, pw - c.origin.x - c.size.width};
  const float rowH[3] = {c.origin.y, c.size.height, ph - c.origin.y - c.size.height};
  const float fixedW = colW[0] + colW[2], fixedH = rowH[0] + rowH[2];
  // With outer columns of 10 and 10, a width of 100 gives 10, 80, 10; a width of 10 halves them to
  // 5, 0, 5.
  const float shrinkX = W < fixedW && fixedW > 0 ? W / fixedW : 1, shrinkY = H < fixedH && fixedH > 0 ? H / fixedH : 1;
  const float outW[3] = {colW[0] * shrinkX, std::max(0.0f, W - fixedW), colW[2] * shrinkX};
  const float outH[3] = {rowH[0] * shrinkY, std::max(0.0f, H - fixedH), rowH[2] * shrinkY};
  float tx = r.origin.x, nx = 0;
  for (int col = 0; col < 3; ++col) {
    float ty = r.origin.y, ny = H;
    for (int row = 0; row < 3; ++row) {
      // Rows run from the top down but slices are placed by their bottom edge, so the height comes
      // off first: output rows of 10, 30, 10 in a height of 50 start at 40, 10 and 0.
      ny -= outH[row];
      if (colW[col] > 0 && rowH[row] > 0 && outW[col] > 0 && outH[row] > 0)
        add(Rect(tx, ty, colW[col], rowH[row]), false, nx, ny, outW[col], outH[row]);
      ty += rowH[row];
    }
    tx += colW[col];
    nx += outW[col];
  }
}

}  // namespace kiln
