/*
 * Records the current transform's inverse as the binding pose and later builds the skinning matrix
 * from it.
 */
#include "mesh/Bone.h"

namespace kiln {

void Bone::setBindingPose() {
  inverseBindingPosition = -position;
  inverseBindingScale = Vec3(1.0f / scale.x, 1.0f / scale.y, 1.0f / scale.z);
  inverseBindingOrientation = orientation.inverse();
}

Mat4 Bone::getOffsetTransform() const {
  const Quaternion rotation = (orientation * inverseBindingOrientation).normalized();
  const Vec3 v(scale.x * inverseBindingPosition.x, scale.y * inverseBindingPosition.y,
               scale.z * inverseBindingPosition.z);
  // With position 2 unmoved and scale 1, this is 2 + (-2) = 0.
  const Vec3 translation = position + rotation.rotate(v);
  return Mat4::fromTranslationRotationScale(translation, rotation, scale);
}

}  // namespace kiln
