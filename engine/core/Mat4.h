#pragma once
// 3D vectors and 4x4 matrices, column-major like GL: m[col * 4 + row], the
// translation in m[12], m[13], m[14]. Products read right to left:
// (a * b) applied to p is a applied to (b applied to p).
#include <cmath>
#include <cstring>

namespace kiln {

struct Vec3 {
  float x = 0, y = 0, z = 0;
  Vec3() = default;
  Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
  bool operator==(const Vec3&) const = default;

  Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vec3 operator-() const { return {-x, -y, -z}; }
  Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
  Vec3& operator+=(const Vec3& o) { x += o.x; y += o.y; z += o.z; return *this; }
  Vec3& operator-=(const Vec3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
  Vec3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
  float dot(const Vec3& o) const { return x * o.x + y * o.y + z * o.z; }
  Vec3 cross(const Vec3& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
  float length() const { return std::sqrt(dot(*this)); }
  float lengthSquared() const { return dot(*this); }
  // The unit vector; a zero (or non-finite) vector comes back unchanged, never NaN.
  Vec3 normalized() const {
    const float len = length();
    if (!(len > 0) || !std::isfinite(len)) return *this;
    return *this * (1.0f / len);
  }
};

struct Quaternion;

struct Mat4 {
  float m[16];

  Mat4() { setIdentity(); }
  explicit Mat4(const float* values) { std::memcpy(m, values, sizeof m); }

  static Mat4 identity() { return Mat4(); }

  void setIdentity() {
    std::memset(m, 0, sizeof m);
    m[0] = m[5] = m[10] = m[15] = 1.0f;
  }
  bool isIdentity() const {
    static const Mat4 id;
    return std::memcmp(m, id.m, sizeof m) == 0;
  }

  static Mat4 translation(float x, float y, float z) {
    Mat4 r;
    r.m[12] = x;
    r.m[13] = y;
    r.m[14] = z;
    return r;
  }
  static Mat4 scale(float x, float y, float z) {
    Mat4 r;
    r.m[0] = x;
    r.m[5] = y;
    r.m[10] = z;
    return r;
  }
  // Rotation about z by `radians`, counter-clockwise seen from +z.
  static Mat4 rotationZ(float radians) {
    Mat4 r;
    const float c = std::cos(radians), s = std::sin(radians);
    r.m[0] = c;
    r.m[1] = s;
    r.m[4] = -s;
    r.m[5] = c;
    return r;
  }
  // The GL orthographic projection of the box [left, right] x [bottom, top] x [near, far].
  static Mat4 orthographic(float left, float right, float bottom, float top, float nearZ, float farZ) {
    Mat4 r;
    r.m[0] = 2.0f / (right - left);
    r.m[5] = 2.0f / (top - bottom);
    r.m[10] = -2.0f / (farZ - nearZ);
    r.m[12] = -(right + left) / (right - left);
    r.m[13] = -(top + bottom) / (top - bottom);
    r.m[14] = -(farZ + nearZ) / (farZ - nearZ);
    return r;
  }

  // Rotation by `radians` about `axis` (normalised here; a zero axis gives the identity).
  static Mat4 rotation(const Vec3& axis, float radians);
  // Rotation by a unit quaternion.
  static Mat4 rotation(const Quaternion& q);
  // translation * rotation * scale: scale first, then rotate, then move.
  static Mat4 fromTranslationRotationScale(const Vec3& translation, const Quaternion& rotation, const Vec3& scale);
  // The view matrix of a camera at `eye` turned by `orientation` (looking
  // down its own -z): the inverse of translation(eye) * rotation(orientation).
  static Mat4 createViewMatrix(const Vec3& eye, const Quaternion& orientation);
  // The GL perspective projection; `fovYDegrees` is the full vertical angle.
  static Mat4 perspective(float fovYDegrees, float aspect, float nearZ, float farZ);

  // The general inverse. A singular matrix gives false and leaves `out` alone.
  bool inverse(Mat4& out) const;
  // The inverse, or the identity for a singular matrix.
  Mat4 inverse() const {
    Mat4 r;
    if (!inverse(r)) r.setIdentity();
    return r;
  }
  Mat4 transposed() const {
    Mat4 r;
    for (int c = 0; c < 4; ++c)
      for (int row = 0; row < 4; ++row) r.m[row * 4 + c] = m[c * 4 + row];
    return r;
  }

  Mat4 operator*(const Mat4& b) const {
    Mat4 r;
    for (int col = 0; col < 4; ++col) {
      for (int row = 0; row < 4; ++row) {
        float sum = 0;
        for (int k = 0; k < 4; ++k) sum += m[k * 4 + row] * b.m[col * 4 + k];
        r.m[col * 4 + row] = sum;
      }
    }
    return r;
  }

  // The point (w = 1) and the direction (w = 0) transformed.
  Vec3 transformPoint(const Vec3& p) const {
    return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
            m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
  }
  Vec3 transformVector(const Vec3& v) const {
    return {m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
            m[2] * v.x + m[6] * v.y + m[10] * v.z};
  }

  bool operator==(const Mat4& o) const { return std::memcmp(m, o.m, sizeof m) == 0; }
};

}  // namespace kiln

#include "engine/core/Quaternion.h"
