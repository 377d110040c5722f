/*
 * Keeps a ring of already transformed sprite quads and draws them as one fading batch.
 * maybeCapture writes at head_ and advances it; until the ring is full the oldest entry is slot 0,
 * afterwards it is the slot head_ is about to overwrite. Reading, collapsing and drawing all walk
 * count_ entries from that oldest slot, so head_, count_ and capacity_ have to change together.
 */
#include "csprite/GhostTrail.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/render/GLProgramState.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/Sprite.h"

namespace kiln {

GhostTrail::GhostTrail() : ring_(static_cast<size_t>(kDefaultCapacity)) {}

void GhostTrail::setParams(float interval, int capacity, int alphaHigh, int alphaLow) {
  if (std::isfinite(interval) && interval >= 0) interval_ = interval;
  // At least 1, because the slot arithmetic divides by the capacity.
  const int clampedCapacity = std::clamp(capacity, 1, kMaxCapacity);
  const int high = std::clamp(alphaHigh, 0, 255), low = std::clamp(alphaLow, 0, 255);
  if (clampedCapacity != capacity || high != alphaHigh || low != alphaLow)
    log("ResSpriteAnimate: ghost capacity %d and alphas %d..%d kept to %d and %d..%d", capacity, alphaLow, alphaHigh,
        clampedCapacity, low, high);
  capacity_ = clampedCapacity;
  alphaHigh_ = high;
  alphaLow_ = low;
  // The ring must hold exactly capacity_ entries, since slots are taken modulo that number.
  // Changing the capacity would break the stored order, so the trail starts afresh.
  ring_.assign(static_cast<size_t>(capacity_), V3F_C4B_T2F_Quad{});
  head_ = 0;
  count_ = 0;
}

void GhostTrail::reset(double lastTime) {
  head_ = 0;
  count_ = 0;
  lastTime_ = lastTime;
}

V3F_C4B_T2F_Quad GhostTrail::worldQuad(const Sprite& sprite) {
  V3F_C4B_T2F_Quad quad = sprite.getQuad();
  const Mat4& modelView = sprite.getModelViewTransform();
  const Color3B& c = sprite.getDisplayedColor();
  const Color4B colour(c.r, c.g, c.b, sprite.getDisplayedOpacity());
  for (V3F_C4B_T2F* v : {&quad.tl, &quad.bl, &quad.tr, &quad.br}) {
    v->vertices = modelView.transformPoint(v->vertices);
    v->colors = colour;
  }
  return quad;
}

void GhostTrail::maybeCapture(const Sprite& sprite, double now) {
  // Written as a negation so that a time that is not a number takes no image either. An interval
  // of 0 captures whenever the clock has advanced.
  if (!(now - lastTime_ > interval_)) return;
  if (sprite.isPictureCleared()) return;  // nothing on show to copy
  ring_[static_cast<size_t>(head_)] = worldQuad(sprite);
  count_ = std::min(count_ + 1, capacity_);
  lastTime_ = now;
  // With capacity 4, the fifth capture lands in slot 0 and leaves head_ at 1, so the order from
  // the oldest is 1, 2, 3, 0.
  head_ = (head_ + 1) % capacity_;
}

// Changes just the filled slots; the count, the order and the capture time stay as they were.
void GhostTrail::collapseOnto(const Sprite& sprite) {
  const V3F_C4B_T2F_Quad quad = worldQuad(sprite);
  for (int i = 0; i < count_; ++i) ring_[static_cast<size_t>((oldestSlot() + i) % capacity_)] = quad;
}

const V3F_C4B_T2F_Quad& GhostTrail::at(int i) const {
  return ring_[static_cast<size_t>((oldestSlot() + i) % capacity_)];
}

void GhostTrail::draw(Renderer& renderer, const Sprite& sprite) {
  Texture2D* texture = sprite.getTexture();
  if (count_ == 0 || !texture) return;
  // Integer steps, as the trail has always faded: 0..155 over four images
  // gives 38, 76, 114, 152.
  const int step = (alphaHigh_ - alphaLow_) / count_;
  ordered_.resize(static_cast<size_t>(count_));
  // The step depends on the current count, so a trail still filling spans the full range too: two
  // images over 0..155 get 77 and 154. The alpha replaces the captured opacity and is stored back
  // into the ring, where at() shows it.
  for (int i = 0; i < count_; ++i) {
    V3F_C4B_T2F_Quad& quad = ring_[static_cast<size_t>((oldestSlot() + i) % capacity_)];
    const uint8_t alpha = static_cast<uint8_t>(std::clamp(alphaLow_ + (i + 1) * step, 0, 255));
    quad.tl.colors.a = quad.bl.colors.a = quad.tr.colors.a = quad.br.colors.a = alpha;
    ordered_[static_cast<size_t>(i)] = quad;
  }
  GLProgramState* state = sprite.getGLProgramState();
  if (state && state->hasUniforms())
    renderer.setMaterialProperties(state, state->getUniformBytes(), state->getUniformByteCount());
  // The vertices were transformed when captured, so the draw below passes a default matrix rather
  // than the sprite's transform.
  Texture2D* alphaTexture = texture->getAlphaTexture();
  // Oldest first in one call: the same order the ring's two halves would give.
  renderer.drawQuads(texture->getHandle(), state, BlendFunc::alphaNonPremultiplied(), Mat4(),
                     alphaTexture ? alphaTexture->getHandle() : nullptr, static_cast<uint32_t>(count_),
                     ordered_.data(), true);
}

}  // namespace kiln
