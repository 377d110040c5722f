#pragma once
// SkeletonSerializer: reads a skeleton file (bones and animations, in any
// order after the header) into a Skeleton, then sets the binding pose. The
// version string is read but not required. The walk stops at the first read
// that fails; a chunk it does not know is skipped by its length when that
// fits, else the walk stops. Tracks and keys end at the first chunk that is
// not theirs.
#include <cstdint>

#include "mesh/Serializer.h"

namespace kiln {

class Skeleton;

enum SkeletonChunkId : uint16_t {
  SKELETON_HEADER = 0x1000,
  SKELETON_BONE = 0x2000,
  SKELETON_ANIMATION = 0x4000,
  SKELETON_ANIMATION_TRACK = 0x4100,
  SKELETON_ANIMATION_TRACK_KEYFRAME = 0x4110,
};

class SkeletonSerializer : public Serializer {
 public:
  static constexpr const char* kVersion = "[Serializer_v1.10]";

  SkeletonSerializer() { version_ = kVersion; }

  // False when the walk ended early (truncated or malformed data); what was
  // read stays in the skeleton either way, with its binding pose set.
  bool importSkeleton(ByteBuffer& buffer, Skeleton* skeleton);
  // Unknown chunks passed over by their length.
  uint32_t skippedChunks() const { return skippedChunks_; }

 private:
  bool readBone(ByteBuffer& buffer, Skeleton* skeleton);
  bool readAnimation(ByteBuffer& buffer, Skeleton* skeleton);

  uint32_t skippedChunks_ = 0;
};

}  // namespace kiln
