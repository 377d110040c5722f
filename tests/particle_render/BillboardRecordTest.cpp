// Billboards at the Renderer interface: what one draw sends (corners,
// texture coordinates, colour bytes, the material bytes before it) under
// the orientation types, origins, rotation and the quota.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "app/StringHash.h"
#include "engine/app/Director.h"
#include "engine/core/AutoreleasePool.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/Texture2D.h"
#include "particle_system/BillboardParticleRenderer.h"
#include "particle_system/MyParticleSystem.h"
#include "particle_system/ParticleList.h"
#include "particle_system/ParticleTechnique.h"
#include "support/RecordingRenderer.h"
#include "support/TestSupport.h"

namespace kiln {
namespace {

using test::RecordingRenderer;

Texture2D* whiteTexture(int w = 4, int h = 4) {
  // Widening w first makes the whole product size_t; the default 4 x 4 texture takes 64 bytes.
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4, 255);
  return Texture2D::createWithData(pixels.data(), pixels.size(), PixelFormat::RGBA8888, w, h);
}

// Reads one recorded uniform value. Any size but four bytes gives -1, which matches none of the
// values the tests expect, so a wrong upload fails the comparison instead of being read past its
// end.
float floatOf(const std::vector<uint8_t>& bytes) {
  float v = -1;
  if (bytes.size() == 4) std::memcpy(&v, bytes.data(), 4);
  return v;
}

::testing::AssertionResult near(const Vec3& got, const Vec3& want, float eps = 1e-4f) {
  // Written as "within eps" so that a NaN, for which every comparison is false, ends in the
  // failure branch.
  if (std::fabs(got.x - want.x) <= eps && std::fabs(got.y - want.y) <= eps && std::fabs(got.z - want.z) <= eps)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << got.x << ", " << got.y << ", " << got.z << ") wanted (" << want.x
                                       << ", " << want.y << ", " << want.z << ")";
}

// Puts a RecordingRenderer behind the Director, so what a billboard sends can be inspected as data
// without a GL context. Each test gets a new system with one technique and one billboard renderer;
// it calls ready and addParticles as needed, then draw, and reads recorder_.
class BillboardRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = std::make_unique<RecordingRenderer>();
    // The plain pointer has to be taken before the move, since the Director owns the renderer
    // afterwards.
    recorder_ = r.get();
    Director::getInstance()->setRenderer(std::move(r));
    system_ = std::make_unique<MyParticleSystem>("billboard");
    technique_ = system_->CreateTechnique();
    billboard_ = static_cast<BillboardParticleRenderer*>(technique_->CreateRender("Billboard"));
    ASSERT_TRUE(billboard_);
    ASSERT_EQ(billboard_->GetKind(), ParticleRenderer::Billboard);
  }
  void TearDown() override {
    // The order matters: the list lets go of the particles first, then the system goes while the
    // Director still has a renderer, because render buffers hand their buffer objects back through
    // it. The Director goes last.
    active_.clear();
    system_.reset();
    pool_.clear();
    Director::destroyInstance();
  }

  // `n` particles of 10 x 20 at (100, 50), red at alpha 0.5.
  void addParticles(size_t n) {
    for (size_t i = 0; i < n; ++i) {
      auto p = std::make_unique<Particle>();
      p->position = Vec3(100, 50, 0);
      p->width = 10;
      p->height = 20;
      p->colour = {1, 0, 0, 0.5f};
      active_.push_back(p.get());
      particles_.push_back(std::move(p));
    }
  }
  // Supplies the two things a draw cannot do without: a quota, which sizes the vertex arrays, and
  // a texture. Without either one, Draw sends nothing.
  void ready(uint32_t quota) {
    technique_->SetVisualParticleQuota(static_cast<int32_t>(quota));
    billboard_->GetBuffer()->setTexture(whiteTexture());
  }
  void draw() { billboard_->Draw(active_, Mat4()); }

  AutoreleasePool pool_;
  RecordingRenderer* recorder_ = nullptr;
  std::unique_ptr<MyParticleSystem> system_;
  ParticleTechnique* technique_ = nullptr;
  BillboardParticleRenderer* billboard_ = nullptr;
  std::vector<std::unique_ptr<Particle>> particles_;
  ParticleList active_{ParticleNodePool::particleLists()};
};

