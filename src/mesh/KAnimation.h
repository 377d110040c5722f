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
struct Bone;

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

  // Every key frame or track change marks the merged key time list stale.
  void _keyFrameListChanged() { keyTimesDirty_ = true; }
  bool keyTimesDirty() const { return keyTimesDirty_; }
  const std::vector<float>& keyTimes() const { return keyTimes_; }

  std::string validate() const;

 private:
  std::string name_;
  float length_;
  TrackMap tracks_;  // owned
  std::vector<float> keyTimes_;
  bool keyTimesDirty_ = false;
};

}  // namespace kiln
