/*
 * Gives a nine-slice view its picture from a sprite resource. setResCsprite records the file and
 * either empties the view or starts the loader; OnTextureFinish installs the frame.
 */
#include "ui/Scale9SpriteUI.h"

#include "engine/core/Ref.h"

namespace kiln {

Scale9SpriteUI* Scale9SpriteUI::create() {
  auto* s = new Scale9SpriteUI;
  s->autorelease();
  return s;
}

Scale9SpriteUI* Scale9SpriteUI::createWithResCsprite(const std::string& file, const std::string& image, bool scale9) {
  Scale9SpriteUI* s = create();
  s->setScale9Enabled(scale9);
  s->setResCsprite(file, image);
  return s;
}

void Scale9SpriteUI::setResCsprite(const std::string& file, const std::string& image) {
  file_ = file;
  if (file.empty()) {
    clear();
    setSpriteFrame(nullptr);
    setImageName("");
    return;
  }
  initWithResCspriteLoader(file.c_str(), image.c_str(), 0);
}

void Scale9SpriteUI::OnTextureFinish(SpriteFrame* frame) {
  // Holds a reference so the view outlives this call even if onUISourceLoaded releases it.
  RefPtr<Scale9SpriteUI> keep(this);
  if (frame) {
    setSpriteFrame(frame);
    onUISourceLoaded();
  }
}

}  // namespace kiln