TEST_F(BillboardRecord, PointBillboardCornersUVsColourAndMaterial) {
  ready(4);
  addParticles(1);
  // Each channel is clamped to 0 ... 1 and then cut to a byte: 1.5 gives 255, 0.5 gives 127 (127.5
  // without its fraction) and -0.25 gives 0. Alpha is not multiplied into these bytes, or green
  // would be about 63.
  particles_[0]->colour = {1.5f, 0.5f, -0.25f, 0.5f};  // out of range: saturates
  draw();
  ASSERT_EQ(recorder_->draws.size(), 1u);
  const test::RecordedDraw& d = recorder_->draws[0];
  ASSERT_EQ(d.quads.size(), 1u);
  EXPECT_EQ(d.programState, GLProgramCache::getInstance()->getGLProgramState("ShaderAddBlend"));
  // GL_ONE and GL_ONE_MINUS_SRC_ALPHA, the blend for colours already multiplied by their alpha.
  EXPECT_EQ(d.blend, (BlendFunc{1, 0x303}));
  ASSERT_EQ(d.materialBytes.size(), 1u);  // u_alpha 1 for mat_type 0, right before the draw
  EXPECT_EQ(floatOf(d.materialBytes[0]), 1.0f);
  // Steps through the quad as an array, which relies on its four vertices lying one after another,
  // from tl to br.
  const V3F_C4B_T2F* v = &d.quads[0].tl;
  const Vec3 corners[4] = {{5, 10, 0}, {-5, 10, 0}, {5, -10, 0}, {-5, -10, 0}};
  // The first corner lies at +x and takes u 1 because the quad's X axis points to -x. Position and
  // u are reversed together, so the picture is not mirrored.
  const float uvs[4][2] = {{1, 0}, {0, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(near(v[i].vertices, Vec3(100, 50, 0) + corners[i])) << "corner " << i;
    EXPECT_EQ(v[i].texCoords.u, uvs[i][0]) << i;
    EXPECT_EQ(v[i].texCoords.v, uvs[i][1]) << i;
    EXPECT_EQ(v[i].colors, Color4B(255, 127, 0, 127)) << i;
  }
  EXPECT_EQ(billboard_->GetVertexCount(), 4u);
  EXPECT_EQ(billboard_->GetIndexCount(), 6u);
}

// The eight origins and four types known only by their hash, and the two
// written names, through the seam that takes the hash.
TEST_F(BillboardRecord, HashTableOfTypesAndOrigins) {
  struct Row {
    uint32_t hash;
    bool isType;
    int32_t value;
    // For these rows the value is 3 x row + column, and the offset is column x 5, row x 10. Value
    // 5 is row 1, column 2, which gives (10, 10); value 7 is row 2, column 1, which gives (5, 20).
    Vec3 c0;  // the first corner's offset for 10 x 20 (origins only)
  };
  const Row rows[] = {
      {0xdd5068f0u, true, 1, {}},          {0x387855f8u, true, 2, {}},
      {0xf3f527edu, true, 3, {}},          {0x1fef40c6u, true, 4, {}},
      {hashString("point"), true, 0, {}},
      {0xbb184ef4u, false, 0, {0, 0, 0}},  {0x1caf932bu, false, 1, {5, 0, 0}},
      {0x27c58e90u, false, 2, {10, 0, 0}}, {0xd21568eeu, false, 3, {0, 10, 0}},
      {hashString("center"), false, 4, {5, 10, 0}},
      {0x944d7d5fu, false, 5, {10, 10, 0}}, {0xeab9748eu, false, 6, {0, 20, 0}},
      {0x98e05e36u, false, 7, {5, 20, 0}}, {0x5fbd83e3u, false, 8, {10, 20, 0}},
  };
  ready(1);
  addParticles(1);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.hash);
    if (row.isType) {
      // Starts each row from type 0, so a nonzero number read back must come from this row's hash
      // and not from an earlier row.
      billboard_->SetBillboardTypeByHash(hashString("point"), "point");
      billboard_->SetBillboardTypeByHash(row.hash, "by-hash");
      EXPECT_EQ(billboard_->GetBillboardType(), row.value);
      continue;
    }
    // The offsets in the table hold for the point type, whose axes are -x and -y here.
    billboard_->SetBillboardTypeByHash(hashString("point"), "point");
    billboard_->SetBillboardOriginByHash(row.hash, "by-hash");
    EXPECT_EQ(billboard_->GetBillboardOrigin(), row.value);
    // Earlier rows have drawn too; clearing makes draws[0] the draw of this row.
    recorder_->draws.clear();
    draw();
    ASSERT_EQ(recorder_->draws.size(), 1u);
    // Axes are -x and -y under the identity view: c0 = X * left + Y * top.
    EXPECT_TRUE(near(recorder_->draws[0].quads[0].tl.vertices, Vec3(100, 50, 0) + row.c0));
  }
  // Origin 0 puts the particle at c0 and the quad spans +w, +h away.
  billboard_->SetBillboardOriginByHash(0xbb184ef4u, "x");
  recorder_->draws.clear();
  draw();
  // Both axes point to the negative side, so the far corner is (100 - 10, 50 - 20).
  EXPECT_TRUE(near(recorder_->draws[0].quads[0].br.vertices, Vec3(90, 30, 0)));
}

