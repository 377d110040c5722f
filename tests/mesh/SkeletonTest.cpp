// Skeletons from the independent writer's files, offset transforms and CPU
// skinning against a double-precision reference, skeleton instances.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

#include "MeshTestFiles.h"
#include "mesh/MeshSerializer.h"
#include "mesh/SkeletonInstance.h"
#include "mesh/SkeletonSerializer.h"

namespace kiln {
namespace {

using meshtest::Bytes;
using meshtest::fixture;
using meshtest::presentMesh;
using meshtest::presentSkeleton;

// Checks skeletons from file bytes through to skinned vertices. The SkeletonFile tests read
// fixture, shortened or random bytes, or build tracks by hand, and check what is kept and that it
// passes validate(). The OffsetTransform tests compare a bone's float matrix with expected points
// or with referenceOffset, which works the same formula in doubles. The skinning tests hand such
// matrices to AnimateVertices and compare the positions it writes with known values or a sum done
// in the test. A matrix measures the move away from the binding pose, so a pose is bound first,
// then changed, then the matrix is taken.
void expectVec(const Vec3& v, float x, float y, float z) {
  EXPECT_FLOAT_EQ(v.x, x);
  EXPECT_FLOAT_EQ(v.y, y);
  EXPECT_FLOAT_EQ(v.z, z);
}

// getNumBones gives the highest handle plus one, not the number of bones: with handles 0 and 2 in
// the file it is 3, and handle 1 gives null. A loop over the handles has to test each pointer.
TEST(SkeletonFile, GapsLeaveEmptyEntriesAndIdentityMatrices) {
  auto s = presentSkeleton(fixture("gaps.skeleton"));
  ASSERT_EQ(s->GetState(), Loaded);
  EXPECT_EQ(s->GetData(), nullptr);
  EXPECT_EQ(s->getNumBones(), 3u);
  ASSERT_NE(s->getBone(0), nullptr);
  EXPECT_EQ(s->getBone(1), nullptr);
  ASSERT_NE(s->getBone(2), nullptr);
  EXPECT_EQ(s->getBone(3), nullptr);
  expectVec(s->getBone(2)->position, 4, 5, 6);
  // The inverse values undo the pose the bone was bound in: the position is negated, and 0.5 is
  // the reciprocal of a scale of 2.
  expectVec(s->getBone(2)->inverseBindingPosition, -4, -5, -6);
  expectVec(s->getBone(2)->inverseBindingScale, 0.5f, 0.5f, 0.5f);
  // One matrix per handle, gaps included, so the array needs getNumBones() entries. The 42 put
  // into entry 1 makes sure that a matrix the call never touched cannot pass for the identity.
  Mat4 m[3];
  m[1].m[0] = 42;  // overwritten
  s->_getBoneMatrices(m);
  EXPECT_EQ(m[1], Mat4::identity()) << "a gap gives the identity";
  EXPECT_EQ(s->createBone()->handle, 3) << "automatic handles continue past the highest";
  EXPECT_EQ(s->validate(), "");
}

TEST(SkeletonFile, TrailingBytesUnknownChunksAndBadLengths) {
  // `complete` is what importSkeleton returns. An unknown chunk with a good length is stepped over
  // and counted, and reading goes on; a bad length gives no place to go on from, so reading stops
  // and the bones read so far stay.
  struct Case {
    const char* file;
    uint32_t bones;
    bool complete;
    uint32_t skipped;
  } cases[] = {
      {"trailing.skeleton", 2, false, 0},
      {"unknown.skeleton", 2, true, 1},
      {"unknown_bad_length.skeleton", 1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string bytes = fixture(c.file);
    auto s = std::make_unique<Skeleton>("s", 0, nullptr);
    ByteBuffer buffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
    SkeletonSerializer reader;
    EXPECT_EQ(reader.importSkeleton(buffer, s.get()), c.complete);
    EXPECT_EQ(reader.skippedChunks(), c.skipped);
    EXPECT_EQ(s->getNumBones(), c.bones);
    // The handles run from 0 without gaps here. ASSERT leaves the test on a null, which guards the
    // use of bone 0 below.
    for (uint32_t h = 0; h < c.bones; ++h) ASSERT_NE(s->getBone(static_cast<uint16_t>(h)), nullptr);
    // The bones read get their binding pose.
    EXPECT_FLOAT_EQ(s->getBone(0)->inverseBindingScale.x, 1.0f);
    EXPECT_EQ(s->validate(), "");

    // Presented as the registry does: an early stop is logged, the bones stay.
    test::LogCapture logs;
    auto presented = presentSkeleton(bytes, "effect/mesh/t.skeleton");
    EXPECT_EQ(presented->getNumBones(), c.bones);
    EXPECT_EQ(logs.count("skeleton effect/mesh/t.skeleton: reading stopped"), c.complete ? 0u : 1u);
  }
}

TEST(SkeletonFile, AnimationsTracksAndKeys) {
  auto s = presentSkeleton(fixture("animations.skeleton"));
  ASSERT_EQ(s->validate(), "");
  EXPECT_EQ(s->getNumBones(), 2u);
  expectVec(s->getBone(0)->position, 9, 9, 9);  // a repeated handle replaces the bone
  // Three and not four, although "walk" comes twice in the file: a name holds one animation, as a
  // handle holds one bone or one track.
  ASSERT_EQ(s->getNumAnimations(), 3u);
  EXPECT_EQ(s->getAnimation(0u)->getName(), "idle");
  EXPECT_EQ(s->getAnimation(1u)->getName(), "walk");
  EXPECT_EQ(s->getAnimation(2u)->getName(), "z_last");
  EXPECT_EQ(s->getAnimation(3u), nullptr);

  // The second "walk" replaced the first.
  KAnimation* walk = s->getAnimation("walk");
  ASSERT_NE(walk, nullptr);
  EXPECT_FLOAT_EQ(walk->getLength(), 2.0f);
  ASSERT_EQ(walk->getNumNodeTracks(), 1u);
  ASSERT_TRUE(walk->hasNodeTrack(1));
  EXPECT_EQ(walk->getNodeTrack(1)->getAssociatedNode(), s->getBone(1)) << "read after the bones: bound";
  EXPECT_EQ(walk->getNodeTrack(1)->getNumKeyFrames(), 1u);

  // Keys at 0.5, 0, 0.5 are kept in time order, equal times in file order;
  // a second track for handle 1 replaced the first.
  KAnimation* last = s->getAnimation("z_last");
  ASSERT_EQ(last->getNumNodeTracks(), 1u);
  NodeAnimationTrack* track = last->getNodeTrack(1);
  // The tracks are not merged: adding the second one's key to the first one's three would give 4.
  // The scale of 3 marks the key that is left as the second track's.
  ASSERT_EQ(track->getNumKeyFrames(), 1u);
  expectVec(track->getNodeKeyFrame(0)->scale, 3, 3, 3);
  EXPECT_TRUE(last->keyTimesDirty());

  KAnimation* idle = s->getAnimation("idle");
  // An animation without a track is valid and can be found by name like the others.
  EXPECT_EQ(idle->getNumNodeTracks(), 0u);
  EXPECT_TRUE(s->hasAnimation("idle"));
  s->removeAnimation("idle");
  EXPECT_FALSE(s->hasAnimation("idle"));
  EXPECT_EQ(s->getNumAnimations(), 2u);
  EXPECT_EQ(s->validate(), "");

  s->Depresent(false);
  EXPECT_EQ(s->getNumBones(), 0u);
  EXPECT_EQ(s->getNumAnimations(), 0u);
}

TEST(SkeletonFile, KeyOrderAndTrackOperations) {
  Skeleton s("s", 0, nullptr);
  KAnimation* a = s.createAnimation("a", 1);
  NodeAnimationTrack* t = a->createNodeTrack(0);
  // The translations tag the two keys at 0.5, whose times cannot tell them apart. Created as 0.5
  // (x = 1), 0, 0.5 (x = 2), they end up as 0, 0.5 (x = 1), 0.5 (x = 2): a new key goes behind
  // those of equal time.
  t->createNodeKeyFrame(0.5f)->translation = Vec3(1, 0, 0);
  t->createNodeKeyFrame(0.0f);
  t->createNodeKeyFrame(0.5f)->translation = Vec3(2, 0, 0);
  ASSERT_EQ(t->getNumKeyFrames(), 3u);
  EXPECT_EQ(t->getNodeKeyFrame(0)->time, 0.0f);
  EXPECT_EQ(t->getNodeKeyFrame(1)->translation.x, 1.0f);
  EXPECT_EQ(t->getNodeKeyFrame(2)->translation.x, 2.0f);
  EXPECT_EQ(t->validate(), "");
  // Removal closes the gap: the key with x = 2 moves from index 2 to index 1, so an index taken
  // earlier may name another key afterwards.
  t->removeKeyFrame(1);
  EXPECT_EQ(t->getNodeKeyFrame(1)->translation.x, 2.0f);
  t->removeKeyFrame(7);  // past the end: nothing
  EXPECT_EQ(t->getNumKeyFrames(), 2u);
  a->destroyNodeTrack(0);
  EXPECT_FALSE(a->hasNodeTrack(0));
  // Handle 9 never had a track, so this has to be a no-op, like removing key 7 above.
  a->destroyNodeTrack(9);
  EXPECT_TRUE(a->keyTimesDirty());
}

TEST(SkeletonFile, EveryTruncationStopsSafely) {
  const std::string whole = fixture("animations.skeleton");
  // The cuts run from 0, the empty file, up to and including the whole one. How many bones a cut
  // leaves is not checked, just that they are consistent.
  for (size_t n = 0; n <= whole.size(); ++n) {
    auto s = presentSkeleton(whole.substr(0, n));
    ASSERT_EQ(s->validate(), "") << n;
  }
  // Garbage after a header: any chunk ids and lengths end without a hang.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    // The header carries the real version, so that the reader gets past it and meets the random
    // bytes as chunks.
    std::string bytes = Bytes().u16(0x1000).str(SkeletonSerializer::kVersion).str();
    // About 16 of the 64 bytes become 0x20, the others are the low 8 bits of a fresh draw. The
    // seed is fixed, so a failing round fails again on the next run.
    for (int i = 0; i < 64; ++i) bytes += static_cast<char>(rng() % 4 == 0 ? 0x20 : rng());
    auto s = presentSkeleton(bytes);
    ASSERT_EQ(s->validate(), "");
  }
}

// ---------------------------------------------------------------- offset transforms

struct DQuat {
  double x, y, z, w;
  // Hamilton product: a * b turns a vector by b first and then by a, so the operands cannot be
  // swapped.
  DQuat operator*(const DQuat& b) const {
    return {w * b.x + x * b.w + y * b.z - z * b.y, w * b.y - x * b.z + y * b.w + z * b.x,
            w * b.z + x * b.y - y * b.x + z * b.w, w * b.w - x * b.x - y * b.y - z * b.z};
  }
};
using D3 = std::array<double, 3>;

DQuat d(const Quaternion& q) { return {q.x, q.y, q.z, q.w}; }

// v rotated by q (normalised here) as q v q*.
D3 rotate(DQuat q, const D3& v) {
  const double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  // Written as !(n > 0) so that a NaN length comes here as well as zero. A zero quaternion leaves
  // v unturned, the same rule ZeroRotationCountsAsIdentity sets for the bone.
  if (!(n > 0)) return v;
  q = {q.x / n, q.y / n, q.z / n, q.w / n};
  // The vector goes in with w = 0. The conjugate can stand for the inverse just because q was
  // brought to unit length above.
  const DQuat r = q * DQuat{v[0], v[1], v[2], 0} * DQuat{-q.x, -q.y, -q.z, q.w};
  return {r.x, r.y, r.z};
}

// Where the bone's offset transform takes x: position + R (scale . (x + inverse binding position)).
D3 referenceOffset(const Bone& b, const D3& x) {
  const DQuat inv = d(b.inverseBindingOrientation);
  // The right factor acts first: it takes the binding orientation back, then the current one is
  // applied. The product may be off unit length, which rotate corrects.
  const DQuat r = d(b.orientation) * inv;
  // Scaling comes before the turn; with unequal factors the other order gives another point. Just
  // the current scale enters: a bone bound at 2 and still at 2 doubles the sum in the brackets.
  const D3 v = {b.scale.x * (x[0] + b.inverseBindingPosition.x), b.scale.y * (x[1] + b.inverseBindingPosition.y),
                b.scale.z * (x[2] + b.inverseBindingPosition.z)};
  const D3 rv = rotate(r, v);
  return {b.position.x + rv[0], b.position.y + rv[1], b.position.z + rv[2]};
}

TEST(OffsetTransform, BindingPoseIsTheIdentityAndAMoveIsATranslation) {
  Bone b(0);
  b.position = Vec3(1, 2, 3);
  b.setBindingPose();
  const Mat4 m = b.getOffsetTransform();
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i], Mat4::identity().m[i], 1e-6) << i;
  // x goes from 1 to 2 while the binding stays at 1, so the matrix adds 1 to x and (5, 6, 7) lands
  // on (6, 6, 7).
  b.position = Vec3(2, 2, 3);
  const Mat4 moved = b.getOffsetTransform();
  const Vec3 p = moved.transformPoint(Vec3(5, 6, 7));
  expectVec(p, 6, 6, 7);
}

