// Quaternion and matrix operations against values worked out by hand and
// against each other (a rotation matrix and its quaternion agree).
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/core/Mat4.h"
#include "engine/core/Quaternion.h"

using namespace kiln;

namespace {

constexpr float kPi = 3.14159265358979f;

// The components are compared one by one, so a failure shows which axis is off.
void expectNear(const Vec3& a, const Vec3& b, float eps = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// Relies on a default-constructed Mat4 being the identity.
void expectIdentity(const Mat4& m, float eps = 1e-4f) {
  const Mat4 id;
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i], id.m[i], eps) << "element " << i;
}

}  // namespace

TEST(MathTest, AxisAngleRotationsTurnCounterClockwise) {
  struct Case {
    Vec3 axis;
    float angle;
    Vec3 in, out;
  } cases[] = {
      {{0, 0, 1}, kPi / 2, {1, 0, 0}, {0, 1, 0}},
      {{0, 0, 5}, kPi / 2, {1, 0, 0}, {0, 1, 0}},  // the axis is normalised
      {{1, 0, 0}, kPi / 2, {0, 1, 0}, {0, 0, 1}},
      {{0, 1, 0}, kPi / 2, {0, 0, 1}, {1, 0, 0}},
      {{0, 0, 0}, kPi / 2, {1, 2, 3}, {1, 2, 3}},  // a zero axis turns nothing
  };
  // Each case runs through the quaternion and the matrix built from the same axis and angle, so a
  // sign error in either one shows.
  for (const Case& c : cases) {
    const Quaternion q = Quaternion::fromAxisAngle(c.axis, c.angle);
    expectNear(q.rotate(c.in), c.out);
    expectNear(Mat4::rotation(c.axis, c.angle).transformVector(c.in), c.out);
  }
  // The matrix form agrees with the z rotation the 2D nodes already use.
  const Mat4 a = Mat4::rotation(Vec3(0, 0, 1), 0.7f), b = Mat4::rotationZ(0.7f);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], 1e-6f);
}

// The order matters for the chosen vector. Turning (0, 1, 0) about x first gives (0, 0, 1), which
// the z turn leaves alone; about z first it would give (-1, 0, 0).
TEST(MathTest, ProductsApplyTheRightOperandFirst) {
  const Quaternion a = Quaternion::fromAxisAngle({0, 0, 1}, kPi / 2);
  const Quaternion b = Quaternion::fromAxisAngle({1, 0, 0}, kPi / 2);
  const Vec3 v(0, 1, 0);
  expectNear((a * b).rotate(v), a.rotate(b.rotate(v)));
  const Mat4 ma = Mat4::rotation(a), mb = Mat4::rotation(b);
  expectNear((ma * mb).transformVector(v), (a * b).rotate(v));
}

TEST(MathTest, MatrixToQuaternionRoundTrips) {
  // The fixed seed gives the same rotations on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-1, 1);
  for (int i = 0; i < 200; ++i) {
    // Normalised because only a unit quaternion stands for a pure rotation.
    const Quaternion q = Quaternion(u(rng), u(rng), u(rng), u(rng)).normalized();
    const Quaternion back = Quaternion::fromRotationMatrix(Mat4::rotation(q));
    // q and -q are the same rotation.
    EXPECT_NEAR(std::fabs(q.dot(back)), 1.0f, 1e-4f);
  }
}

TEST(MathTest, InverseTimesMatrixIsTheIdentity) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-3, 3);
  for (int i = 0; i < 100; ++i) {
    const Quaternion q = Quaternion(u(rng), u(rng), u(rng), u(rng)).normalized();
    // The scale factors lie between 1 and 4, at 0.5 and at 2. None comes near zero, so each matrix
    // has an inverse.
    const Mat4 m = Mat4::fromTranslationRotationScale({u(rng), u(rng), u(rng)}, q,
                                                      {1 + std::fabs(u(rng)), 0.5f, 2});
    Mat4 inv;
    ASSERT_TRUE(m.inverse(inv));
    expectIdentity(inv * m);
    expectIdentity(m * inv);
  }
  // A zero y scale makes the determinant zero. The output starts as a translation to show that a
  // failed inverse leaves it untouched, while the form without an output returns the identity.
  Mat4 singular = Mat4::scale(1, 0, 1), out = Mat4::translation(1, 2, 3);
  EXPECT_FALSE(singular.inverse(out));
  EXPECT_EQ(out, Mat4::translation(1, 2, 3));
  expectIdentity(singular.inverse());
}

TEST(MathTest, ViewMatrixUndoesTheCameraPlacement) {
  const Quaternion q = Quaternion::fromAxisAngle({0.3f, 1, 0.2f}, 0.9f);
  // With a coordinate of 500, float rounding is larger, hence the tolerance of 1e-3 below.
  const Vec3 eye(10, -4, 500);
  const Mat4 view = Mat4::createViewMatrix(eye, q);
  // The eye maps to the origin; a point ahead of the camera lands on -z.
  expectNear(view.transformPoint(eye), {0, 0, 0}, 1e-3f);
  expectNear(view.transformPoint(eye + q.rotate({0, 0, -7})), {0, 0, -7}, 1e-3f);
  expectIdentity(view * Mat4::fromTranslationRotationScale(eye, q, {1, 1, 1}), 1e-3f);
  // An unturned camera is a plain translation.
  EXPECT_EQ(Mat4::createViewMatrix({1, 2, 3}, Quaternion()), Mat4::translation(-1, -2, -3));
}

TEST(MathTest, PerspectiveMapsTheFrustumToClipSpace) {
  const Mat4 p = Mat4::perspective(60, 2.0f, 1, 100);
  // Multiplies by the column-major matrix with w = 1 and then divides by the resulting w, as the
  // graphics pipeline does after the vertex stage.
  auto clip = [&](Vec3 v) {
    const float* m = p.m;
    const float x = m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12];
    const float y = m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13];
    const float z = m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14];
    const float w = m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15];
    return Vec3(x / w, y / w, z / w);
  };
  // The near plane at distance 1 maps to depth -1 and the far plane at 100 to depth 1.
  expectNear(clip({0, 0, -1}), {0, 0, -1});
  expectNear(clip({0, 0, -100}), {0, 0, 1}, 1e-4f);
  // The top edge at distance d is d * tan(30 degrees).
  const float d = 10, top = d * std::tan(kPi / 6);
  // Depth after the divide depends on z alone, so the expected value comes from the point on the
  // axis at the same distance.
  expectNear(clip({0, top, -d}), {0, 1, clip({0, 0, -d}).z});
  // The aspect ratio is 2, so the right edge is twice as far out as the top: about 11.55 against
  // 5.77 at distance 10.
  expectNear(clip({2 * top, 0, -d}), {1, 0, clip({0, 0, -d}).z});
}

TEST(MathTest, ZeroVectorsStayFinite) {
  // Dividing by a zero length would give NaN, so each of these has a fixed result instead.
  EXPECT_EQ(Vec3().normalized(), Vec3());
  EXPECT_EQ(Quaternion(0, 0, 0, 0).normalized(), Quaternion());
  EXPECT_EQ(Quaternion(0, 0, 0, 0).inverse(), Quaternion());
}