TEST_F(BillboardRecord, UnknownNamesKeepTheirDocumentedResults) {
  char text[64];
  billboard_->SetAttribute(hashString("billboard_type"), "no-such-type");
  EXPECT_EQ(billboard_->GetBillboardType(), 0);
  // Moves the number away from 0, so that the next call can tell "left alone" from "reset to 0".
  billboard_->SetBillboardTypeByHash(0xf3f527edu, "three");
  billboard_->SetAttribute(hashString("billboard_type"), "no-such-type");
  EXPECT_EQ(billboard_->GetBillboardType(), 3);  // the number stays
  ASSERT_TRUE(billboard_->GetAttribute("billboard_type", text, sizeof text));
  // Number and name now disagree: the type is still 3 while the name reads "point". Code that
  // needs the effective type has to use the number.
  EXPECT_STREQ(text, "point");
  billboard_->SetAttribute(hashString("billboard_origin"), "Nowhere");
  // Origins behave differently from types: an unknown name gives number 0, not the centred origin
  // 4, and the name is kept as written.
  EXPECT_EQ(billboard_->GetBillboardOrigin(), 0);
  ASSERT_TRUE(billboard_->GetAttribute("billboard_origin", text, sizeof text));
  EXPECT_STREQ(text, "Nowhere");
  billboard_->SetAttribute(hashString("billboard_rot_type"), "spin");
  EXPECT_EQ(billboard_->GetRotationType(), 0);
  // The hash alone decides the number; the text is only stored as the name, as the copy below
  // shows with "other".
  billboard_->SetRotationTypeByHash(0x6b6829e4u, "other");
  EXPECT_EQ(billboard_->GetRotationType(), 1);
  // The copy takes every property, the type number of an unknown name too.
  MyParticleSystem other("copy");
  ParticleTechnique* t = other.CreateTechnique();
  auto* copy = static_cast<BillboardParticleRenderer*>(t->CreateRender("Billboard"));
  billboard_->SetCommonDirection(Vec3(1, 0, 0));
  // The number and the name must be copied separately. Setting the copy through the name "point"
  // would give type 0 instead of 3.
  billboard_->CopyAttributesTo(*copy);
  EXPECT_EQ(copy->GetBillboardType(), 3);
  EXPECT_EQ(copy->GetBillboardTypeName(), "point");
  EXPECT_EQ(copy->GetBillboardOrigin(), 0);
  EXPECT_EQ(copy->GetBillboardOriginName(), "Nowhere");
  EXPECT_EQ(copy->GetRotationType(), 1);
  EXPECT_EQ(copy->GetRotationTypeName(), "other");
  EXPECT_EQ(copy->GetCommonDirection(), Vec3(1, 0, 0));
}

