/*
 * Keeps playback time, weight and flags for named animations, and the order in which they were
 * enabled. The set owns its states through a map, while each state points back to its set and the
 * enabled list holds plain pointers into the map. Enabling a state reports to the set, which
 * reorders the list; other writes of the flag leave the list alone. A state must therefore leave
 * the list before it is destroyed.
 */
#include "mesh/AnimationState.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"

namespace kiln {

AnimationState::AnimationState(const std::string& animationName, AnimationStateSet* parent, float timePos,
                               float length, float weight, bool enabled)
    : timePos_(timePos), name_(animationName), parent_(parent), length_(length), weight_(weight), enabled_(enabled) {}

AnimationState::AnimationState(AnimationStateSet* parent, const AnimationState& other)
    : timePos_(other.timePos_),
      loop_(other.loop_),
      name_(other.name_),
      parent_(parent),
      length_(other.length_),
      weight_(other.weight_),
      enabled_(other.enabled_) {}

AnimationState::~AnimationState() = default;

void AnimationState::setTimePosition(float t) {
  // Not a number never compares equal, so it gets past this test and is caught by the next one.
  if (t == timePos_) return;
  // Without a usable length or time there is nothing to divide by: start.
  if (!(length_ > 0) || !std::isfinite(length_) || std::isnan(t)) {
    timePos_ = 0;
    return;
  }
  if (loop_) {
    // fmod keeps the sign of the time, so a negative result is moved up by one length: with length
    // 2, a time of 5 gives 1 and -0.5 gives 1.5. An infinite time restarts the loop.
    double wrapped = std::isfinite(t) ? std::fmod(double(t), double(length_)) : 0.0;
    if (wrapped < 0) wrapped += length_;
    timePos_ = static_cast<float>(wrapped);
  } else {
    // Infinite times are clamped like others: plus infinity gives the length, minus infinity gives
    // 0.
    timePos_ = t < 0 ? 0 : (t > length_ ? length_ : t);
  }
}

void AnimationState::setEnabled(bool enabled) {
  enabled_ = enabled;
  if (parent_) parent_->_notifyAnimationStateEnabled(this, enabled);
}

void AnimationState::createBlendMask(uint32_t size, float initialWeight) {
  // An existing mask keeps its size and values; destroy it first to get a new one.
  if (blendMask_) return;
  // A negative weight, or one that is not a number, fails the comparison and becomes 0.
  blendMask_ = std::make_unique<std::vector<float>>(size, initialWeight >= 0 ? initialWeight : 0.0f);
}

void AnimationState::_setBlendMaskData(const float* values) {
  if (!values) {
    destroyBlendMask();
    return;
  }
  // The mask's own size decides how much is read, so the caller must supply at least that many
  // floats. Without a mask the values are ignored.
  if (blendMask_) std::copy(values, values + blendMask_->size(), blendMask_->begin());
}

void AnimationState::_setBlendMask(const std::vector<float>* mask) {
  if (!mask) {
    destroyBlendMask();
    return;
  }
  if (!blendMask_) blendMask_ = std::make_unique<std::vector<float>>();
  *blendMask_ = *mask;
}

void AnimationState::setBlendMaskEntry(uint32_t boneHandle, float weight) {
  if (!blendMask_ || boneHandle >= blendMask_->size()) {
    log("animation state %s: no blend mask entry for bone %u; ignored", name_.c_str(), boneHandle);
    return;
  }
  (*blendMask_)[boneHandle] = weight;
}

float AnimationState::getBlendMaskEntry(uint32_t boneHandle) const {
  return blendMask_ && boneHandle < blendMask_->size() ? (*blendMask_)[boneHandle] : 0.0f;
}

void AnimationState::copyStateFrom(const AnimationState& other) {
  timePos_ = other.timePos_;
  length_ = other.length_;
  weight_ = other.weight_;
  // Written directly, without telling the parent; only setEnabled keeps the enabled list in step.
  enabled_ = other.enabled_;
  loop_ = other.loop_;
}

bool AnimationState::operator==(const AnimationState& o) const {
  // Neither parent nor blend mask is compared, so a state and its copy in another set are equal.
  // Times and weights must match exactly.
  return name_ == o.name_ && enabled_ == o.enabled_ && timePos_ == o.timePos_ && weight_ == o.weight_ &&
         length_ == o.length_ && loop_ == o.loop_;
}

// ---------------------------------------------------------------- set

AnimationStateSet::AnimationStateSet(const AnimationStateSet& other) {
  for (const auto& [name, state] : other.states_) states_[name] = std::make_unique<AnimationState>(this, *state);
  // The other set's pointers lead to its own states, so each is looked up here by name. Following
  // the list rather than the flags keeps the order.
  for (const AnimationState* state : other.enabled_)
    if (AnimationState* mine = getAnimationState(state->getAnimationName())) enabled_.push_back(mine);
}

AnimationStateSet::~AnimationStateSet() = default;

AnimationState* AnimationStateSet::createAnimationState(const std::string& name, float timePos, float length,
                                                        float weight, bool enabled) {
  // Creates an empty slot for a new name; the reference lets the next line fill it without a
  // second lookup.
  std::unique_ptr<AnimationState>& slot = states_[name];
  if (!slot) slot = std::make_unique<AnimationState>(name, this, timePos, length, weight, enabled);
  return slot.get();
}

AnimationState* AnimationStateSet::getAnimationState(const std::string& name) const {
  const auto it = states_.find(name);
  return it == states_.end() ? nullptr : it->second.get();
}

void AnimationStateSet::removeAnimationState(const std::string& name) {
  const auto it = states_.find(name);
  if (it == states_.end()) return;
  // Must come before the map erase, which destroys the state and would leave a dangling pointer in
  // the list.
  enabled_.erase(std::remove(enabled_.begin(), enabled_.end(), it->second.get()), enabled_.end());
  states_.erase(it);
}

void AnimationStateSet::removeAllAnimationStates() {
  enabled_.clear();
  states_.clear();
}

void AnimationStateSet::_notifyAnimationStateEnabled(AnimationState* state, bool enabled) {
  // Removing first keeps each state listed once and moves a re-enabled one to the end: with A, B
  // listed, enabling A again gives B, A.
  enabled_.erase(std::remove(enabled_.begin(), enabled_.end(), state), enabled_.end());
  if (enabled) enabled_.push_back(state);
}

std::string AnimationStateSet::validate() const {
  for (const auto& [name, state] : states_) {
    if (!state || state->getAnimationName() != name) return "state under another name";
    if (state->getParent() != this) return "state of another set";
  }
  for (size_t i = 0; i < enabled_.size(); ++i) {
    const AnimationState* s = enabled_[i];
    // Finding the name is not enough: a state of another set can share it, so the pointers are
    // compared.
    const AnimationState* owned = getAnimationState(s->getAnimationName());
    if (owned != s) return "enabled list holds a state the set does not own";
    if (std::count(enabled_.begin(), enabled_.end(), s) != 1) return "a state listed twice";
  }
  return "";
}

}  // namespace kiln