TEST(OffsetTransform, ZeroRotationCountsAsIdentity) {
  Bone b(0);
  b.setBindingPose();
  // Set after binding, so that just the current orientation is zero. Dividing by its length would
  // give NaN; counted as no turn, it leaves the move by 1 in x.
  b.orientation = Quaternion(0, 0, 0, 0);
  b.position = Vec3(1, 0, 0);
  const Vec3 p = b.getOffsetTransform().transformPoint(Vec3(1, 1, 1));
  expectVec(p, 2, 1, 1);
}

TEST(OffsetTransform, MatchesTheDoublePrecisionReference) {
  std::mt19937 rng(29);
  // Scales start at 0.5 to stay away from 0, which has no reciprocal for the inverse binding
  // scale.
  std::uniform_real_distribution<float> u(-1, 1), s(0.5f, 2.0f);
  for (int round = 0; round < 500; ++round) {
    Bone b(0);
    b.position = Vec3(u(rng) * 5, u(rng) * 5, u(rng) * 5);
    b.orientation = Quaternion(u(rng), u(rng), u(rng), u(rng)).normalized();
    b.scale = Vec3(s(rng), s(rng), s(rng));
    // Fixes the first random pose as the binding; the second pose below then changes the bone's
    // fields but not the inverse values.
    b.setBindingPose();
    b.position = Vec3(u(rng) * 5, u(rng) * 5, u(rng) * 5);
    // Off unit length on purpose: blended keys are.
    b.orientation = Quaternion(u(rng), u(rng), u(rng), u(rng));
    b.scale = Vec3(s(rng), s(rng), s(rng));
    const Mat4 m = b.getOffsetTransform();
    for (int k = 0; k < 4; ++k) {
      const D3 x = {u(rng) * 3, u(rng) * 3, u(rng) * 3};
      const D3 want = referenceOffset(b, x);
      // These doubles began as floats, so casting them back loses nothing and both sides transform
      // the same point.
      const Vec3 got = m.transformPoint(Vec3(float(x[0]), float(x[1]), float(x[2])));
      // Results can reach about 33 in size: 2 * (3 + 5) = 16 on each axis, 28 in length, plus a
      // position of 5. Floats there lie about 4e-6 apart, so 2e-4 leaves room for rounding to add
      // up.
      EXPECT_NEAR(got.x, want[0], 2e-4);
      EXPECT_NEAR(got.y, want[1], 2e-4);
      EXPECT_NEAR(got.z, want[2], 2e-4);
    }
  }
}

