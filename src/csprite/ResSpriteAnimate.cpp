/*
 * Plays a sprite resource's animation on the sprite the action runs on, and can draw a trail
 * behind it. init requests the resource and keeps only the animation's name; when the registry
 * calls setResource, the name is turned into an animation and given to the playback. From then on
 * each step adds to the clock, asks the playback what to do at that time, and shows a frame,
 * clears the sprite or calls the end handler. The trail is drawn from the sprite's own draw call
 * and uses the same clock, so whatever restarts the clock must reset the trail too.
 */
#include "csprite/ResSpriteAnimate.h"

#include <cmath>
#include <cstring>

#include "csprite/ResCsprite.h"
#include "csprite/ResCspriteLoader.h"
#include "engine/core/Log.h"
#include "engine/scene/Animation.h"
#include "engine/scene/SpriteFrame.h"
#include "engine/script/LuaEngine.h"

namespace kiln {
namespace {

// Script handlers may outlive the engine's state during its teardown.
LuaStack* liveStack() { return LuaEngine::hasInstance() ? LuaEngine::getInstance()->getLuaStack() : nullptr; }

constexpr double kLongAgo = -10000;  // the next draw takes an after-image at once

}  // namespace

ResSpriteAnimate* ResSpriteAnimate::create(const char* resName, const char* animName) {
  auto* action = new ResSpriteAnimate;
  if (!action->init(resName, animName)) {
    action->release();
    return nullptr;
  }
  action->autorelease();
  return action;
}

ResSpriteAnimate::ResSpriteAnimate() { initWithDuration(kInitialDuration); }

ResSpriteAnimate::~ResSpriteAnimate() {
  detachTrail();
  if (endHandler_) {
    if (LuaStack* stack = liveStack()) stack->removeScriptHandler(endHandler_);
  }
  dropResource();
}

bool ResSpriteAnimate::init(const char* resName, const char* animName) {
  if (!resName || !*resName) {
    log("ResSpriteAnimate::init: resName is missing");
    return false;
  }
  if (!animName || !*animName) {
    log("ResSpriteAnimate::init: animName is missing");
    return false;
  }
  // The old request goes first, so a late call for it cannot reach the new state; the playback is
  // emptied because its animation belongs to the old resource.
  dropResource();
  playback_.setAnimation(nullptr, speedRatio_);
  playback_.rewind();
  animName_ = animName;
  waiting_ = true;
  loader_ = std::make_unique<ResCspriteLoader>(resName, this, kLoadPriority);
  // Only missing names make init fail. With no resource the action still returns true and runs
  // without showing anything, and changeAnimation then answers 0 instead of 2.
  if (!loader_->get()) {
    log("ResSpriteAnimate::init: no sprite resource for [%s]", resName);
    loader_.reset();
    waiting_ = false;
  }
  initWithDuration(kInitialDuration);
  return true;
}

void ResSpriteAnimate::dropResource() {
  // The loader cancels a call still to come and lets the resource go.
  loader_.reset();
  waiting_ = false;
}

ResCsprite* ResSpriteAnimate::getResource() const { return loader_ ? loader_->get() : nullptr; }

const char* ResSpriteAnimate::getResName() const {
  ResCsprite* res = getResource();
  return res ? res->GetName() : "";
}

Animation* ResSpriteAnimate::pickAnimation(const char* name) const {
  ResCsprite* res = getResource();
  if (!res || !res->IsLoaded()) return nullptr;
  // The name counts only for a packed file. A null name, "*" or any name on a single image takes
  // the first animation, while an unknown name in a packed file gives null and is not replaced by
  // the first one.
  if (res->GetKind() == ResCsprite::Kind::Packed && name && std::strcmp(name, "*") != 0)
    return res->GetAnimationByName(name);
  return res->GetFirstAnimation();
}

// Null is accepted: it empties the playback and gives false, but leaves the sprite's picture
// alone. Only an animation that cannot be played clears it.
bool ResSpriteAnimate::useAnimation(Animation* animation) {
  playback_.setAnimation(animation, speedRatio_);
  setDuration(playback_.getDuration());
  // An animation without frames or without time shows nothing, rather
  // than dividing by zero.
  if (animation && !playback_.isPlayable()) {
    clearSpriteFrame();
    return false;
  }
  return animation != nullptr;
}

void ResSpriteAnimate::setResource(ResObj* res, void* extra) {
  (void)extra;
  // Lowered before the checks, so a failed load also ends the wait; otherwise changeAnimation
  // would go on answering 2. The comparison below ignores a resource other than the one held.
  waiting_ = false;
  if (!res || res != getResource() || res->GetState() != Loaded) return;
  Animation* animation = pickAnimation(animName_.c_str());
  if (!animation) return;
  useAnimation(animation);
}

// The old animation is dropped before anything else, so no step plays it under the new name. While
// the resource is on its way only the name is stored, and setResource picks it up on arrival.
int ResSpriteAnimate::changeAnimation(const char* name) {
  playback_.setAnimation(nullptr, speedRatio_);
  animName_ = name ? name : "";
  if (waiting_) return 2;
  Animation* animation = pickAnimation(animName_.c_str());
  if (!animation) {
    clearSpriteFrame();
    return 0;
  }
  playback_.rewind();
  // The clock, the playback and the trail restart together: step hands elapsed_ to the playback
  // and onDraw hands it to the trail, so a time kept from before the switch would not fit the new
  // clock.
  elapsed_ = 0;
  trail_.reset(kLongAgo);
  // Still 1, since the name was found; useAnimation has already cleared the sprite.
  if (!useAnimation(animation)) return 1;
  // Until the next step shows frame 0.
  if (!playback_.isCustomTime()) clearSpriteFrame();
  return 1;
}

void ResSpriteAnimate::setSpeedUpRatio(float ratio) {
  // Zero, negative, infinite and NaN ratios become 1, while 1.5 stays 1.5. The value is also kept
  // here because each setAnimation call passes it on again.
  speedRatio_ = std::isfinite(ratio) && ratio > 0 ? ratio : 1.0f;
  playback_.setSpeedRatio(speedRatio_);
}

void ResSpriteAnimate::setAnimEndFuncId(int handler) {
  // Setting the handler already held must stop here; going on would remove the reference that is
  // about to be kept.
  if (handler == endHandler_) return;
  if (endHandler_) {
    if (LuaStack* stack = liveStack()) stack->removeScriptHandler(endHandler_);
  }
  endHandler_ = handler;
}

void ResSpriteAnimate::startWithTarget(Node* target) {
  // Must come before sprite_ changes, because detachTrail works on the sprite of the previous run.
  detachTrail();
  ActionInterval::startWithTarget(target);
  sprite_ = dynamic_cast<Sprite*>(target);
  if (target && !sprite_) log("ResSpriteAnimate: runs on a node that is not a sprite; nothing is shown");
  trail_.reset(kLongAgo);
  if (ghostingOn_) attachTrail();
}

void ResSpriteAnimate::stop() {
  detachTrail();
  sprite_ = nullptr;
  ActionInterval::stop();
}

void ResSpriteAnimate::step(float dt) {
  // A negative or non-finite dt adds no time but the step still runs. Time is added before the
  // animation is checked, so the clock also advances while the resource is awaited.
  if (std::isfinite(dt) && dt > 0) elapsed_ += dt;
  if (!playback_.getAnimation()) return;
  const AnimationPlayback::Step next = playback_.advance(elapsed_, endHandler_ != 0);
  switch (next.kind) {
    case AnimationPlayback::Step::kShow:
      showFrame(next.index);
      break;
    case AnimationPlayback::Step::kClear:
      clearSpriteFrame();
      break;
    case AnimationPlayback::Step::kReportEnd:
      // Nothing after the call: it may have stopped this action or removed
      // the sprite.
      callEndHandler();
      return;
    case AnimationPlayback::Step::kNothing:
      break;
  }
}

void ResSpriteAnimate::callEndHandler() {
  LuaStack* stack = liveStack();
  if (!stack || !endHandler_) return;
  // A step called by a script outside the manager has no other holder.
  RefPtr<ResSpriteAnimate> keep(this);
  stack->executeFunctionByHandler(endHandler_, 0);
}

void ResSpriteAnimate::showFrame(int index) {
  Animation* animation = playback_.getAnimation();
  // An index out of range leaves the present picture in place, whereas a valid frame without a
  // sprite frame clears it.
  if (!sprite_ || !animation || index < 0 || index >= static_cast<int>(animation->getFrames().size())) return;
  SpriteFrame* frame = animation->getFrames()[static_cast<size_t>(index)]->getSpriteFrame();
  if (!frame) {
    sprite_->clearSpriteFrame();
    return;
  }
  sprite_->setSpriteFrame(frame);
  const Texture2D* texture = sprite_->getTexture();
  // Every after-image draws with the sprite's texture: a new texture would
  // put other pictures into the trail, so it collapses onto the sprite.
  if (lastTexture_ && texture != lastTexture_ && ghostingOn_) trail_.collapseOnto(*sprite_);
  lastTexture_ = texture;
}

void ResSpriteAnimate::clearSpriteFrame() {
  if (sprite_) sprite_->clearSpriteFrame();
}

// ---------------------------------------------------------------- after-images

void ResSpriteAnimate::attachTrail() {
  if (sprite_) sprite_->setDrawExtension(this);
}

void ResSpriteAnimate::detachTrail() {
  // Takes away only this action's own extension; the sprite may have been given another one since.
  if (sprite_ && sprite_->getDrawExtension() == this) sprite_->setDrawExtension(nullptr);
}

void ResSpriteAnimate::setGhostingEffect(bool on) {
  // Without a running sprite the call changes nothing. Once switched on, the setting outlasts
  // stop(), and startWithTarget attaches the trail again.
  if (!sprite_) return;
  trail_.reset(0);
  ghostingOn_ = on;
  if (on) {
    attachTrail();
  } else {
    detachTrail();
  }
}

void ResSpriteAnimate::setGhostParam(float interval, int capacity, int alphaHigh, int alphaLow) {
  trail_.setParams(interval, capacity, alphaHigh, alphaLow);
}

void ResSpriteAnimate::onDraw(Renderer& renderer) {
  if (!ghostingOn_ || !sprite_) {
    detachTrail();
    return;
  }
  trail_.maybeCapture(*sprite_, elapsed_);
  trail_.draw(renderer, *sprite_);
}

// ---------------------------------------------------------------- queries

namespace {
Sprite* spriteOfFrame(Animation* animation, int index) {
  if (!animation || index < 0 || index >= static_cast<int>(animation->getFrames().size())) return nullptr;
  SpriteFrame* frame = animation->getFrames()[static_cast<size_t>(index)]->getSpriteFrame();
  return frame ? Sprite::createWithSpriteFrame(frame) : nullptr;
}
}  // namespace

Sprite* ResSpriteAnimate::getGhostSprite(int index) const {
  if (index < 0 || !getResource()) return nullptr;
  Animation* animation = playback_.getAnimation();
  // Index 0 means the frame on show: with frame 3 showing, 0 gives frame 3 and 2 gives frame 2.
  // Before a first frame the current index is negative and 0 stays 0.
  if (index == 0 && playback_.getCurrentIndex() >= 0) index = playback_.getCurrentIndex();
  return spriteOfFrame(animation, index);
}

Sprite* ResSpriteAnimate::getGhostSpriteByName(const char* name, int index) const {
  if (index < 0 || !getResource()) return nullptr;
  // Here the index is taken as it is, so 0 is the first frame of the named animation even while
  // another frame shows.
  return spriteOfFrame(pickAnimation(name), index);
}

bool ResSpriteAnimate::isHaveAnimation(const char* name) const {
  ResCsprite* res = getResource();
  // Asks the resource directly and not through pickAnimation, so "*" gets no special meaning here.
  // Until the resource is loaded the answer is false.
  return res && name && res->GetAnimationByName(name) != nullptr;
}

}  // namespace kiln
