#pragma once
// Playback state of a skeleton's animations, kept per shown model: one
// AnimationState per animation (time, length, weight, enabled, loop, an
// optional per-bone blend mask) in an AnimationStateSet that also lists the
// enabled states in the order they were enabled (the order they are applied).
// Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kiln {

class AnimationStateSet;

class AnimationState {
 public:
  AnimationState(const std::string& animationName, AnimationStateSet* parent, float timePos, float length,
                 float weight = 1.0f, bool enabled = false);
  // Name, time, length, weight, enabled and loop flags; no blend mask.
  AnimationState(AnimationStateSet* parent, const AnimationState& other);
  ~AnimationState();
  AnimationState& operator=(const AnimationState&) = delete;

  const std::string& getAnimationName() const { return name_; }
  float getTimePosition() const { return timePos_; }
  // Looping: wrapped into [0, length); otherwise clamped to [0, length]. A
  // length <= 0 or a time that is not a number gives 0.
  void setTimePosition(float t);
  void addTime(float dt) { setTimePosition(timePos_ + dt); }
  float getLength() const { return length_; }
  void setLength(float length) { length_ = length; }
  float getWeight() const { return weight_; }
  void setWeight(float weight) { weight_ = weight; }
  bool getEnabled() const { return enabled_; }
  // Also moves the state to the end of the parent's enabled list (or out of it).
  void setEnabled(bool enabled);
  bool getLoop() const { return loop_; }
  void setLoop(bool loop) { loop_ = loop; }
  bool hasEnded() const { return timePos_ >= length_ && !loop_; }
  AnimationStateSet* getParent() const { return parent_; }

  // Blend masks: per-bone factors of the weight.
  void createBlendMask(uint32_t size, float initialWeight = 1.0f);
  void destroyBlendMask() { blendMask_.reset(); }
  // Null destroys the mask; otherwise the mask's size of floats is copied.
  void _setBlendMaskData(const float* values);
  // The mask takes the vector's size and values.
  void _setBlendMask(const std::vector<float>* mask);
  const std::vector<float>* getBlendMask() const { return blendMask_.get(); }
  bool hasBlendMask() const { return blendMask_ != nullptr; }
  // Ignored (logged) without a mask or past its end.
  void setBlendMaskEntry(uint32_t boneHandle, float weight);
  // 0 without a mask or past its end.
  float getBlendMaskEntry(uint32_t boneHandle) const;

  // Time, length, weight, enabled and loop flags (not the mask, not the list).
  void copyStateFrom(const AnimationState& other);
  bool operator==(const AnimationState& other) const;
  bool operator!=(const AnimationState& other) const { return !(*this == other); }

  // These fields are also written directly by the model that plays the state.
  float timePos_ = 0;
  bool loop_ = true;

 private:
  std::string name_;
  AnimationStateSet* parent_;
  float length_;
  float weight_;
  bool enabled_;
  std::unique_ptr<std::vector<float>> blendMask_;
};

class AnimationStateSet {
 public:
  using StateMap = std::map<std::string, std::unique_ptr<AnimationState>>;

  AnimationStateSet() = default;
  // Copies every state and the enabled list in its order.
  AnimationStateSet(const AnimationStateSet& other);
  AnimationStateSet& operator=(const AnimationStateSet&) = delete;
  ~AnimationStateSet();

  // A name that already has a state gets that state back, unchanged. A
  // state created enabled joins the enabled list only through setEnabled.
  AnimationState* createAnimationState(const std::string& name, float timePos, float length, float weight = 1.0f,
                                       bool enabled = false);
  AnimationState* getAnimationState(const std::string& name) const;
  bool hasAnimationState(const std::string& name) const { return states_.count(name) != 0; }
  void removeAnimationState(const std::string& name);
  void removeAllAnimationStates();
  void _notifyAnimationStateEnabled(AnimationState* state, bool enabled);

  const StateMap& getAnimationStates() const { return states_; }
  const std::vector<AnimationState*>& getEnabledAnimationStates() const { return enabled_; }

  // "" when every state's parent is this set and the enabled list holds
  // only states of this set, once each; else what is wrong.
  std::string validate() const;

 private:
  StateMap states_;
  std::vector<AnimationState*> enabled_;  // not owned
};

}  // namespace kiln
