#pragma once
// SpriteUI: an engine sprite whose picture comes from a sprite resource
// (UIResUser): the first frame of the named animation, set when the
// resource has arrived. Its script handler hears (sprite, success) once.
#include "csprite/UIResUser.h"
#include "engine/scene/Sprite.h"

namespace kiln {

class Data;

class SpriteUI : public Sprite, public UIResUser {
 public:
  // All autoreleased; null when the engine sprite or the resource part
  // cannot be set up.
  static SpriteUI* create();
  static SpriteUI* createWithSpriteFrame(SpriteFrame* frame);
  static SpriteUI* createWithFile(const char* resName);
  static SpriteUI* createWithData(const Data* data, const char* name);
  // `handler` (0: none) belongs to the sprite from here on.
  static SpriteUI* createWithResCSpriteLoader(const char* resName, const char* imageName, int handler);

  static constexpr int kGUIType = 2;
  SpriteUI() { setGUIType(kGUIType); }
  ~SpriteUI() override;

  void setResFile(const char* resName) { initWithResFile(resName); }
  void setResCsprite(const char* resName, const char* imageName) { initWithResCspriteLoader(resName, imageName, 0); }
  void setImageName(const char* name) override { UIResUser::setImageName(name); }

  // Shows `frame` keeping the node's anchor point (unless the resource's is
  // asked for), runs the waiting callbacks; then tells the handler.
  void OnTextureFinish(SpriteFrame* frame) override;
  // Calls the handler with (this sprite, success) and drops it.
  void scriptNotify(bool success) override;

 protected:
  static SpriteUI* finish(SpriteUI* sprite, bool ok);
};

}  // namespace kiln