// ---------------------------------------------------------------- skinning

// A mesh of position + texcoord with random positions and weights.
std::unique_ptr<Mesh> randomMesh(std::mt19937& rng, uint32_t vertices, uint32_t bones) {
  auto mesh = std::make_unique<Mesh>("effect/mesh/random.mesh", 0, nullptr);
  // Left as constructed: the layout relies on a default element being a three-float position at
  // offset 0.
  VertexElement pos;
  VertexElement uv;
  uv.type = VET_FLOAT2;
  uv.semantic = VES_TEXTURE_COORDINATES;
  uv.offset = 12;
  mesh->AddVertexElement(pos);
  mesh->AddVertexElement(uv);
  // 12 bytes of position and 8 of texcoord. The v * 20 in the tests below depends on this figure.
  mesh->SetVertexStride(20);
  mesh->AllocateBuffers(vertices, 0);
  std::uniform_real_distribution<float> u(-2, 2), w(0, 1);
  for (uint32_t v = 0; v < vertices; ++v) {
    const float p[5] = {u(rng), u(rng), u(rng), w(rng), w(rng)};
    std::memcpy(mesh->MutableVertexMemory() + v * 20, p, sizeof p);
    if (v % 7 == 3) continue;  // no weights: a gap below the highest weighted vertex
    const int slots = 1 + static_cast<int>(rng() % 4);
    // With 12 bones the index runs from 0 to 13, so 12 and 13 have no matrix and test the bounds
    // check in AnimateVertices.
    for (int i = 0; i < slots; ++i) mesh->AddBoneAssignment(v, rng() % (bones + 2), w(rng));  // some past the bones
  }
  return mesh;
}

