/*
 * Keeps a ready-made quad in step with the sprite's state, so that drawing only hands it to the
 * renderer. Its three parts are refreshed separately: positions from the rectangle, content size,
 * offset and flips; texture coordinates from the rectangle, texture size and flips; colours from
 * the colour and opacity. Setting a frame goes through the texture and rectangle setters and then
 * adds what only a frame has. Clearing the picture raises a flag that draw checks, leaving texture
 * and rectangle in place.
 */
#include "engine/scene/Sprite.h"

#include <utility>

#include "engine/render/GLProgramCache.h"
#include "engine/render/GLProgramState.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/SpriteFrame.h"

namespace kiln {
namespace {

// Retains the new value before releasing the old, so an object kept alive only through the old one
// survives the swap. Either pointer may be null.
template <class T>
void assignRetained(T*& slot, T* value) {
  if (slot == value) return;
  if (value) value->retain();
  if (slot) slot->release();
  slot = value;
}

// Ends every create method: a failed init drops the creator's reference and yields null, a
// successful one hands that reference to the autorelease pool.
Sprite* finishCreate(Sprite* sprite, bool ok) {
  if (!ok) {
    sprite->release();
    return nullptr;
  }
  sprite->autorelease();
  return sprite;
}

}  // namespace

Sprite* Sprite::create() {
  auto* sprite = new Sprite;
  return finishCreate(sprite, sprite->init());
}

Sprite* Sprite::createWithTexture(Texture2D* texture) {
  if (!texture) return nullptr;
  auto* sprite = new Sprite;
  return finishCreate(sprite, sprite->initWithTexture(texture));
}

Sprite* Sprite::createWithTexture(Texture2D* texture, const Rect& rect, bool rotated) {
  if (!texture) return nullptr;
  auto* sprite = new Sprite;
  return finishCreate(sprite, sprite->initWithTexture(texture, rect, rotated));
}

Sprite* Sprite::createWithSpriteFrame(SpriteFrame* frame) {
  if (!frame) return nullptr;
  auto* sprite = new Sprite;
  return finishCreate(sprite, sprite->initWithSpriteFrame(frame));
}

Sprite::Sprite() { anchor_ = Vec2(0.5f, 0.5f); }

Sprite::~Sprite() {
  if (texture_) texture_->release();
  if (spriteFrame_) spriteFrame_->release();
  if (programState_) programState_->release();
}

// The empty rectangle also makes the content size zero.
bool Sprite::init() { return initWithTexture(nullptr, Rect(), false); }

bool Sprite::initWithTexture(Texture2D* texture) {
  const Rect rect = texture ? Rect(0, 0, static_cast<float>(texture->getPixelsWide()),
                                   static_cast<float>(texture->getPixelsHigh()))
                            : Rect();
  return initWithTexture(texture, rect, false);
}

bool Sprite::initWithTexture(Texture2D* texture, const Rect& rect, bool rotated) {
  setTexture(texture);
  // setTexture does these two updates only when the texture changes; a new sprite given a null
  // texture still needs its blend and vertex colours set.
  updateBlendFromTexture();
  updateQuadColor();
  setTextureRect(rect, rotated, rect.size);
  return true;
}

bool Sprite::initWithSpriteFrame(SpriteFrame* frame) {
  if (!frame) return false;
  // A frame whose texture is null would not make setTexture write the colours, so they are written
  // here first.
  updateQuadColor();
  setSpriteFrame(frame);
  return true;
}

void Sprite::setTexture(Texture2D* texture) {
  if (texture != texture_) {
    assignRetained(texture_, texture);
    updateBlendFromTexture();
    updateQuadColor();
  }
  // A real texture ends the cleared state; a null one leaves it.
  if (texture_) cleared_ = false;
  // Coordinates are fractions of the texture's size, so the same pixel rectangle needs new ones on
  // another texture.
  updateQuadTexCoords();
}

void Sprite::setTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize) {
  // A rectangle set by hand shows no frame and has no trim offset.
  if (spriteFrame_) {
    spriteFrame_->release();
    spriteFrame_ = nullptr;
  }
  unflippedOffset_ = Vec2();
  rect_ = rect;
  rectRotated_ = rotated;
  cleared_ = false;
  setContentSize(untrimmedSize);
  updateQuadPositions();
  updateQuadTexCoords();
}

