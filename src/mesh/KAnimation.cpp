/*
 * Samples keyframe animations into a skeleton's bones. All tracks share one sorted, duplicate-free
 * list of key times; a sample time is searched in that list once, and each track's index map then
 * turns the position into its own key without another search. Adding or removing keys or tracks
 * only marks the list stale, and the next _getTimeIndex rebuilds the list and the maps together. A
 * TimeIndex therefore holds only until the next such change. apply runs the whole path: time
 * index, surrounding keys, interpolation, weighted write to the bone.
 */
#include "mesh/KAnimation.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "mesh/Bone.h"
#include "mesh/Skeleton.h"

namespace kiln {

AnimationTrack::~AnimationTrack() {
  for (KeyFrame* key : keyFrames_) delete key;
}

void AnimationTrack::keyFramesChanged() {
  if (parent_) parent_->_keyFrameListChanged();
}

KeyFrame* AnimationTrack::createKeyFrame(float time) {
  KeyFrame* key = createKeyFrameImpl(time);
  // Both the index map and getKeyFramesAtTime count on this order. Writing to a key's time later
  // neither re-sorts the track nor marks the list stale.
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

namespace {

Quaternion lerp(const Quaternion& a, const Quaternion& b, float f) {
  if (f == 1.0f) return b;
  const float g = 1.0f - f;
  return {g * a.x + f * b.x, g * a.y + f * b.y, g * a.z + f * b.z, g * a.w + f * b.w};
}

Vec3 lerp(const Vec3& a, const Vec3& b, float f) { return a + (b - a) * f; }

}  // namespace

float AnimationTrack::getKeyFramesAtTime(const TimeIndex& timeIndex, KeyFrame** keyFrame1, KeyFrame** keyFrame2,
                                         uint32_t* firstKeyIndex) const {
  const uint32_t n = static_cast<uint32_t>(keyFrames_.size());
  if (n == 0) {
    if (keyFrame1) *keyFrame1 = nullptr;
    if (keyFrame2) *keyFrame2 = nullptr;
    if (firstKeyIndex) *firstKeyIndex = 0;
    return 0;
  }
  // The first key at or after the time, found through the index map; a
  // position past the map counts as after the last key.
  const uint32_t candidate =
      timeIndex.keyIndex < keyFrameIndexMap_.size() ? keyFrameIndexMap_[timeIndex.keyIndex] : n;
  // With a single track of keys at 0, 1 and 2 and a length of 3, time 1.5 has candidate 2, so the
  // pair is keys 1 and 2 and the factor 0.5. Time 2.5 has candidate 3, so key 0 counts as lying at
  // 3 + 0 and the factor is again 0.5.
  const float t = timeIndex.timePos;
  uint32_t i1;
  KeyFrame* k2;
  float t2;
  if (candidate >= n) {
    // After the last key: from the last key round to the first.
    k2 = keyFrames_[0];
    t2 = (parent_ ? parent_->getLength() : 0) + k2->time;
    i1 = n - 1;
  } else {
    k2 = keyFrames_[candidate];
    t2 = k2->time;
    // A time exactly on the key, or before the first key, makes both ends the same key, so the
    // factor comes out 0.
    i1 = (candidate == 0 || t >= t2) ? candidate : candidate - 1;
  }
  KeyFrame* k1 = keyFrames_[i1];
  if (keyFrame1) *keyFrame1 = k1;
  if (keyFrame2) *keyFrame2 = k2;
  if (firstKeyIndex) *firstKeyIndex = i1;
  const float t1 = k1->time;
  if (t1 == t2) return 0;
  const float f = (t - t1) / (t2 - t1);
  // Keys past the length would extrapolate; keep the factor inside the segment.
  if (!(f > 0)) return 0;
  return f < 1 ? f : 1;
}

void AnimationTrack::_collectKeyFrameTimes(std::vector<float>& times) const {
  for (const KeyFrame* key : keyFrames_) {
    const auto at = std::lower_bound(times.begin(), times.end(), key->time);
    // Times are compared exactly, so equal ones share an entry and the list stays strictly
    // ascending, as validate expects.
    if (at == times.end() || *at != key->time) times.insert(at, key->time);
  }
}

void AnimationTrack::_buildKeyFrameIndexMap(const std::vector<float>& times) {
  const size_t n = times.size();
  // One entry more than times, for positions after the last time. For times 0, 1, 2 and keys at 0
  // and 2 the map becomes 0, 1, 1, 2.
  keyFrameIndexMap_.resize(n + 1);
  size_t j = 0;
  for (size_t i = 0; i <= n; ++i) {
    keyFrameIndexMap_[i] = static_cast<uint32_t>(j);
    while (i < n && j < keyFrames_.size() && times[i] >= keyFrames_[j]->time) ++j;
  }
}

void NodeAnimationTrack::getInterpolatedKeyFrame(const TimeIndex& timeIndex, KeyFrame* out) const {
  auto* result = static_cast<TransformKeyFrame*>(out);
  KeyFrame* a = nullptr;
  KeyFrame* b = nullptr;
  const float f = getKeyFramesAtTime(timeIndex, &a, &b);
  if (!a) return;
  const auto* k1 = static_cast<const TransformKeyFrame*>(a);
  const auto* k2 = static_cast<const TransformKeyFrame*>(b);
  if (f == 0) {
    result->translation = k1->translation;
    result->scale = k1->scale;
    result->rotation = k1->rotation;
    return;
  }
  result->rotation = lerp(k1->rotation, k2->rotation, f);
  result->translation = lerp(k1->translation, k2->translation, f);
  result->scale = lerp(k1->scale, k2->scale, f);
}

void NodeAnimationTrack::applyToNode(Bone* bone, const TimeIndex& timeIndex, float weight) const {
  if (keyFrames_.empty() || weight == 0 || !bone) return;
  TransformKeyFrame k(timeIndex.timePos);
  getInterpolatedKeyFrame(timeIndex, &k);
  // The weight pulls the sample towards the neutral transform, not towards the bone's old one: at
  // 0.5, translation 4 becomes 2 and scale 3 becomes 1 + 2 * 0.5 = 2.
  bone->position = k.translation * weight;
  // The result may be off unit length; Bone::getOffsetTransform normalises it.
  bone->orientation = lerp(Quaternion::identity(), k.rotation, weight);
  if (weight == 1.0f)
    bone->scale = k.scale;
  else
    bone->scale = Vec3(1, 1, 1) + (k.scale - Vec3(1, 1, 1)) * weight;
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
    log("animation %s: a second track for bone %u replaces the first", name_.c_str(), unsigned{handle});
    // emplace left the old track in place, so it is freed and swapped by hand; pointers to it or
    // its keys are dead from here on.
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

void KAnimation::buildKeyFrameTimeList() const {
  keyTimes_.clear();
  for (const auto& [handle, track] : tracks_) track->_collectKeyFrameTimes(keyTimes_);
  // Needs its own loop: a map covers the complete list, which exists only after every track has
  // added its times.
  for (const auto& [handle, track] : tracks_) track->_buildKeyFrameIndexMap(keyTimes_);
  keyTimesDirty_ = false;
}

TimeIndex KAnimation::_getTimeIndex(float time) const {
  if (keyTimesDirty_) buildKeyFrameTimeList();
  TimeIndex index;
  // Written as !(length_ > 0) so that a NaN length is caught as well.
  if (!(length_ > 0) || !std::isfinite(length_) || !std::isfinite(time)) time = 0;
  // Length 2 and time 5: 5 - 2 * 2 = 1. Time 2 is not above the length and stays 2, while 4
  // becomes 0.
  if (time > length_) time -= length_ * std::trunc(time / length_);
  index.timePos = time;
  index.keyIndex =
      static_cast<uint32_t>(std::lower_bound(keyTimes_.begin(), keyTimes_.end(), time) - keyTimes_.begin());
  return index;
}

void KAnimation::apply(Skeleton* skeleton, float time, float weight) const { apply(skeleton, time, weight, nullptr); }

void KAnimation::apply(Skeleton* skeleton, float time, float weight, const std::vector<float>* blendMask) const {
  if (!skeleton) return;
  const TimeIndex index = _getTimeIndex(time);
  for (const auto& [handle, track] : tracks_) {
    Bone* bone = skeleton->getBone(handle);
    if (!bone) continue;
    float w = weight;
    // A bone with weight 0 is skipped by applyToNode and keeps the transform it had.
    if (blendMask) w *= handle < blendMask->size() ? (*blendMask)[handle] : 0.0f;
    track->applyToNode(bone, index, w);
  }
}

std::string KAnimation::validate() const {
  for (const auto& [handle, track] : tracks_) {
    if (track->getHandle() != handle) return "track under another handle";
    if (track->getParent() != this) return "track of another animation";
    std::string e = track->validate();
    if (!e.empty()) return e;
    // While the list is stale the maps may lag behind the tracks, so they are compared only when
    // it is current.
    if (!keyTimesDirty_) {
      if (track->keyFrameIndexMap().size() != keyTimes_.size() + 1) return "index map of another length";
      for (size_t i = 1; i < track->keyFrameIndexMap().size(); ++i)
        if (track->keyFrameIndexMap()[i] < track->keyFrameIndexMap()[i - 1]) return "index map not ascending";
    }
  }
  for (size_t i = 1; i < keyTimes_.size(); ++i)
    if (!(keyTimes_[i - 1] < keyTimes_[i])) return "key times not strictly ascending";
  return "";
}

}  // namespace kiln
