#pragma once
// Keyframe animation data of a skeleton: a KAnimation holds one node track
// per animated bone, each a time-sorted list of transform key frames. The
// skeleton reader builds them; sampling reads them.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/core/Quaternion.h"

namespace kiln {

class KAnimation;
class Skeleton;
struct Bone;

// A sampling position: the time and the number of entries of the
// animation's key time list strictly below it.
struct TimeIndex {
  float timePos = 0;
  uint32_t keyIndex = 0;
};

struct KeyFrame {
  explicit KeyFrame(float t) : time(t) {}
  virtual ~KeyFrame() = default;
  float time;
};

struct TransformKeyFrame : KeyFrame {
  explicit TransformKeyFrame(float t) : KeyFrame(t) {}
  Vec3 translation{0, 0, 0};
  Vec3 scale{1, 1, 1};
  Quaternion rotation;
};

class AnimationTrack {
 public:
  AnimationTrack(KAnimation* parent, uint16_t handle) : parent_(parent), handle_(handle) {}
  virtual ~AnimationTrack();
  AnimationTrack(const AnimationTrack&) = delete;
  AnimationTrack& operator=(const AnimationTrack&) = delete;

  virtual uint32_t getNumKeyFrames() const { return static_cast<uint32_t>(keyFrames_.size()); }
  virtual KeyFrame* getKeyFrame(uint32_t index) const { return index < keyFrames_.size() ? keyFrames_[index] : nullptr; }
  // A new key placed after every key whose time is <= t (equal times keep
  // their creation order); the caller fills it.
  virtual KeyFrame* createKeyFrame(float time);
  virtual void removeKeyFrame(uint32_t index);
  virtual void removeAllKeyFrames();
  // The keys around the time (see KAnimation for the index); returns the
  // interpolation factor in [0, 1]. A track without keys gives nulls and 0.
  virtual float getKeyFramesAtTime(const TimeIndex& timeIndex, KeyFrame** keyFrame1, KeyFrame** keyFrame2,
                                   uint32_t* firstKeyIndex = nullptr) const;
  // `out` gets the interpolated values; a track without keys leaves it as is.
  virtual void getInterpolatedKeyFrame(const TimeIndex& timeIndex, KeyFrame* out) const = 0;
  // Merges this track's key times into the sorted list `times`.
  virtual void _collectKeyFrameTimes(std::vector<float>& times) const;
  // Entry i = the number of this track's keys at or below times[i - 1].
  virtual void _buildKeyFrameIndexMap(const std::vector<float>& times);

  uint16_t getHandle() const { return handle_; }
  KAnimation* getParent() const { return parent_; }
  const std::vector<uint32_t>& keyFrameIndexMap() const { return keyFrameIndexMap_; }

  // "" when the keys are in time order, else what is wrong.
  std::string validate() const;

 protected:
  virtual KeyFrame* createKeyFrameImpl(float time) = 0;
  void keyFramesChanged();

  KAnimation* parent_;
  uint16_t handle_;
  std::vector<KeyFrame*> keyFrames_;  // owned
  std::vector<uint32_t> keyFrameIndexMap_;
};

class NodeAnimationTrack : public AnimationTrack {
 public:
  NodeAnimationTrack(KAnimation* parent, uint16_t handle) : AnimationTrack(parent, handle) {}

  virtual Bone* getAssociatedNode() const { return bone_; }
  virtual void setAssociatedNode(Bone* bone) { bone_ = bone; }
  TransformKeyFrame* getNodeKeyFrame(uint32_t index) const {
    return static_cast<TransformKeyFrame*>(getKeyFrame(index));
  }
  TransformKeyFrame* createNodeKeyFrame(float time) { return static_cast<TransformKeyFrame*>(createKeyFrame(time)); }
  // Component-wise interpolation, rotations included (not renormalised).
  void getInterpolatedKeyFrame(const TimeIndex& timeIndex, KeyFrame* out) const override;
  // Overwrites the bone's transform with the sampled key scaled by weight
  // (nothing without keys, with weight 0 or without a bone).
  virtual void applyToNode(Bone* bone, const TimeIndex& timeIndex, float weight) const;

 protected:
  KeyFrame* createKeyFrameImpl(float time) override { return new TransformKeyFrame(time); }

 private:
  Bone* bone_ = nullptr;  // not owned, may be null
};

class KAnimation {
 public:
  using TrackMap = std::map<uint16_t, NodeAnimationTrack*>;

  KAnimation(const std::string& name, float length) : name_(name), length_(length) {}
  ~KAnimation();
  KAnimation(const KAnimation&) = delete;
  KAnimation& operator=(const KAnimation&) = delete;

  const std::string& getName() const { return name_; }
  float getLength() const { return length_; }
  void setLength(float length) { length_ = length; }

  // One track per handle: a second one for a handle replaces (frees) the first.
  NodeAnimationTrack* createNodeTrack(uint16_t handle);
  NodeAnimationTrack* createNodeTrack(uint16_t handle, Bone* bone);
  bool hasNodeTrack(uint16_t handle) const { return tracks_.count(handle) != 0; }
  NodeAnimationTrack* getNodeTrack(uint16_t handle) const;
  uint32_t getNumNodeTracks() const { return static_cast<uint32_t>(tracks_.size()); }
  void destroyNodeTrack(uint16_t handle);
  void destroyAllNodeTracks();
  const TrackMap& getNodeTracks() const { return tracks_; }
  void optimise(bool) {}

  // Samples every track at `time` into the skeleton's bones of their
  // handles. With a mask, a bone's weight is weight x mask[handle] (0 past
  // the mask's end).
  void apply(Skeleton* skeleton, float time, float weight) const;
  void apply(Skeleton* skeleton, float time, float weight, const std::vector<float>* blendMask) const;
  // Rebuilds the merged key time list and every track's index map.
  void buildKeyFrameTimeList() const;
  // The time wrapped into the animation (a time equal to the length stays)
  // and its key index; rebuilds the list first when stale. A length <= 0 or
  // a time that is not finite samples at 0.
  TimeIndex _getTimeIndex(float time) const;

  // Every key frame or track change marks the merged key time list stale.
  void _keyFrameListChanged() { keyTimesDirty_ = true; }
  bool keyTimesDirty() const { return keyTimesDirty_; }
  const std::vector<float>& keyTimes() const { return keyTimes_; }

  std::string validate() const;

 private:
  std::string name_;
  float length_;
  TrackMap tracks_;  // owned
  // Rebuilt lazily by const sampling.
  mutable std::vector<float> keyTimes_;
  mutable bool keyTimesDirty_ = false;
};

}  // namespace kiln