TEST(AnimateVertices, MatchesTheDoublePrecisionReference) {
  std::mt19937 rng(5);
  const uint32_t bones = 12;
  auto mesh = randomMesh(rng, 700, bones);
  std::vector<Mat4> matrices(bones);
  std::uniform_real_distribution<float> u(-1, 1);
  for (Mat4& m : matrices) {
    Bone b(0);
    b.setBindingPose();
    b.position = Vec3(u(rng), u(rng), u(rng));
    b.orientation = Quaternion(u(rng), u(rng), u(rng), u(rng));
    // Unequal scale on purpose: it does not commute with a rotation, so a wrong order of the two
    // would show.
    b.scale = Vec3(1 + u(rng) * 0.5f, 1, 1);
    m = b.getOffsetTransform();
  }
  std::vector<uint8_t> out(mesh->GetVertexMemory(), mesh->GetVertexMemory() + mesh->GetVertexMemorySize());
  // A marker in every position: what stays unwritten shows.
  for (uint32_t v = 0; v < mesh->GetVertexCount(); ++v) {
    const float marker[3] = {1e9f, 1e9f, 1e9f};
    std::memcpy(out.data() + v * 20, marker, sizeof marker);
  }
  ASSERT_TRUE(mesh->AnimateVertices(matrices.data(), bones, out.data(), static_cast<uint32_t>(out.size())));
  for (uint32_t v = 0; v < mesh->GetVertexCount(); ++v) {
    float p[3], got[3], uvIn[2], uvOut[2];
    std::memcpy(p, mesh->GetVertexMemory() + v * 20, 12);
    std::memcpy(got, out.data() + v * 20, 12);
    std::memcpy(uvIn, mesh->GetVertexMemory() + v * 20 + 12, 8);
    std::memcpy(uvOut, out.data() + v * 20 + 12, 8);
    EXPECT_EQ(std::memcmp(uvIn, uvOut, 8), 0) << "only positions are written";
    double want[3] = {0, 0, 0};
    bool moved = false;
    // The weights can end before the vertices do, as they reach just to the highest vertex that
    // was given one.
    if (v < mesh->GetBoneWeights().size()) {
      const VertexBoneWeights& r = mesh->GetBoneWeights()[v];
      // The first slot with a bone out of range or a negligible weight ends the sum, even if a
      // later slot is usable: bones 4, 13, 2 with 12 matrices use bone 4 alone. The weights are
      // not scaled up to make good the loss.
      for (int i = 0; i < 4 && r.bones[i] < bones && r.weights[i] > 1e-6f; ++i) {
        const float* m = matrices[r.bones[i]].m;
        // Matrices are stored by columns: row k is m[k], m[4 + k], m[8 + k], and m[12 + k] is the
        // translation.
        for (int k = 0; k < 3; ++k)
          want[k] += double(r.weights[i]) * (double(m[k]) * p[0] + double(m[4 + k]) * p[1] +
                                             double(m[8 + k]) * p[2] + double(m[12 + k]));
        moved = true;
      }
    }
    if (!moved) {
      EXPECT_EQ(got[0], 1e9f) << "vertex " << v << " has no contributing slot: left unwritten";
      continue;
    }
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 1e-4) << v;
  }
}

