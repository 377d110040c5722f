#pragma once
// A camera of the game scene: an eye, an orientation, a zoom scale and an
// offset added to the eye, turned into a view matrix on demand.
#include "engine/core/Geometry.h"
#include "engine/core/Mat4.h"
#include "engine/core/Quaternion.h"
#include "engine/core/Ref.h"

namespace kiln {

class Camera : public Ref {
 public:
  Camera() = default;
  ~Camera() override = default;

  // Eye at (0, 0, the director's z eye), everything else as after restore().
  void init();
  // Eye z back to the director's z eye; the view and its inverse rebuilt.
  void restore();

  // Rebuilds the view when the eye, the orientation or the offset changed.
  virtual void updateMat();
  const Mat4& getViewMatrix();
  const Mat4& getViewMatrixInverse();
  // Takes a whole view matrix: the eye from its translation, the orientation
  // from its rotation.
  void setViewMatrix(const Mat4& m);

  const Vec3& getEye() const { return eye_; }
  void setEye(const Vec3& eye);
  // Moves only when x or y changes by more than 2^-23 (keeps an idle camera clean).
  void setEyeXY(float x, float y);
  const Vec3& getOffset() const { return offset_; }
  void setOffset(const Vec2& offset);
  const Quaternion& getOrientation() const { return orientation_; }
  void setOrientation(const Quaternion& q) { orientation_ = q; }
  // orientation = q * orientation.
  void rotate(const Quaternion& q);
  void rotate(const Vec3& axis, float radians);
  void roll(float radians);   // about the camera's own z
  void yaw(float radians);    // about its y
  void pitch(float radians);  // about its x

  // Zoom: the visible world extent is multiplied by the scale. A scale that
  // is not a positive finite number is refused (logged, the old one kept).
  float getScale() const { return scale_; }
  bool setScale(float scale);

  bool isDirty() const { return dirty_; }
  void setDirty(bool dirty) { dirty_ = dirty; }
  // Set whenever the view is rebuilt; scripts read and clear it.
  bool getUpdateFlag() const { return updateFlag_; }
  void setUpdateFlag(bool flag) { updateFlag_ = flag; }
  bool isOffsetChanged() const { return offsetChanged_; }

 protected:
  void rebuildView();

  Quaternion orientation_;
  Vec3 eye_;
  bool dirty_ = true;
  bool offsetChanged_ = false;
  bool inverseDirty_ = true;
  bool updateFlag_ = false;
  Mat4 view_;
  Mat4 inverseView_;
  float scale_ = 1.0f;
  Vec3 offset_;
};

}  // namespace kiln