TEST_F(BillboardRecord, RotatedParticleTurnsItsCorners) {
  ready(1);
  addParticles(1);
  // The angle is in degrees. Seen with x to the right and y up, the quad makes a quarter turn
  // clockwise, which takes (x, y) to (y, -x): corner (5, 10) lands on (10, -5).
  particles_[0]->rotation = 90;
  draw();
  ASSERT_EQ(recorder_->draws.size(), 1u);
  // X = (-1, 0, 0), Y = (0, -1, 0) turned by 90 degrees about Y x X = -z.
  const V3F_C4B_T2F* v = &recorder_->draws[0].quads[0].tl;
  const Vec3 corners[4] = {{10, -5, 0}, {10, 5, 0}, {-10, -5, 0}, {-10, 5, 0}};
  // A wider tolerance than the default leaves room for rounding in the sine and cosine.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(near(v[i].vertices, Vec3(100, 50, 0) + corners[i], 1e-3f)) << i;
}

TEST_F(BillboardRecord, AxesOfTheDirectionTypes) {
  ready(1);
  addParticles(1);
  // The length of 3 shows that the axes are brought to unit length: the corners below still lie 5
  // and 10 from the centre, not 30.
  particles_[0]->direction = Vec3(0, 3, 0);
  // Identity view (camera z +z), common direction +z, common up -y.
  // Type 2: Y = n(+y), X = n(z x y) = -x. Type 3: X = up x dir = -x, Y = dir x X = -y.
  billboard_->SetBillboardTypeByHash(0x387855f8u, "two");
  draw();
  ASSERT_EQ(recorder_->draws.size(), 1u);
  // The centred origin puts the first corner at -5 X - 10 Y. With X = -x and Y = +y that is (5,
  // -10), hence (105, 40).
  EXPECT_TRUE(near(recorder_->draws[0].quads[0].tl.vertices, Vec3(105, 40, 0)));
  billboard_->SetBillboardTypeByHash(0xf3f527edu, "three");
  draw();
  ASSERT_EQ(recorder_->draws.size(), 2u);
  // Y now points to -y, so the same sum gives (5, 10) and the corner moves up to (105, 60).
  EXPECT_TRUE(near(recorder_->draws[1].quads[0].tl.vertices, Vec3(105, 60, 0)));
  // Degenerate axes give zero-area quads, never NaN.
  for (uint32_t hash : {0xdd5068f0u, 0x1fef40c6u}) {
    billboard_->SetBillboardTypeByHash(hash, "degenerate");
    // A zero direction has no unit vector, so dividing by its length unguarded would put NaN into
    // the corners.
    particles_[0]->direction = Vec3(0, 0, 0);
    draw();
    for (const V3F_C4B_T2F* v = &recorder_->draws.back().quads[0].tl; v != &recorder_->draws.back().quads[0].tl + 4; ++v)
      EXPECT_TRUE(std::isfinite(v->vertices.x) && std::isfinite(v->vertices.y) && std::isfinite(v->vertices.z));
  }
}

