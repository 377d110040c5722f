#pragma once
// Scale9Sprite: a picture that stretches to its content size. With nine-slice
// mode on, the corners keep their size, the edges stretch along one axis and
// the centre (the cap insets; an empty rectangle means the middle third)
// along both. Off, or for a frame stored rotated, the whole picture scales.
// The slices are private children drawn below any other child.
#include <vector>

#include "engine/scene/Node.h"
#include "engine/scene/Sprite.h"

namespace kiln {

class SpriteFrame;

class Scale9Sprite : public Node {
 public:
  static Scale9Sprite* create();  // autoreleased, no picture
  Scale9Sprite() = default;
  ~Scale9Sprite() override;

  // Retained; a first picture also gives the node its size when it has none.
  void setSpriteFrame(SpriteFrame* frame);
  SpriteFrame* getSpriteFrame() const { return frame_; }
  void setCapInsets(const Rect& insets);
  const Rect& getCapInsets() const { return insets_; }
  void setScale9Enabled(bool on);
  bool isScale9Enabled() const { return scale9_; }
  void setContentSize(const Size& size) override;
  void setPreferredSize(const Size& size) { setContentSize(size); }

  void setColor(const Color3B& c);
  const Color3B& getColor() const { return color_; }
  void setOpacity(uint8_t o);
  uint8_t getOpacity() const { return opacity_; }
  void setOpacityModifyRGB(bool on);
  bool isOpacityModifyRGB() const { return opacityModifyRGB_; }
  size_t getSliceCount() const { return slices_.size(); }

 private:
  void rebuild();
  SpriteFrame* frame_ = nullptr;
  Rect insets_;
  bool scale9_ = true;
  Color3B color_{255, 255, 255};
  uint8_t opacity_ = 255;
  bool opacityModifyRGB_ = false;
  std::vector<Sprite*> slices_;  // also children
};

}  // namespace kiln
