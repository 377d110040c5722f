#pragma once
// A rectangle of a texture that a sprite shows: its pixel rectangle, whether
// it is stored rotated, the offset of its centre from the untrimmed picture's
// and the untrimmed size. Packed sprites add a mirrored mark (the frame is
// drawn flipped, for an animation's mirrored twin) and region data: a kind
// flag, a value and a list of rectangles that the sprite views read.
#include <cstdint>
#include <vector>

#include "engine/core/Geometry.h"
#include "engine/core/Ref.h"

namespace kiln {

class Texture2D;

class SpriteFrame : public Ref {
 public:
  // A new frame holding one reference (its creator's); the texture is retained.
  static SpriteFrame* create(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                             const Size& originalSize);
  ~SpriteFrame() override;

  Texture2D* getTexture() const { return texture_; }
  const Rect& getRect() const { return rect_; }
  bool isRotated() const { return rotated_; }
  const Vec2& getOffset() const { return offset_; }
  const Size& getOriginalSize() const { return originalSize_; }

  bool isMirrored() const { return mirrored_; }
  void setMirrored(bool mirrored) { mirrored_ = mirrored; }
  bool hasRegionKind() const { return regionKind_; }
  void setRegionKind(bool set) { regionKind_ = set; }
  uint32_t getRegionValue() const { return regionValue_; }
  void setRegionValue(uint32_t value) { regionValue_ = value; }
  const std::vector<Rect>& getRegions() const { return regions_; }
  void addRegion(const Rect& rect) { regions_.push_back(rect); }

 private:
  SpriteFrame() = default;
  Texture2D* texture_ = nullptr;  // retained
  Rect rect_;
  bool rotated_ = false;
  Vec2 offset_;
  Size originalSize_;
  bool mirrored_ = false;
  bool regionKind_ = false;
  uint32_t regionValue_ = 0;
  std::vector<Rect> regions_;
};

}  // namespace kiln
