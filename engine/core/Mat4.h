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
};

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
