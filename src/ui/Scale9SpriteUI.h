#pragma once
// Scale9SpriteUI (GUI type 4): a nine-slice view whose picture comes from a
// sprite resource (UIResUser), like SpriteUI does for plain sprites.
#include <string>

#include "csprite/UIResUser.h"
#include "engine/ui/Scale9Sprite.h"

namespace kiln {

class Scale9SpriteUI : public Scale9Sprite, public UIResUser {
 public:
  static constexpr int kGUIType = 4;
  static Scale9SpriteUI* create();  // autoreleased, no picture
  // The picture (file, image); an empty file leaves the view without one.
  static Scale9SpriteUI* createWithResCsprite(const std::string& file, const std::string& image, bool scale9);

  Scale9SpriteUI() { setGUIType(kGUIType); }
  void setResCsprite(const std::string& file, const std::string& image);
  // The names last asked for (the resource's own name once it exists).
  const std::string& getFileName() const { return file_; }
  void OnTextureFinish(SpriteFrame* frame) override;

 private:
  std::string file_;
};

}  // namespace kiln
