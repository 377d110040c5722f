#pragma once
// Rotations as quaternions, stored x, y, z, w (w the scalar part). Products
// read right to left like matrices: (a * b) rotates by b first, then by a.
#include <cmath>

#include "engine/core/Mat4.h"

namespace kiln {

struct Quaternion {
  float x = 0, y = 0, z = 0, w = 1;

  Quaternion() = default;
  Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
  static Quaternion identity() { return {}; }
  bool operator==(const Quaternion&) const = default;

  // The unit quaternion of a rotation by `radians` about `axis` (normalised
  // here); a zero axis gives the identity.
  static Quaternion fromAxisAngle(const Vec3& axis, float radians) {
    const float len = axis.length();
    if (!(len > 0) || !std::isfinite(len)) return {};
    const float s = std::sin(radians * 0.5f) / len;
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(radians * 0.5f)};
  }
  // The rotation held in the upper 3x3 of `m` (assumed orthonormal).
  static Quaternion fromRotationMatrix(const Mat4& m);

  Quaternion operator*(const Quaternion& b) const {
    return {w * b.x + x * b.w + y * b.z - z * b.y, w * b.y - x * b.z + y * b.w + z * b.x,
            w * b.z + x * b.y - y * b.x + z * b.w, w * b.w - x * b.x - y * b.y - z * b.z};
  }
  float dot(const Quaternion& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }
  float norm() const { return std::sqrt(dot(*this)); }
  // Scaled to unit length; a zero (or non-finite) quaternion becomes the identity.
  Quaternion normalized() const {
    const float n = norm();
    if (!(n > 0) || !std::isfinite(n)) return {};
    const float k = 1.0f / n;
    return {x * k, y * k, z * k, w * k};
  }
  Quaternion conjugate() const { return {-x, -y, -z, w}; }
  // The inverse of any non-zero quaternion (the conjugate for a unit one).
  Quaternion inverse() const {
    const float n2 = dot(*this);
    if (!(n2 > 0)) return {};
    const float k = 1.0f / n2;
    return {-x * k, -y * k, -z * k, w * k};
  }
  // v rotated by this unit quaternion: v + 2w (q x v) + 2 (q x (q x v)), q = (x, y, z).
  Vec3 rotate(const Vec3& v) const {
    const Vec3 q(x, y, z);
    const Vec3 t = q.cross(v);
    return v + t * (2.0f * w) + q.cross(t) * 2.0f;
  }
  // The unit quaternion's rotation matrix.
  Mat4 toMatrix() const { return Mat4::rotation(*this); }
};

inline Mat4 Mat4::rotation(const Quaternion& q) {
  Mat4 r;
  const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
  const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
  const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
  r.m[0] = 1 - 2 * (yy + zz);
  r.m[1] = 2 * (xy + wz);
  r.m[2] = 2 * (xz - wy);
  r.m[4] = 2 * (xy - wz);
  r.m[5] = 1 - 2 * (xx + zz);
  r.m[6] = 2 * (yz + wx);
  r.m[8] = 2 * (xz + wy);
  r.m[9] = 2 * (yz - wx);
  r.m[10] = 1 - 2 * (xx + yy);
  return r;
}

inline Mat4 Mat4::rotation(const Vec3& axis, float radians) {
  return rotation(Quaternion::fromAxisAngle(axis, radians));
}

inline Mat4 Mat4::fromTranslationRotationScale(const Vec3& t, const Quaternion& q, const Vec3& s) {
  Mat4 r = rotation(q);
  for (int row = 0; row < 3; ++row) {
    r.m[0 + row] *= s.x;
    r.m[4 + row] *= s.y;
    r.m[8 + row] *= s.z;
  }
  r.m[12] = t.x;
  r.m[13] = t.y;
  r.m[14] = t.z;
  return r;
}

inline Mat4 Mat4::createViewMatrix(const Vec3& eye, const Quaternion& orientation) {
  // Inverse of T(eye) * R: R^T * T(-eye).
  Mat4 r = rotation(orientation).transposed();
  const Vec3 t = r.transformVector(-eye);
  r.m[12] = t.x;
  r.m[13] = t.y;
  r.m[14] = t.z;
  return r;
}

inline Mat4 Mat4::perspective(float fovYDegrees, float aspect, float nearZ, float farZ) {
  Mat4 r;
  const float f = 1.0f / std::tan(fovYDegrees * 3.14159265358979f / 360.0f);
  r.m[0] = f / aspect;
  r.m[5] = f;
  r.m[10] = (farZ + nearZ) / (nearZ - farZ);
  r.m[11] = -1.0f;
  r.m[14] = 2.0f * farZ * nearZ / (nearZ - farZ);
  r.m[15] = 0.0f;
  return r;
}

inline Quaternion Quaternion::fromRotationMatrix(const Mat4& m) {
  // Shepperd's method: branch on the largest diagonal term for stability.
  const float m00 = m.m[0], m11 = m.m[5], m22 = m.m[10];
  const float trace = m00 + m11 + m22;
  Quaternion q;
  if (trace > 0) {
    const float s = std::sqrt(trace + 1.0f) * 2.0f;
    q.w = 0.25f * s;
    q.x = (m.m[6] - m.m[9]) / s;
    q.y = (m.m[8] - m.m[2]) / s;
    q.z = (m.m[1] - m.m[4]) / s;
  } else if (m00 > m11 && m00 > m22) {
    const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
    q.w = (m.m[6] - m.m[9]) / s;
    q.x = 0.25f * s;
    q.y = (m.m[4] + m.m[1]) / s;
    q.z = (m.m[8] + m.m[2]) / s;
  } else if (m11 > m22) {
    const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
    q.w = (m.m[8] - m.m[2]) / s;
    q.x = (m.m[4] + m.m[1]) / s;
    q.y = 0.25f * s;
    q.z = (m.m[9] + m.m[6]) / s;
  } else {
    const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
    q.w = (m.m[1] - m.m[4]) / s;
    q.x = (m.m[8] + m.m[2]) / s;
    q.y = (m.m[9] + m.m[6]) / s;
    q.z = 0.25f * s;
  }
  return q;
}

}  // namespace kiln
