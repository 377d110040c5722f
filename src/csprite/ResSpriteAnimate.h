#pragma once
// ResSpriteAnimate: plays one named animation of a sprite resource on an
// engine sprite. It is an interval action (run on the sprite, stepped by
// the action manager every frame), a user of the sprite registry that
// waits for its resource, and a draw extension of its sprite that draws a
// fading trail of after-images behind it.
//
// Scripts make it with a resource name and an animation name ("*" plays
// the resource's first animation), run it on a sprite, switch animations,
// change speed and may be called back when the animation completes. The
// end handler runs inside the step; the action manager keeps this object
// and its sprite alive until the step returns, and the step does nothing
// after the call, so the handler may stop the action or remove the sprite.
//
// Main thread only.
#include <cstdint>
#include <memory>

#include "app/StackString.h"
#include "csprite/AnimationPlayback.h"
#include "csprite/GhostTrail.h"
#include "engine/scene/ActionInterval.h"
#include "engine/scene/Sprite.h"
#include "resource/ResourceProtocol.h"

namespace kiln {

class Animation;
class ResCsprite;
class ResCspriteLoader;
class Texture2D;

class ResSpriteAnimate : public ActionInterval, public ResourceProtocol, public DrawProtocol {
 public:
  // Until the animation is known.
  static constexpr float kInitialDuration = 10.0f;
  static constexpr uint8_t kLoadPriority = 2;

  // Autoreleased; null (logged) when a name is missing.
  static ResSpriteAnimate* create(const char* resName, const char* animName);
  ResSpriteAnimate();
  ~ResSpriteAnimate() override;

  // Asks the sprite registry for the resource and waits for it. False
  // (logged) when a name is missing or empty. Starting again lets the
  // previous resource go.
  bool init(const char* resName, const char* animName);

  // ---- the interval action
  Action* clone() const override { return nullptr; }
  Action* reverse() const override { return nullptr; }
  // Only a play-once-and-clear animation (loop type 1) ever ends.
  bool isDone() const override { return playback_.isDone(); }
  void startWithTarget(Node* target) override;
  // Detaches the trail from the sprite before letting it go.
  void stop() override;
  void step(float dt) override;
  void update(float time) override { (void)time; }

  // ---- the registry's call
  void setResource(ResObj* res, void* extra) override;

  // ---- the sprite's draw extension
  void onDraw(Renderer& renderer) override;

  // 1 switched, 0 the resource lacks it (the sprite shows nothing), 2 the
  // resource is still on its way (the name is used when it arrives).
  int changeAnimation(const char* name);
  // A ratio that is not a positive number counts as 1.
  void setSpeedUpRatio(float ratio);
  float getSpeedUpRatio() const { return speedRatio_; }
  void useExternIndex(bool on, int index) { playback_.useExternIndex(on, index); }
  // A script function reference (replacing and dropping an earlier one); 0: none.
  void setAnimEndFuncId(int handler);
  int getAnimEndFuncId() const { return endHandler_; }
  // Kept for scripts; playback does not use it.
  void setCustomCycleTime(float t) { customCycleTime_ = t; }
  float getCustomCycleTime() const { return customCycleTime_; }

  // Needs a sprite to run on.
  void setGhostingEffect(bool on);
  void setGhostParam(float interval, int capacity, int alphaHigh, int alphaLow);
  bool isGhostingOn() const { return ghostingOn_; }
  const GhostTrail& ghostTrail() const { return trail_; }

  // A new sprite (autoreleased) showing frame `index` of the current
  // animation (0: the frame on show, when there is one), or null.
  Sprite* getGhostSprite(int index) const;
  // The same for frame `index` of the named animation.
  Sprite* getGhostSpriteByName(const char* name, int index) const;

  bool isHaveAnimation(const char* name) const;
  const char* getResName() const;
  const char* getAnimName() const { return animName_.c_str(); }
  Animation* getCurrentAnimation() const { return playback_.getAnimation(); }
  ResCsprite* getResource() const;
  bool isWaiting() const { return waiting_; }
  const AnimationPlayback& playback() const { return playback_; }

 private:
  // The animation a name stands for: "*" (and any name, for a single
  // image) the first one; null unless the resource is loaded.
  Animation* pickAnimation(const char* name) const;
  // Plays `animation` with the current speed; true when it has frames and time.
  bool useAnimation(Animation* animation);
  void showFrame(int index);
  void clearSpriteFrame();
  void callEndHandler();
  void attachTrail();
  void detachTrail();
  void dropResource();

  StackStringT<char, 64> animName_;
  std::unique_ptr<ResCspriteLoader> loader_;  // holds the resource and the request
  bool waiting_ = false;
  AnimationPlayback playback_;
  int endHandler_ = 0;
  float customCycleTime_ = -1.0f;
  float speedRatio_ = 1.0f;
  Sprite* sprite_ = nullptr;  // the target as a sprite (the action holds the target)
  bool ghostingOn_ = false;
  GhostTrail trail_;
  const Texture2D* lastTexture_ = nullptr;  // only compared, never used
};

}  // namespace kiln