TEST(AnimateVertices, RefusesAWrongSizeOrLayout) {
  std::mt19937 rng(1);
  auto mesh = randomMesh(rng, 10, 2);
  std::vector<Mat4> matrices(2);
  std::vector<uint8_t> out(mesh->GetVertexMemorySize());
  EXPECT_FALSE(mesh->AnimateVertices(matrices.data(), 2, out.data(), static_cast<uint32_t>(out.size() - 1)));
  // Position as two floats: no skinning.
  mesh->MutableVertexElements()[0].type = VET_FLOAT2;
  EXPECT_FALSE(mesh->AnimateVertices(matrices.data(), 2, out.data(), static_cast<uint32_t>(out.size())));
  // Put back before the offset is changed, so that each refusal has a single cause; the success at
  // the end shows that nothing else was wrong.
  mesh->MutableVertexElements()[0].type = VET_FLOAT3;
  mesh->MutableVertexElements()[0].offset = 8;
  EXPECT_FALSE(mesh->AnimateVertices(matrices.data(), 2, out.data(), static_cast<uint32_t>(out.size())));
  mesh->MutableVertexElements()[0].offset = 0;
  EXPECT_TRUE(mesh->AnimateVertices(matrices.data(), 2, out.data(), static_cast<uint32_t>(out.size())));
}

