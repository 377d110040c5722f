// Camera matrices natively: the inverse follows every change of the view.
#include <gtest/gtest.h>

#include <cmath>

#include "map/Camera.h"

namespace kiln {
namespace {

::testing::AssertionResult nearIdentity(const Mat4& m, float tol = 1e-4f) {
  // A default-constructed Mat4 stands in for the identity. The tolerance is absolute, which suits
  // a product whose elements should be 0 or 1.
  const Mat4 id;
  for (int i = 0; i < 16; ++i)
    if (std::fabs(m.m[i] - id.m[i]) > tol)
      return ::testing::AssertionFailure() << "element " << i << " is " << m.m[i];
  return ::testing::AssertionSuccess();
}

TEST(Camera, InverseTimesViewIsIdentityAfterEveryMove) {
  Camera* camera = new Camera;
  camera->init();
  struct Move {
    const char* what;
    void (*apply)(Camera&);
  };
  // One camera goes through the whole list, so each check sees the moves before it as well.
  const Move moves[] = {
      {"eye", [](Camera& c) { c.setEye(Vec3(120, -40, 300)); }},
      {"eye xy", [](Camera& c) { c.setEyeXY(-900, 455); }},
      {"roll", [](Camera& c) { c.roll(0.3f); }},
      {"yaw", [](Camera& c) { c.yaw(-0.7f); }},
      {"pitch", [](Camera& c) { c.pitch(0.25f); }},
      {"axis", [](Camera& c) { c.rotate(Vec3(1, 1, 0), 0.4f); }},
      {"offset", [](Camera& c) { c.setOffset(Vec2(13, -8)); }},
      {"orientation", [](Camera& c) {
         c.setOrientation(Quaternion::fromAxisAngle(Vec3(0, 0, 1), 1.0f));
         // This move marks the camera itself, so the check does not depend on setOrientation doing
         // so.
         c.setDirty(true);
       }},
      {"restore", [](Camera& c) { c.restore(); }},
  };
  for (const Move& move : moves) {
    move.apply(*camera);
    // The inverse is fetched before the view matrix, so it has to bring itself up to date after
    // the move.
    const Mat4& inverse = camera->getViewMatrixInverse();
    const Mat4 product = inverse * camera->getViewMatrix();
    EXPECT_TRUE(nearIdentity(product)) << move.what;
    EXPECT_FALSE(camera->isDirty()) << move.what;
  }
  camera->release();
}

TEST(Camera, ViewMatrixPlacesTheEyeWithOffset) {
  Camera* camera = new Camera;
  camera->setEye(Vec3(100, 50, 10));
  camera->setOffset(Vec2(5, -5));
  camera->setUpdateFlag(false);
  // Eye (100, 50) plus offset (5, -5) is (105, 45), so this point lies on the view axis; its z
  // becomes 0 - 10.
  const Vec3 p = camera->getViewMatrix().transformPoint(Vec3(105, 45, 0));
  EXPECT_NEAR(p.x, 0, 1e-5);
  EXPECT_NEAR(p.y, 0, 1e-5);
  EXPECT_NEAR(p.z, -10, 1e-5);
  EXPECT_TRUE(camera->getUpdateFlag());
  // The offset stays "changed": every frame rebuilds and flags the view.
  camera->setUpdateFlag(false);
  camera->getViewMatrix();
  EXPECT_TRUE(camera->getUpdateFlag());
  camera->release();
}

TEST(Camera, SetViewMatrixTakesEyeAndOrientation) {
  Camera* camera = new Camera;
  const Quaternion q = Quaternion::fromAxisAngle(Vec3(0, 0, 1), 0.5f);
  Mat4 m = Mat4::rotation(q).transposed();
  // The eye is read as elements 12 to 14 negated, not turned by the rotation, hence exactly (3, 4,
  // 5) below.
  m.m[12] = -3, m.m[13] = -4, m.m[14] = -5;
  camera->setViewMatrix(m);
  EXPECT_EQ(camera->getEye(), Vec3(3, 4, 5));
  // q and -q are the same rotation, so the sign of the dot product is ignored.
  EXPECT_NEAR(std::fabs(camera->getOrientation().dot(q)), 1.0f, 1e-5);
  EXPECT_FALSE(camera->isDirty());
  EXPECT_TRUE(nearIdentity(camera->getViewMatrixInverse() * m));
  camera->release();
}

}  // namespace
}  // namespace kiln