TEST_F(BillboardRecord, QuotaAndEmittedEmittersAreSkipped) {
  ready(3);
  addParticles(5);
  // Marks the second particle as an emitter that was itself emitted, a type the billboard does not
  // draw.
  particles_[1]->particleType = Particle::EmittedEmitter;
  // Gives each particle its index as x, so the recorded corners tell which ones were drawn.
  for (size_t i = 0; i < 5; ++i) particles_[i]->position = Vec3(float(i), 0, 0);
  draw();
  ASSERT_EQ(recorder_->draws.size(), 1u);
  ASSERT_EQ(recorder_->draws[0].quads.size(), 3u);
  // Particle 1 is passed over without using up quota, so the three places go to 0, 2 and 3, and
  // particle 4 is the one left out.
  const float want[3] = {0, 2, 3};
  // The + 5 is half the width: the first corner of a centred 10 x 20 quad lies at (+5, +10).
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(near(recorder_->draws[0].quads[i].tl.vertices, Vec3(want[i] + 5, 10, 0)));
}

TEST_F(BillboardRecord, NoTextureOrNoQuotaDrawsNothing) {
  technique_->SetVisualParticleQuota(4);
  addParticles(2);
  draw();  // no texture yet
  EXPECT_TRUE(recorder_->draws.empty());
  // The material bytes must be held back as well, or they would be sent with no draw to use them.
  EXPECT_TRUE(recorder_->materials.empty());
  billboard_->GetBuffer()->setTexture(whiteTexture());
  technique_->SetVisualParticleQuota(0);
  draw();
  EXPECT_TRUE(recorder_->draws.empty());
  // Going from 0 back to 4 must make the arrays usable again, with the texture set earlier still
  // in place.
  technique_->SetVisualParticleQuota(4);
  draw();
  EXPECT_EQ(recorder_->draws.size(), 1u);
  // Counts beyond the arrays draw nothing.
  ParticleRenderBuffer* buffer = billboard_->GetBuffer();
  // A quota of 4 gives room for 16 vertices, so this asks for 20. The whole call is refused, not
  // cut down to what fits.
  buffer->DrawBuffer(buffer->vertexCapacity() + 4, 6, Mat4(), 0, true);
  EXPECT_EQ(recorder_->draws.size(), 1u);
}

TEST_F(BillboardRecord, FullQuotaIsOneDrawAfterTheMaterialBytes) {
  // The largest quota is the case where vertex counts and indices are highest, and it must still
  // go out as one draw.
  const uint32_t quota = ParticleTechnique::kMaxQuota;
  ready(quota);
  addParticles(quota);
  draw();
  ASSERT_EQ(recorder_->draws.size(), 1u);
  EXPECT_EQ(recorder_->draws[0].quads.size(), size_t{quota});
  ASSERT_EQ(recorder_->materials.size(), 1u);
  // No draw had been recorded when the material arrived, so the uniform is set before the quads
  // that use it.
  EXPECT_EQ(recorder_->materials[0].beforeDraw, 0u);
  EXPECT_EQ(recorder_->materials[0].programState, recorder_->draws[0].programState);
}