// The order matters: setTextureRect drops the current frame and zeroes the offset, so both are
// stored after it and the quad is then rebuilt with them.
void Sprite::setSpriteFrame(SpriteFrame* frame) {
  if (!frame) {
    clearSpriteFrame();
    return;
  }
  // Without this reference, setTextureRect could release the last one while the frame is still
  // being read.
  frame->retain();  // it may be the frame shown now
  setTexture(frame->getTexture());
  setTextureRect(frame->getRect(), frame->isRotated(), frame->getOriginalSize());
  unflippedOffset_ = frame->getOffset();
  assignRetained(spriteFrame_, frame);
  frame->release();
  updateQuadPositions();
  updateQuadTexCoords();  // the mirrored mark flips the picture
}

void Sprite::clearSpriteFrame() {
  if (spriteFrame_) {
    spriteFrame_->release();
    spriteFrame_ = nullptr;
  }
  // The texture and rectangle stay, so this flag is what stops draw from showing them.
  cleared_ = true;
}

void Sprite::setFlippedX(bool flipped) {
  if (flippedX_ == flipped) return;
  flippedX_ = flipped;
  updateQuadPositions();
  updateQuadTexCoords();
}

void Sprite::setFlippedY(bool flipped) {
  if (flippedY_ == flipped) return;
  flippedY_ = flipped;
  updateQuadPositions();
  updateQuadTexCoords();
}

bool Sprite::effectiveFlipX() const {
  // A mirrored twin's frames show the picture flipped about the anchor.
  const bool mirrored = spriteFrame_ && spriteFrame_->isMirrored();
  // The two flips cancel out: a mirrored frame on a sprite flipped in x shows as stored.
  return flippedX_ != mirrored;
}

void Sprite::setColor(const Color3B& color) {
  color_ = color;
  updateQuadColor();
}

void Sprite::setOpacity(uint8_t opacity) {
  opacity_ = opacity;
  updateQuadColor();
}

void Sprite::setOpacityModifyRGB(bool modify) {
  opacityModifyRGB_ = modify;
  updateQuadColor();
}

void Sprite::setGLProgramState(GLProgramState* state) { assignRetained(programState_, state); }

GLProgramState* Sprite::getGLProgramState() const {
  // A state set by hand wins; otherwise the choice is made on each call and so follows the current
  // texture.
  if (programState_) return programState_;
  const bool alpha = texture_ && texture_->getAlphaTexture();
  return GLProgramCache::getInstance()->getGLProgramState(
      alpha ? GLProgramCache::SHADER_NAME_POSITION_TEXTURE_COLOR_ALPHA_TEXTURE
            : GLProgramCache::SHADER_NAME_POSITION_TEXTURE_COLOR);
}

// A blend function set by hand is kept, but the opacity mode still follows the texture and
// replaces an earlier setOpacityModifyRGB. Callers must refresh the vertex colours afterwards.
void Sprite::updateBlendFromTexture() {
  const bool premultiplied = texture_ && texture_->hasPremultipliedAlpha();
  if (!blendSet_) blend_ = premultiplied ? BlendFunc::alphaPremultiplied() : BlendFunc::alphaNonPremultiplied();
  opacityModifyRGB_ = premultiplied;
}

// Centres the trimmed rectangle in the content size, then shifts it by the offset. With content
// 100 wide, a rectangle 60 wide and offset 10, x runs from 30 to 90; flipped, the offset is -10
// and x runs from 10 to 70, the mirror image about 50.
void Sprite::updateQuadPositions() {
  Vec2 offset = unflippedOffset_;
  if (effectiveFlipX()) offset.x = -offset.x;
  if (flippedY_) offset.y = -offset.y;
  const float x1 = offset.x + (contentSize_.width - rect_.size.width) / 2;
  const float y1 = offset.y + (contentSize_.height - rect_.size.height) / 2;
  const float x2 = x1 + rect_.size.width, y2 = y1 + rect_.size.height;
  quad_.bl.vertices = Vec3(x1, y1, 0);
  quad_.br.vertices = Vec3(x2, y1, 0);
  quad_.tl.vertices = Vec3(x1, y2, 0);
  quad_.tr.vertices = Vec3(x2, y2, 0);
}

