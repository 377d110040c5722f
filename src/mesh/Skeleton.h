#pragma once
// Skeleton: the resource kind of the bones that skin a mesh and the keyframe
// animations that move them. Bones are a flat list indexed by handle (a
// handle missing from the file leaves an empty entry); animations are kept
// by name. _getBoneMatrices gives one skinning matrix per handle.
//
// Main thread only: the file is parsed when the object is presented; a file
// cut short or malformed keeps the bones read before the fault (logged).
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mesh/AnimationState.h"
#include "mesh/Bone.h"
#include "mesh/KAnimation.h"
#include "resource/ResObj.h"

namespace kiln {

class Skeleton : public ResObj {
 public:
  Skeleton(const char* name, uint32_t handle, ResObjManager* manager);
  ~Skeleton() override;

  void PresentImpl() override;
  void DepresentImpl() override { Clear(); }

  // With the next automatic handle; null once handles run out.
  virtual Bone* createBone();
  // A bone already at that handle is replaced (freed).
  virtual Bone* createBone(uint16_t handle);
  // The length of the bone list, gaps included.
  virtual uint32_t getNumBones() const { return static_cast<uint32_t>(bones_.size()); }
  // The bone, or null for a gap or a handle past the list.
  virtual Bone* getBone(uint16_t handle) const { return handle < bones_.size() ? bones_[handle].get() : nullptr; }
  // Stored under the name; an animation already there is replaced (freed).
  virtual KAnimation* createAnimation(const std::string& name, float length);
  virtual KAnimation* getAnimation(const std::string& name) const { return _getAnimationImpl(name); }
  virtual KAnimation* _getAnimationImpl(const std::string& name) const;
  virtual bool hasAnimation(const std::string& name) const { return _getAnimationImpl(name) != nullptr; }
  virtual void removeAnimation(const std::string& name);
  // Applies the set's enabled states in the order they were enabled, each
  // with weight x (1 / total weight when the total exceeds 1); states whose
  // animation is not here neither count nor apply.
  virtual void setAnimationState(const AnimationStateSet& set);
  // Empties the set and adds one disabled state per animation (time 0,
  // weight 1, the animation's length).
  virtual void _initAnimationState(AnimationStateSet* set);
  // Lengths follow the animations (times clamped to them); missing states
  // are added as above.
  virtual void _refreshAnimationState(AnimationStateSet* set);
  // For every handle, out[handle] = the bone's offset transform (identity for
  // a gap). `out` holds getNumBones() matrices.
  virtual void _getBoneMatrices(Mat4* out) const;
  virtual uint32_t getNumAnimations() const { return static_cast<uint32_t>(animations_.size()); }
  // The index-th animation in name order, or null.
  virtual KAnimation* getAnimation(uint32_t index) const;

  // Every bone's current transform becomes its binding pose.
  void SetBindingPose();
  // Deletes all bones and animations.
  void Clear();

  std::string validate() const;

 protected:
  std::vector<std::unique_ptr<Bone>> bones_;
  uint32_t nextHandle_ = 0;  // one past the highest handle so far
  std::map<std::string, std::unique_ptr<KAnimation>> animations_;
};

}  // namespace kiln
