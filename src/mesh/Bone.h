#pragma once
// Bone: one entry of a skeleton's flat bone list. Its transform is in model
// space (no parent); the inverse binding values are taken from it when the
// skeleton's binding pose is set.
#include <cstdint>

#include "engine/core/Quaternion.h"

namespace kiln {

struct Bone {
  explicit Bone(uint16_t h) : handle(h) {}

  uint16_t handle;
  Vec3 position{0, 0, 0};
  Vec3 scale{1, 1, 1};
  Quaternion orientation;
  Vec3 inverseBindingScale{1, 1, 1};
  Vec3 inverseBindingPosition{0, 0, 0};
  Quaternion inverseBindingOrientation;

  // The current transform becomes the binding pose.
  void setBindingPose();
  // The matrix that takes a vertex from the binding pose to the current one:
  // scale by the current scale, rotate by orientation x inverse binding
  // orientation, translate by position + that rotation of (scale x inverse
  // binding position). The rotation is normalised here, since animation
  // blends leave it off unit length (a zero one counts as the identity).
  Mat4 getOffsetTransform() const;
};

}  // namespace kiln