void Sprite::updateQuadTexCoords() {
  // Avoids dividing by a zero texture size.
  if (!texture_ || texture_->getPixelsWide() <= 0 || texture_->getPixelsHigh() <= 0) {
    quad_.bl.texCoords = quad_.br.texCoords = quad_.tl.texCoords = quad_.tr.texCoords = Tex2F{};
    return;
  }
  const float atlasWidth = static_cast<float>(texture_->getPixelsWide());
  const float atlasHeight = static_cast<float>(texture_->getPixelsHigh());
  const bool flipX = effectiveFlipX();
  if (rectRotated_) {
    // Stored turned clockwise: the picture's left edge runs along the top
    // of its place in the atlas, from right to left.
    float left = rect_.origin.x / atlasWidth, right = (rect_.origin.x + rect_.size.height) / atlasWidth;
    // Width and height trade places here: a 30x40 picture at (10, 20) in a 100x100 atlas covers x
    // 10 to 50 and y 20 to 50, giving left 0.1, right 0.5, top 0.2 and bottom 0.5.
    float top = rect_.origin.y / atlasHeight, bottom = (rect_.origin.y + rect_.size.width) / atlasHeight;
    // The picture's horizontal axis runs down the atlas, so a flip in x swaps top and bottom, and
    // one in y swaps left and right.
    if (flipX) std::swap(top, bottom);
    if (flippedY_) std::swap(left, right);
    quad_.bl.texCoords = {left, top};
    quad_.br.texCoords = {left, bottom};
    quad_.tl.texCoords = {right, top};
    quad_.tr.texCoords = {right, bottom};
    return;
  }
  float left = rect_.origin.x / atlasWidth, right = (rect_.origin.x + rect_.size.width) / atlasWidth;
  float top = rect_.origin.y / atlasHeight, bottom = (rect_.origin.y + rect_.size.height) / atlasHeight;
  if (flipX) std::swap(left, right);
  if (flippedY_) std::swap(top, bottom);
  quad_.bl.texCoords = {left, bottom};
  quad_.br.texCoords = {right, bottom};
  quad_.tl.texCoords = {left, top};
  quad_.tr.texCoords = {right, top};
}

// Starts from the stored colour each time, so rounding does not build up over repeated opacity
// changes. A red of 200 at opacity 128 becomes 200 * 128 / 255 = 100 when opacity scales the
// colour, and stays 200 otherwise.
void Sprite::updateQuadColor() {
  Color4B c(color_.r, color_.g, color_.b, opacity_);
  if (opacityModifyRGB_) {
    c.r = static_cast<uint8_t>(c.r * opacity_ / 255);
    c.g = static_cast<uint8_t>(c.g * opacity_ / 255);
    c.b = static_cast<uint8_t>(c.b * opacity_ / 255);
  }
  quad_.bl.colors = quad_.br.colors = quad_.tl.colors = quad_.tr.colors = c;
}

void Sprite::draw(Renderer& renderer, const Mat4& transform) {
  // Stored before the extension runs, so the extension can read the current matrix from the
  // sprite.
  modelView_ = transform;
  if (drawExtension_) drawExtension_->onDraw(renderer);
  // Comes after the extension call, so an extension still draws on a cleared or untextured sprite.
  // The negated comparisons also reject a NaN size.
  if (cleared_ || !texture_ || !(rect_.size.width > 0) || !(rect_.size.height > 0)) return;
  GLProgramState* state = getGLProgramState();
  // Custom uniform values go to the renderer before the quad that uses them.
  if (state && state->hasUniforms())
    renderer.setMaterialProperties(state, state->getUniformBytes(), state->getUniformByteCount());
  Texture2D* alpha = texture_->getAlphaTexture();
  renderer.drawQuads(texture_->getHandle(), state, blend_, transform, alpha ? alpha->getHandle() : nullptr, 1, &quad_,
                     true);
}

}  // namespace kiln
