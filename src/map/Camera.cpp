/*
 * Holds an eye point, an orientation and a scale, and turns the first two into a view matrix only
 * when one is asked for. Moves and turns raise dirty_, and both matrix getters go through
 * updateMat, so several changes between two reads cost one rebuild. The inverse has a flag of its
 * own because it is computed later still, from the finished view. The scale does not enter the
 * view matrix: GameScene applies it to the projection.
 */
#include "map/Camera.h"

#include <cmath>

#include "engine/app/Director.h"
#include "engine/core/Log.h"

namespace kiln {
namespace {
constexpr float kEyeEpsilon = 1.0f / 8388608.0f;  // 2^-23

float directorZEye() { return Director::hasInstance() ? Director::getInstance()->getZEye() : 0.0f; }
}  // namespace

void Camera::init() {
  eye_ = Vec3(0, 0, 0);
  restore();
}

void Camera::restore() {
  eye_.z = directorZEye();
  inverseDirty_ = true;
  dirty_ = true;
}

void Camera::rebuildView() {
  view_ = Mat4::createViewMatrix(eye_ + offset_, orientation_);
  updateFlag_ = true;
  dirty_ = false;
  inverseDirty_ = true;  // the cached inverse belongs to the old view
}

void Camera::updateMat() {
  if (dirty_ || offsetChanged_) rebuildView();
}

const Mat4& Camera::getViewMatrix() {
  updateMat();
  return view_;
}

const Mat4& Camera::getViewMatrixInverse() {
  updateMat();
  if (inverseDirty_) {
    inverseView_ = view_.inverse();
    inverseDirty_ = false;
  }
  return inverseView_;
}

void Camera::setViewMatrix(const Mat4& m) {
  view_ = m;
  eye_ = Vec3(-m.m[12], -m.m[13], -m.m[14]);
  // The transpose of a pure rotation is its inverse, so this turns the view's world-to-camera
  // rotation back into the camera's own.
  orientation_ = Quaternion::fromRotationMatrix(m.transposed()).normalized();
  dirty_ = false;
  updateFlag_ = true;
  inverseDirty_ = true;
}

void Camera::setEye(const Vec3& eye) {
  eye_ = eye;
  dirty_ = true;
}

void Camera::setEyeXY(float x, float y) {
  // Returns only when both axes stay within the epsilon; a move on one axis stores both.
  if (!(std::fabs(x - eye_.x) > kEyeEpsilon) && !(std::fabs(y - eye_.y) > kEyeEpsilon)) return;
  eye_.x = x;
  eye_.y = y;
  dirty_ = true;
}

void Camera::setOffset(const Vec2& offset) {
  offset_.x = offset.x;
  offset_.y = offset.y;
  offsetChanged_ = true;
}

void Camera::rotate(const Quaternion& q) {
  orientation_ = q * orientation_;
  dirty_ = true;
}

void Camera::rotate(const Vec3& axis, float radians) { rotate(Quaternion::fromAxisAngle(axis, radians).normalized()); }

// The local axis is first turned into world space by the current orientation, so the turn follows
// the ones made before.
void Camera::roll(float radians) { rotate(orientation_.rotate(Vec3(0, 0, 1)), radians); }
void Camera::yaw(float radians) { rotate(orientation_.rotate(Vec3(0, 1, 0)), radians); }
void Camera::pitch(float radians) { rotate(orientation_.rotate(Vec3(1, 0, 0)), radians); }

bool Camera::setScale(float scale) {
  // The negated test also catches NaN, for which scale <= 0 would be false. GameScene divides by
  // this value.
  if (!(scale > 0) || !std::isfinite(scale)) {
    log("Camera: refused scale %g (must be a positive finite number); keeping %g", static_cast<double>(scale),
        static_cast<double>(scale_));
    return false;
  }
  scale_ = scale;
  return true;
}

}  // namespace kiln