TEST(SkeletonInstance, CopiesBonesAndVerticesAndSharesAnimations) {
  auto master = presentSkeleton(fixture("quad.skeleton"));
  auto mesh = presentMesh(fixture("quad.mesh"));
  ASSERT_EQ(master->getNumBones(), 2u);
  master->getBone(1)->position = Vec3(0, 3, 0);  // moved since binding
  SkeletonInstance instance(master.get(), mesh.get());
  EXPECT_EQ(instance.getNumBones(), 2u);
  EXPECT_NE(instance.getBone(1), master->getBone(1));
  expectVec(instance.getBone(1)->position, 0, 3, 0);
  // The instance binds at the position it copied, y = 3, rather than taking over the master's
  // older binding.
  expectVec(instance.getBone(1)->inverseBindingPosition, 0, -3, 0);  // its own binding pose
  ASSERT_EQ(instance.vertexDataSize(), mesh->GetVertexMemorySize());
  EXPECT_EQ(std::memcmp(instance.vertexData(), mesh->GetVertexMemory(), mesh->GetVertexMemorySize()), 0);

  EXPECT_EQ(instance.getNumAnimations(), 1u);
  // The same pointer, not an equal copy: animations belong to the master, so creating or removing
  // one through the instance changes the master, as the next lines show.
  EXPECT_EQ(instance.getAnimation("wave"), master->getAnimation("wave"));
  EXPECT_EQ(instance.getAnimation(0u), master->getAnimation("wave"));
  instance.createAnimation("extra", 1);
  EXPECT_TRUE(master->hasAnimation("extra"));
  instance.removeAnimation("extra");
  EXPECT_FALSE(master->hasAnimation("extra"));

  // Skin the instance's copy: bone 1 moves up by 1, bone 0 stays.
  instance.getBone(1)->position = Vec3(0, 4, 0);
  std::vector<Mat4> matrices(instance.getNumBones());
  // Bone 0 gives the identity and bone 1 a move of 1 in y, so a vertex whose weights add up to 1
  // rises by its weight on bone 1.
  instance._getBoneMatrices(matrices.data());
  // Positions are read from the mesh and written to the instance's copy, so skinning again starts
  // from the unmoved mesh and moves do not pile up.
  ASSERT_TRUE(mesh->AnimateVertices(matrices.data(), 2, instance.vertexData(), instance.vertexDataSize()));
  float p[3];
  std::memcpy(p, instance.vertexData() + 3 * 20, 12);
  expectVec(Vec3(p[0], p[1], p[2]), 0, 2, 0);
  std::memcpy(p, instance.vertexData() + 2 * 20, 12);
  expectVec(Vec3(p[0], p[1], p[2]), 1, 1.5f, 0);
  std::memcpy(p, instance.vertexData() + 0 * 20, 12);
  expectVec(Vec3(p[0], p[1], p[2]), 0, 0, 0);
  EXPECT_EQ(master->validate(), "");
  EXPECT_EQ(instance.validate(), "");
}

TEST(SkeletonInstance, ReplacedBoneKeepsTracksBound) {
  Skeleton s("s", 0, nullptr);
  s.createBone(0);
  KAnimation* a = s.createAnimation("a", 1);
  NodeAnimationTrack* t = a->createNodeTrack(0, s.getBone(0));
  // Creating handle 0 again replaces the bone the track points at. The track has to follow to the
  // new one, or it would go on driving a bone the skeleton no longer holds.
  Bone* replacement = s.createBone(0);
  EXPECT_EQ(t->getAssociatedNode(), replacement);
}

}  // namespace
}  // namespace kiln
