/*
 * Builds sprites that can take their picture from a sprite resource and reports the outcome to
 * script. Each create function makes the object, runs its init step and passes both to finish().
 * When the resource answers, OnTextureFinish() swaps the frame, runs the waiting callbacks and
 * ends in scriptNotify().
 */
#include "csprite/SpriteUI.h"

#include "engine/script/LuaBinding.h"
#include "engine/script/LuaEngine.h"

namespace kiln {

SpriteUI* SpriteUI::finish(SpriteUI* sprite, bool ok) {
  if (!ok) {
    // Gives back the one reference that came from new, which destroys the half-built sprite.
    sprite->release();
    return nullptr;
  }
  sprite->autorelease();
  return sprite;
}

SpriteUI* SpriteUI::create() {
  auto* sprite = new SpriteUI;
  return finish(sprite, sprite->init());
}

SpriteUI* SpriteUI::createWithSpriteFrame(SpriteFrame* frame) {
  auto* sprite = new SpriteUI;
  return finish(sprite, sprite->initWithSpriteFrame(frame));
}

SpriteUI* SpriteUI::createWithFile(const char* resName) {
  auto* sprite = new SpriteUI;
  // initWithResFile() returns true even for a resource that fails, so the caller still gets a
  // sprite, just without that picture.
  return finish(sprite, sprite->init() && sprite->initWithResFile(resName));
}

SpriteUI* SpriteUI::createWithData(const Data* data, const char* name) {
  auto* sprite = new SpriteUI;
  return finish(sprite, sprite->init() && sprite->initWithData(data, name));
}

SpriteUI* SpriteUI::createWithResCSpriteLoader(const char* resName, const char* imageName, int handler) {
  auto* sprite = new SpriteUI;
  sprite->init();  // an empty engine sprite always initialises; the handler is the sprite's from here on
  return finish(sprite, sprite->initWithResCspriteLoader(resName, imageName, handler));
}

SpriteUI::~SpriteUI() = default;

void SpriteUI::OnTextureFinish(SpriteFrame* frame) {
  // A callback or the handler may drop the last reference to this sprite.
  RefPtr<SpriteUI> keep(this);
  if (frame) {
    const Vec2 anchor = getAnchorPoint();
    setSpriteFrame(frame);
    if (!isUseResAnchor()) setAnchorPoint(anchor);
    onUISourceLoaded();
  }
  scriptNotify(frame != nullptr);
}

void SpriteUI::scriptNotify(bool success) {
  // Taken out before the call, so a handler that causes another picture change is not called a
  // second time.
  const int handler = takeScriptHandler();
  if (!handler || !LuaEngine::hasInstance()) return;
  LuaStack* stack = LuaEngine::getInstance()->getLuaStack();
  script::push(stack->getLuaState(), static_cast<SpriteUI*>(this));
  stack->pushBoolean(success);
  stack->executeFunctionByHandler(handler, 2);
  stack->removeScriptHandler(handler);
}

}  // namespace kiln