TEST_F(BillboardRecord, MaterialTypesChooseProgramBlendAndPower) {
  ready(2);
  addParticles(1);
  billboard_->SetAttribute(hashString("add_power_ratio"), "0.25");
  billboard_->SetAttribute(hashString("mat_type"), "1");
  draw();
  ASSERT_EQ(recorder_->draws.size(), 1u);
  ASSERT_EQ(recorder_->draws[0].materialBytes.size(), 1u);
  // Type 1 sends the add power ratio as the uniform value, where type 0 sends 1. Program and blend
  // function stay the same.
  EXPECT_EQ(floatOf(recorder_->draws[0].materialBytes[0]), 0.25f);
  EXPECT_EQ(recorder_->draws[0].blend, (BlendFunc{1, 0x303}));
  // Above 1: (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA), the program kept and no power.
  billboard_->SetMaterialType(2);
  EXPECT_EQ(billboard_->GetBuffer()->getBlendFunc(), (BlendFunc{0x302, 0x303}));
  // With no uniform location there is nothing to set, which is why the next draw carries no
  // material bytes.
  EXPECT_EQ(billboard_->GetBuffer()->powerUniform(), -1);
  draw();
  ASSERT_EQ(recorder_->draws.size(), 2u);
  EXPECT_TRUE(recorder_->draws[1].materialBytes.empty());
  // A buffer that never had a program draws nothing.
  MyParticleSystem other("other");
  ParticleTechnique* t = other.CreateTechnique();
  auto* fresh = static_cast<BillboardParticleRenderer*>(t->CreateRender("Billboard"));
  t->SetVisualParticleQuota(2);
  fresh->SetMaterialType(2);
  fresh->GetBuffer()->setTexture(whiteTexture());
  // Quota, texture and a particle are all present here, so the lack of a program is the only
  // reason nothing is drawn. Type 2 alone does not choose one; billboard_ drew above because it
  // kept the program of type 1.
  fresh->Draw(active_, Mat4());
  EXPECT_EQ(recorder_->draws.size(), 2u);
  // The combined-alpha texture takes the _ETC program.
  Texture2D* etc = whiteTexture();
  etc->setCombinedAlpha(true);
  billboard_->SetMaterialType(0);
  // Setting the texture also chooses the program again: the material type was set first, with the
  // plain texture still in the buffer.
  billboard_->GetBuffer()->setTexture(etc);
  EXPECT_EQ(billboard_->GetBuffer()->getProgramState(),
            GLProgramCache::getInstance()->getGLProgramState("ShaderAddBlend_ETC"));
}

TEST_F(BillboardRecord, TemplatesHoldOnlyProperties) {
  MyParticleSystem templ("templ");
  templ.SetTemplate(true);
  ParticleTechnique* t = templ.CreateTechnique();
  auto* r = static_cast<BillboardParticleRenderer*>(t->CreateRender("Billboard"));
  // On a template the name is only stored as a property for reading back; there is no buffer that
  // could take a texture.
  r->SetAttribute(hashString("texture_name"), "fire.png");
  t->SetVisualParticleQuota(8);
  EXPECT_EQ(r->GetBuffer(), nullptr);
  EXPECT_EQ(r->GetTextureName(), "fire.png");
  // Both calls have to cope with the null buffer and return without reaching the renderer.
  r->Draw(active_, Mat4());
  r->Recomplie();
  EXPECT_TRUE(recorder_->draws.empty());
}

TEST_F(BillboardRecord, TextureScaleAppliesToCoordinates) {
  ready(1);
  addParticles(1);
  // Entries 0 and 1 are the edges where u and v start. The far edges stay at 1, so the quad shows
  // the last quarter of the texture, from (0.5, 0.5) to (1, 1).
  particles_[0]->texRect[0] = 0.5f;
  particles_[0]->texRect[1] = 0.5f;
  draw();
  const V3F_C4B_T2F_Quad& q = recorder_->draws[0].quads[0];
  // The first corner is on the far side in u and the near side in v, hence 1 and 0.5; the last
  // corner has them the other way round.
  EXPECT_EQ(q.tl.texCoords.u, 1.0f);
  EXPECT_EQ(q.tl.texCoords.v, 0.5f);
  EXPECT_EQ(q.br.texCoords.u, 0.5f);
  EXPECT_EQ(q.br.texCoords.v, 1.0f);
}

