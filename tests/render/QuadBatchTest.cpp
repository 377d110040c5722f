// The quad batch's merge rule, step by step, with the batch's invariants
// checked after every append.
#include <gtest/gtest.h>

#include <vector>

#include "renderer/QuadBatch.h"

namespace kiln::render {
namespace {

V3F_C4B_T2F_Quad unitQuad() {
  V3F_C4B_T2F_Quad q{};
  q.tl.vertices = {0, 1, 0};
  q.bl.vertices = {0, 0, 0};
  q.tr.vertices = {1, 1, 0};
  q.br.vertices = {1, 0, 0};
  return q;
}

BatchMaterial material(uint32_t texture, BlendFunc blend = BlendFunc::alphaNonPremultiplied(), uint32_t alpha = 0) {
  BatchMaterial m;
  m.texture = texture;
  m.alphaTexture = alpha;
  m.programState = {reinterpret_cast<const void*>(0x100), 1};
  m.blend = blend;
  return m;
}

void expectValid(const QuadBatch& batch) {
  std::string why;
  EXPECT_TRUE(batch.validate(&why)) << why;
}

TEST(QuadBatch, MergeRuleTable) {
  struct Step {
    BatchMaterial material;
    float x;                 // the record's model-view translation
    bool ownUniforms;
    size_t recordsAfter;     // batched records after this append
  };
  const uint8_t bytes[4] = {1, 2, 3, 4};
  const Step steps[] = {
      {material(1), 0, false, 1},
      {material(1), 10, false, 1},                                  // same material: joins, both moved to world
      {material(1), 10, false, 1},                                  // joins again
      {material(2), 0, false, 2},                                   // another texture
      {material(2, BlendFunc::additive()), 0, false, 3},            // another blend
      {material(2, BlendFunc::additive(), 7), 0, false, 4},         // another alpha texture
      {material(2, BlendFunc::additive(), 7), 0, true, 5},          // its own uniform bytes
      {material(2, BlendFunc::additive(), 7), 5, false, 5},         // joins the one with bytes (they stay current)
      {material(2, BlendFunc::additive(), 7), 6, true, 5},          // equal bytes, same material: joins
  };
  QuadBatch batch;
  const V3F_C4B_T2F_Quad q = unitQuad();
  for (const Step& s : steps) {
    batch.append(s.material, Mat4::translation(s.x, 0, 0), &q, 1, s.ownUniforms ? bytes : nullptr,
                 s.ownUniforms ? 4 : 0);
    EXPECT_EQ(batch.records().size(), s.recordsAfter);
    expectValid(batch);
  }
  // The first record's three quads are in world coordinates now.
  const BatchedRecord& first = batch.records()[0];
  EXPECT_EQ(first.quadCount, 3u);
  EXPECT_TRUE(first.transformed);
  EXPECT_TRUE(first.modelView.isIdentity());
  EXPECT_EQ(batch.quads()[0].tl.vertices, Vec3(0, 1, 0));
  EXPECT_EQ(batch.quads()[1].tl.vertices, Vec3(10, 1, 0));
  EXPECT_EQ(batch.quads()[2].br.vertices, Vec3(11, 0, 0));
  // A lone record keeps its model-view for the draw.
  EXPECT_FALSE(batch.records()[1].transformed);
  EXPECT_NE(batch.uniformBytes(batch.records()[4]), nullptr);
  EXPECT_EQ(batch.uniformBytes(batch.records()[3]), nullptr);
  EXPECT_EQ(batch.records()[4].quadCount, 3u);
}

TEST(QuadBatch, UniformBytesJoinOnlyWhenEqualWithTheSameMaterial) {
  const uint8_t one[4] = {0, 0, 0x80, 0x3F}, half[4] = {0, 0, 0, 0x3F};
  struct Step {
    uint32_t texture;
    const uint8_t* bytes;
    size_t recordsAfter;
  };
  const Step steps[] = {
      {1, one, 1},
      {1, one, 1},      // equal bytes: joins
      {1, half, 2},     // other bytes: a record of its own
      {1, half, 2},
      {2, half, 3},     // equal bytes, another texture
      {2, nullptr, 3},  // no bytes: joins as before
      {2, half, 3},     // the previous record's bytes are what it brought
  };
  QuadBatch batch;
  const V3F_C4B_T2F_Quad q = unitQuad();
  for (const Step& s : steps) {
    batch.append(material(s.texture), Mat4(), &q, 1, s.bytes, 4);
    EXPECT_EQ(batch.records().size(), s.recordsAfter);
    expectValid(batch);
  }
  ASSERT_EQ(batch.records().size(), 3u);
  EXPECT_EQ(batch.records()[0].quadCount, 2u);
  EXPECT_EQ(batch.records()[2].quadCount, 3u);
  for (const BatchedRecord& r : batch.records()) EXPECT_NE(batch.uniformBytes(r), nullptr);
}

TEST(QuadBatch, EqualModelViewsJoinWithoutMoving) {
  QuadBatch batch;
  const V3F_C4B_T2F_Quad q = unitQuad();
  const Mat4 shift = Mat4::translation(4, 4, 0);
  batch.append(material(1), shift, &q, 1, nullptr, 0);
  batch.append(material(1), shift, &q, 1, nullptr, 0);
  ASSERT_EQ(batch.records().size(), 1u);
  EXPECT_FALSE(batch.records()[0].transformed) << "one transform for both: the GPU applies it";
  EXPECT_EQ(batch.quads()[1].tl.vertices, Vec3(0, 1, 0));
  expectValid(batch);
}

TEST(QuadBatch, NeverHoldsMoreThanTheIndexRange) {
  QuadBatch batch;
  std::vector<V3F_C4B_T2F_Quad> quads(kMaxBatchQuads + 100, unitQuad());
  batch.append(material(1), Mat4(), quads.data(), static_cast<uint32_t>(quads.size()), nullptr, 0);
  EXPECT_EQ(batch.quadCount(), kMaxBatchQuads) << "the caller draws and appends the rest";
  EXPECT_EQ(batch.room(), 0u);
  batch.append(material(1), Mat4(), quads.data(), 1, nullptr, 0);
  EXPECT_EQ(batch.quadCount(), kMaxBatchQuads);
  expectValid(batch);
  batch.clear();
  EXPECT_TRUE(batch.empty());
  EXPECT_EQ(batch.room(), kMaxBatchQuads);
}

}  // namespace
}  // namespace kiln::render
