#include "mesh/KAnimation.h"

#include <algorithm>

namespace kiln {

AnimationTrack::~AnimationTrack() {
  for (KeyFrame* key : keyFrames_) delete key;
}

void AnimationTrack::keyFramesChanged() {
  if (parent_) parent_->_keyFrameListChanged();
}

KeyFrame* AnimationTrack::createKeyFrame(float time) {
  KeyFrame* key = createKeyFrameImpl(time);
  const auto at = std::upper_bound(keyFrames_.begin(), keyFrames_.end(), time,
                                   [](float t, const KeyFrame* k) { return t < k->time; });
  keyFrames_.insert(at, key);
  keyFramesChanged();
  return key;
}

void AnimationTrack::removeKeyFrame(uint32_t index) {
  if (index >= keyFrames_.size()) return;
  delete keyFrames_[index];
  keyFrames_.erase(keyFrames_.begin() + index);
  keyFramesChanged();
}

void AnimationTrack::removeAllKeyFrames() {
  for (KeyFrame* key : keyFrames_) delete key;
  keyFrames_.clear();
  keyFramesChanged();
}

std::string AnimationTrack::validate() const {
  for (size_t i = 1; i < keyFrames_.size(); ++i)
    if (keyFrames_[i]->time < keyFrames_[i - 1]->time) return "key frames out of time order";
  return "";
}

KAnimation::~KAnimation() { destroyAllNodeTracks(); }

NodeAnimationTrack* KAnimation::createNodeTrack(uint16_t handle) {
  auto* track = new NodeAnimationTrack(this, handle);
  auto [it, inserted] = tracks_.emplace(handle, track);
  if (!inserted) {
    delete it->second;
    it->second = track;
  }
  _keyFrameListChanged();
  return track;
}

NodeAnimationTrack* KAnimation::createNodeTrack(uint16_t handle, Bone* bone) {
  NodeAnimationTrack* track = createNodeTrack(handle);
  track->setAssociatedNode(bone);
  return track;
}

NodeAnimationTrack* KAnimation::getNodeTrack(uint16_t handle) const {
  const auto it = tracks_.find(handle);
  return it == tracks_.end() ? nullptr : it->second;
}

void KAnimation::destroyNodeTrack(uint16_t handle) {
  const auto it = tracks_.find(handle);
  if (it == tracks_.end()) return;
  delete it->second;
  tracks_.erase(it);
  _keyFrameListChanged();
}

void KAnimation::destroyAllNodeTracks() {
  for (auto& [handle, track] : tracks_) delete track;
  tracks_.clear();
  _keyFrameListChanged();
}

std::string KAnimation::validate() const {
  for (const auto& [handle, track] : tracks_) {
    if (track->getHandle() != handle) return "track under another handle";
    if (track->getParent() != this) return "track of another animation";
    std::string e = track->validate();
    if (!e.empty()) return e;
  }
  return "";
}

}  // namespace kiln