// A buffer with dynamic indices (the ribbon's) draws indexed triangles with
// its inline indices.
TEST_F(BillboardRecord, DynamicIndicesDrawThroughDrawDynVBO) {
  ParticleRenderBuffer buffer(true);
  buffer.NotitySizeChange(8, 12);
  ASSERT_NE(buffer.indices(), nullptr);
  // The last of the 12 indices, read to show that the whole array starts at zero.
  EXPECT_EQ(buffer.indices()[11], 0);
  EXPECT_EQ(buffer.vertices()[7].colors, Color4B(0, 0, 0, 0));  // zero-filled
  buffer.setTexture(whiteTexture());
  buffer.SetMaterialType(1);
  // Two triangles that share the edge between vertices 1 and 2, enough to make one quad from four
  // vertices.
  const uint16_t pattern[6] = {0, 1, 2, 3, 2, 1};
  std::memcpy(buffer.indices(), pattern, sizeof pattern);
  // Uses half of the arrays: 4 of 8 vertices and 6 of 12 indices. The recorded draw must hold just
  // these, not the full capacity.
  buffer.DrawBuffer(4, 6, Mat4::translation(1, 2, 3), 0.75f, false);
  ASSERT_EQ(recorder_->draws.size(), 1u);
  const test::RecordedDraw& d = recorder_->draws[0];
  EXPECT_EQ(d.vertices.size(), 4u);
  EXPECT_EQ(d.indices, std::vector<uint16_t>(pattern, pattern + 6));
  // 4 is GL_TRIANGLES.
  EXPECT_EQ(d.mode, 4u);
  EXPECT_EQ(d.modelView, Mat4::translation(1, 2, 3));
  ASSERT_EQ(d.materialBytes.size(), 1u);
  EXPECT_EQ(floatOf(d.materialBytes[0]), 0.75f);
  buffer.DrawBuffer(4, 13, Mat4(), 0, false);  // more indices than the array holds
  EXPECT_EQ(recorder_->draws.size(), 1u);
}

// Recomplie makes the two buffer objects through the renderer's commands; a
// new quota gives them back before the arrays are reallocated.
TEST_F(BillboardRecord, BufferObjectsAreMadeAndGivenBackThroughTheRenderer) {
  // Records the buffer object calls instead of making them. A handle is the address of a one-byte
  // allocation, which is unique while made owns it and does not move when the vector grows. It is
  // only compared or passed along, never read through.
  struct VboRecorder : RecordingRenderer {
    GLID* constructorVBO() override {
      made.push_back(std::make_unique<char>());
      return reinterpret_cast<GLID*>(made.back().get());
    }
    void destructorVBO(GLID* buffer) override { returned.push_back(buffer); }
    void updateVBOData(GLID* buffer, const void*, uint32_t size, uint32_t usage, bool copy) override {
      uploads.push_back({buffer, size, usage, copy});
    }
    void updateVBOIndex(GLID* buffer, const void*, uint32_t size) override { uploads.push_back({buffer, size, 0, true}); }
    struct Upload {
      GLID* buffer;
      uint32_t size, usage;
      bool copy;
    };
    std::vector<std::unique_ptr<char>> made;
    std::vector<GLID*> returned;
    std::vector<Upload> uploads;
  };
  // A new Director is needed to take the other renderer. From here on the test reads r, since
  // recorder_ no longer points to the renderer in use.
  Director::destroyInstance();
  auto owned = std::make_unique<VboRecorder>();
  VboRecorder* r = owned.get();
  Director::getInstance()->setRenderer(std::move(owned));
  technique_->SetVisualParticleQuota(10);
  billboard_->Recomplie();
  ASSERT_EQ(r->made.size(), 2u);
  ASSERT_EQ(r->uploads.size(), 1u);  // the vertices; the billboard has no index array
  // Ten particles with four vertices each; a vertex is 24 bytes (12 position, 4 colour, 8 texture
  // coordinates), so 960 bytes in all.
  EXPECT_EQ(r->uploads[0].size, 40u * 24);
  EXPECT_EQ(r->uploads[0].usage, 0x88E8u);  // GL_DYNAMIC_DRAW
  EXPECT_TRUE(r->uploads[0].copy);
  technique_->SetVisualParticleQuota(20);
  // Both objects go back, the index one too, although nothing was ever uploaded to it.
  EXPECT_EQ(r->returned.size(), 2u);
  EXPECT_EQ(billboard_->GetBuffer()->vertexCapacity(), 80u);
  technique_->SetVisualParticleQuota(20);  // unchanged: nothing happens
  // Still 2: setting the same quota again must not give back anything a second time.
  EXPECT_EQ(r->returned.size(), 2u);
}

}  // namespace
}  // namespace kiln
