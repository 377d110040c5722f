/*
 * Walks a skeleton file chunk by chunk and fills a Skeleton through createBone and
 * createAnimation. importSkeleton dispatches on the chunk id; readAnimation consumes its nested
 * tracks and keys itself and steps back over the first header that is not its own, so the outer
 * loop reads that header again. Known chunks are read field by field, and only unknown ones rely
 * on the stored length.
 */
#include "mesh/SkeletonSerializer.h"

#include <string>

#include "mesh/Skeleton.h"

namespace kiln {

bool SkeletonSerializer::importSkeleton(ByteBuffer& buffer, Skeleton* skeleton) {
  skippedChunks_ = 0;
  bool complete = true;
  uint16_t headerId = 0;
  fileVersion_.clear();
  // Read here rather than through readFileHeader, which would also return false for a different
  // version.
  if (!buffer.readU16(headerId) || headerId != kHeaderChunkId || !readString(buffer, fileVersion_)) {
    complete = false;  // not even a header: nothing to read
  } else {
    uint16_t id = 0;
    while (buffer.remaining() > 0) {
      if (!readChunk(buffer, id)) {
        complete = false;
        break;
      }
      bool ok = true;
      if (id == SKELETON_BONE) {
        ok = readBone(buffer, skeleton);
      } else if (id == SKELETON_ANIMATION) {
        ok = readAnimation(buffer, skeleton);
      } else if (currentChunkLength_ >= kChunkHeaderSize &&
                 currentChunkLength_ - kChunkHeaderSize <= buffer.remaining()) {
        buffer.skip(currentChunkLength_ - kChunkHeaderSize);
        ++skippedChunks_;
      } else {
        ok = false;
      }
      if (!ok) {
        complete = false;
        break;
      }
    }
  }
  // Runs after a failed walk as well, so the bones kept from a truncated file have a binding pose.
  skeleton->SetBindingPose();
  return complete;
}

bool SkeletonSerializer::readBone(ByteBuffer& buffer, Skeleton* skeleton) {
  uint16_t handle = 0;
  float v[10];
  // The handle takes 2 bytes and the ten floats 40. Testing all 42 before createBone means a
  // truncated chunk neither adds a bone nor replaces one.
  if (buffer.remaining() < 2 + 40 || !buffer.readU16(handle) || !readFloats(buffer, v, 10)) return false;
  Bone* bone = skeleton->createBone(handle);
  bone->position = Vec3(v[0], v[1], v[2]);
  bone->orientation = Quaternion(v[3], v[4], v[5], v[6]);
  bone->scale = Vec3(v[7], v[8], v[9]);
  return true;
}

bool SkeletonSerializer::readAnimation(ByteBuffer& buffer, Skeleton* skeleton) {
  std::string name;
  float length = 0;
  if (!readString(buffer, name) || !buffer.readF32(length)) return false;
  KAnimation* animation = skeleton->createAnimation(name, length);
  uint16_t id = 0;
  while (readChunk(buffer, id)) {
    if (id != SKELETON_ANIMATION_TRACK) {
      stepBack(buffer);
      return true;
    }
    uint16_t handle = 0;
    if (!buffer.readU16(handle)) return false;
    // getBone gives null when no bone with this handle has been read yet.
    NodeAnimationTrack* track = animation->createNodeTrack(handle, skeleton->getBone(handle));
    while (readChunk(buffer, id)) {
      if (id != SKELETON_ANIMATION_TRACK_KEYFRAME) {
        // Leaves only the key loop; the track loop rereads this header and either starts the next
        // track or ends the animation.
        stepBack(buffer);
        break;
      }
      float v[11];
      if (!readFloats(buffer, v, 11)) return false;
      TransformKeyFrame* key = track->createNodeKeyFrame(v[0]);
      key->rotation = Quaternion(v[1], v[2], v[3], v[4]);
      key->translation = Vec3(v[5], v[6], v[7]);
      key->scale = Vec3(v[8], v[9], v[10]);
    }
    if (buffer.remaining() == 0) return true;
    // One to five leftover bytes cannot form a chunk header, so the file was cut. After a step
    // back at least 6 bytes remain and the loop goes on.
    if (buffer.remaining() < kChunkHeaderSize) return false;
  }
  // Data ended right after the animation's fields or its last track.
  return buffer.remaining() == 0;
}

}  // namespace kiln
