/*
 * Builds bones and animations from the file's bytes and poses the bones for skinning. PresentImpl
 * hands the bytes to a SkeletonSerializer, which calls back into createBone and createAnimation.
 * An AnimationStateSet is then filled from the animations, setAnimationState applies its enabled
 * states to the bones, and _getBoneMatrices reads the result. Animation lookups here go through
 * virtual calls, so a derived skeleton can keep its animations elsewhere and still use this
 * blending on its own bones.
 */
#include "mesh/Skeleton.h"

#include <iterator>

#include "engine/core/Log.h"
#include "mesh/SkeletonSerializer.h"
#include "resource/ByteBuffer.h"

namespace kiln {

Skeleton::Skeleton(const char* name, uint32_t handle, ResObjManager* manager) : ResObj(name, handle, manager) {}

Skeleton::~Skeleton() = default;

void Skeleton::PresentImpl() {
  if (data_) {
    ByteBuffer bytes(data_, size_);
    SkeletonSerializer serializer;
    if (!serializer.importSkeleton(bytes, this))
      log("skeleton %s: reading stopped at byte %u of %u, %u bones kept", GetName(), bytes.position(), size_,
          getNumBones());
  } else {
    log("skeleton %s: no data", GetName());
  }
  FreeBuffer();
}

Bone* Skeleton::createBone() {
  // nextHandle_ is wider than a handle so it can reach 65536 once handle 65535 is used; a 16-bit
  // counter would wrap to 0 and replace the first bone.
  if (nextHandle_ > 0xFFFF) return nullptr;
  return createBone(static_cast<uint16_t>(nextHandle_));
}

Bone* Skeleton::createBone(uint16_t handle) {
  // Handles are indices, so skipped ones become null entries: handle 5 in an empty list makes six
  // entries, 0 to 4 null.
  if (handle >= bones_.size()) bones_.resize(size_t{handle} + 1);
  const bool replacing = bones_[handle] != nullptr;
  // This assignment frees the old bone, and pointers obtained earlier from getBone for this handle
  // dangle from here on.
  bones_[handle] = std::make_unique<Bone>(handle);
  if (replacing) {
    // Tracks bound to the freed bone follow its replacement.
    for (auto& [name, animation] : animations_) {
      if (NodeAnimationTrack* track = animation->getNodeTrack(handle))
        if (track->getAssociatedNode()) track->setAssociatedNode(bones_[handle].get());
    }
  }
  // Only ever raised: with bones up to handle 7, creating handle 3 leaves the next automatic
  // handle at 8.
  if (uint32_t{handle} + 1 > nextHandle_) nextHandle_ = uint32_t{handle} + 1;
  return bones_[handle].get();
}

KAnimation* Skeleton::createAnimation(const std::string& name, float length) {
  std::unique_ptr<KAnimation>& slot = animations_[name];
  slot = std::make_unique<KAnimation>(name, length);
  return slot.get();
}

KAnimation* Skeleton::_getAnimationImpl(const std::string& name) const {
  const auto it = animations_.find(name);
  return it == animations_.end() ? nullptr : it->second.get();
}

void Skeleton::removeAnimation(const std::string& name) { animations_.erase(name); }

void Skeleton::setAnimationState(const AnimationStateSet& set) {
  // The total must be known before the first apply, hence two passes over the same states. Weights
  // 0.5 and 1.5 total 2 and are applied as 0.25 and 0.75; weights 0.3 and 0.4 stay as they are,
  // since a total below 1 is not scaled up.
  float total = 0;
  for (const AnimationState* state : set.getEnabledAnimationStates())
    if (_getAnimationImpl(state->getAnimationName())) total += state->getWeight();
  const float normaliser = total > 1 ? 1 / total : 1;
  for (const AnimationState* state : set.getEnabledAnimationStates()) {
    const KAnimation* animation = _getAnimationImpl(state->getAnimationName());
    if (!animation) continue;
    animation->apply(this, state->getTimePosition(), state->getWeight() * normaliser, state->getBlendMask());
  }
}

void Skeleton::_initAnimationState(AnimationStateSet* set) {
  if (!set) return;
  set->removeAllAnimationStates();
  for (uint32_t i = 0; i < getNumAnimations(); ++i) {
    const KAnimation* animation = getAnimation(i);
    set->createAnimationState(animation->getName(), 0, animation->getLength());
  }
}

void Skeleton::_refreshAnimationState(AnimationStateSet* set) {
  if (!set) return;
  for (uint32_t i = 0; i < getNumAnimations(); ++i) {
    const KAnimation* animation = getAnimation(i);
    if (AnimationState* state = set->getAnimationState(animation->getName())) {
      state->setLength(animation->getLength());
      // An animation replaced by a shorter one would otherwise leave the time past its end: time 3
      // with a new length of 2 becomes 2.
      if (state->timePos_ > animation->getLength()) state->timePos_ = animation->getLength();
    } else {
      set->createAnimationState(animation->getName(), 0, animation->getLength());
    }
  }
}

KAnimation* Skeleton::getAnimation(uint32_t index) const {
  if (index >= animations_.size()) return nullptr;
  // Map iterators advance one step at a time, so the cost grows with the index, and adding or
  // removing an animation can shift the indices of others.
  return std::next(animations_.begin(), index)->second.get();
}

void Skeleton::_getBoneMatrices(Mat4* out) const {
  for (size_t h = 0; h < bones_.size(); ++h) out[h] = bones_[h] ? bones_[h]->getOffsetTransform() : Mat4::identity();
}

void Skeleton::SetBindingPose() {
  for (auto& bone : bones_)
    if (bone) bone->setBindingPose();
}

void Skeleton::Clear() {
  bones_.clear();
  nextHandle_ = 0;
  animations_.clear();
}

std::string Skeleton::validate() const {
  for (size_t h = 0; h < bones_.size(); ++h)
    if (bones_[h] && bones_[h]->handle != h) return "bone under another handle";
  if (nextHandle_ < bones_.size()) return "automatic handle inside the list";
  for (const auto& [name, animation] : animations_) {
    if (!animation || animation->getName() != name) return "animation under another name";
    std::string e = animation->validate();
    if (!e.empty()) return e;
  }
  return "";
}

}  // namespace kiln
