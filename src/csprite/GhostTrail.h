#pragma once
// The fading trail of after-images an animated sprite can leave: a ring of
// copies of the sprite's quad in world space, taken every `interval`
// seconds while the sprite draws, drawn behind it from the oldest (alpha
// near the low end) to the newest (near the high end), all with the
// sprite's current texture.
#include <cstdint>
#include <vector>

#include "engine/render/RenderTypes.h"

namespace kiln {

class Renderer;
class Sprite;

class GhostTrail {
 public:
  static constexpr int kMaxCapacity = 64;
  static constexpr int kDefaultCapacity = 4;

  GhostTrail();

  // The capacity is kept within 1..kMaxCapacity and the alphas within
  // 0..255 (logged when changed); an interval that is not a finite
  // non-negative number keeps the previous one. Empties the trail.
  void setParams(float interval, int capacity, int alphaHigh, int alphaLow);
  float interval() const { return interval_; }
  int capacity() const { return capacity_; }
  int alphaHigh() const { return alphaHigh_; }
  int alphaLow() const { return alphaLow_; }

  // Empties the ring; the next after-image is taken when more than the
  // interval has passed since `lastTime`.
  void reset(double lastTime);
  // Takes an after-image of `sprite` when more than the interval has passed
  // since the last one (`now` in the same clock).
  void maybeCapture(const Sprite& sprite, double now);
  // Every after-image becomes the sprite's current quad (after a texture
  // change, since all of them draw with the sprite's texture).
  void collapseOnto(const Sprite& sprite);
  // Draws the trail (nothing while it is empty).
  void draw(Renderer& renderer, const Sprite& sprite);

  int count() const { return count_; }
  // The i-th after-image from the oldest (i < count()), with the alpha it
  // was last drawn with.
  const V3F_C4B_T2F_Quad& at(int i) const;
  double lastTime() const { return lastTime_; }

 private:
  static V3F_C4B_T2F_Quad worldQuad(const Sprite& sprite);
  int oldestSlot() const { return count_ < capacity_ ? 0 : head_; }

  std::vector<V3F_C4B_T2F_Quad> ring_;
  std::vector<V3F_C4B_T2F_Quad> ordered_;  // the draw's copy, oldest first (kept to spare allocations)
  int head_ = 0;
  int count_ = 0;
  double lastTime_ = 0;
  float interval_ = 0.09f;
  int capacity_ = kDefaultCapacity;
  int alphaHigh_ = 155;
  int alphaLow_ = 0;
};

}  // namespace kiln
