// Ribbon trails at the Renderer interface: the key clamps, ten chains at
// most, the strip's indices, texture coordinates and width, colours fading
// with age, and a dying trail shrinking from its tail, with the renderer's
// bindings checked after every step.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "app/StringHash.h"
#include "engine/app/Director.h"
#include "engine/core/AutoreleasePool.h"
#include "engine/render/Texture2D.h"
#include "particle_system/MyParticleSystem.h"
#include "particle_system/ParticleList.h"
#include "particle_system/ParticleTechnique.h"
#include "particle_system/RibbonParticleRenderer.h"
#include "support/RecordingRenderer.h"
#include "support/TestSupport.h"

namespace kiln {
namespace {

using test::RecordingRenderer;

class RibbonRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = std::make_unique<RecordingRenderer>();
    recorder_ = r.get();
    Director::getInstance()->setRenderer(std::move(r));
    system_ = std::make_unique<MyParticleSystem>("ribbon");
    technique_ = system_->CreateTechnique();
    ribbon_ = static_cast<RibbonParticleRenderer*>(technique_->CreateRender("RibbonTrail"));
    ASSERT_TRUE(ribbon_);
    ASSERT_EQ(ribbon_->GetKind(), ParticleRenderer::RibbonTrail);
    technique_->SetVisualParticleQuota(4);
    std::vector<uint8_t> white(16 * 4, 255);
    ribbon_->GetBuffer()->setTexture(Texture2D::createWithData(white.data(), white.size(), PixelFormat::RGBA8888, 4, 4));
  }
  void TearDown() override {
    active_.clear();
    system_.reset();
    Director::destroyInstance();
  }

  Particle& add(Vec3 position) {
    particles_.push_back(std::make_unique<Particle>());
    particles_.back()->position = position;
    active_.push_back(particles_.back().get());
    return *particles_.back();
  }
  void update(float dt = 0.1f) {
    ribbon_->UpdateParticleSystem(active_, dt);
    ASSERT_TRUE(ribbon_->validate(active_));
  }
  // Moves the particle by `step` along x before each of `n` updates.
  void drive(Particle& p, float step, int n) {
    for (int i = 0; i < n; ++i) {
      p.position.x += step;
      update();
    }
  }

  AutoreleasePool pool_;
  RecordingRenderer* recorder_ = nullptr;
  std::unique_ptr<MyParticleSystem> system_;
  ParticleTechnique* technique_ = nullptr;
  RibbonParticleRenderer* ribbon_ = nullptr;
  std::vector<std::unique_ptr<Particle>> particles_;
  ParticleList active_{ParticleNodePool::particleLists()};
};

TEST_F(RibbonRecord, KeysClampAndTheDefaultSegment) {
  EXPECT_FLOAT_EQ(ribbon_->GetSegmentLength(), 2.56f);
  struct Row {
    const char* key;
    const char* text;
    const char* readBack;
  };
  const Row rows[] = {{"ribbon_max_element", "3", "5"},    {"ribbon_max_element", "500", "200"},
                      {"ribbon_max_element", "64", "64"},  {"ribbon_length", "10", "32.00"},
                      {"ribbon_length", "nan", "32.00"},   {"ribbon_length", "256", "256.00"},
                      {"ribbon_width", "-4", "-4.00"}};  // width is not clamped
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.key) + " " + row.text);
    ASSERT_TRUE(ribbon_->SetAttribute(hashString(row.key), row.text));
    char buffer[32];
    ASSERT_TRUE(ribbon_->GetAttribute(row.key, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, row.readBack);
    EXPECT_FLOAT_EQ(ribbon_->GetSegmentLength(), ribbon_->GetRibbonLength() / ribbon_->GetMaxElements());
  }
  // A copy takes the clamped values.
  MyParticleSystem other("other");
  auto* copy = static_cast<RibbonParticleRenderer*>(other.CreateTechnique()->CreateRender("RibbonTrail"));
  ribbon_->CopyAttributesTo(*copy);
  EXPECT_EQ(copy->GetMaxElements(), 64);
  EXPECT_FLOAT_EQ(copy->GetRibbonLength(), 256);
  EXPECT_FLOAT_EQ(copy->GetSegmentLength(), 4);
}

TEST_F(RibbonRecord, QuotaOfFiftyKeepsTenTrails) {
  technique_->SetVisualParticleQuota(50);
  EXPECT_EQ(ribbon_->GetChainCount(), 10);
  for (int i = 0; i < 11; ++i) add({float(i) * 10, 0, 0});
  update();
  int i = 0;
  for (Particle* p : active_) {
    EXPECT_EQ(p->rendererSlot, i < 10 ? i : -1) << i;
    ++i;
  }
  // A smaller quota: chains beyond it are given back and the walk goes on.
  technique_->SetVisualParticleQuota(3);
  update();
  i = 0;
  for (Particle* p : active_) {
    EXPECT_EQ(p->rendererSlot, i < 3 ? i : -1) << i;
    ++i;
  }
  for (Particle* p : active_) ribbon_->ParticleExpired(p);
  EXPECT_TRUE(ribbon_->validate(active_));
  for (int c = 0; c < 10; ++c) EXPECT_FALSE(ribbon_->IsChainUsed(c)) << c;
}

TEST_F(RibbonRecord, StripIndicesTextureCoordinatesAndWidth) {
  Particle& p = add({0, 0, 0});
  update();
  EXPECT_EQ(ribbon_->ElementCount(0), 1);
  EXPECT_EQ(ribbon_->GetIndexCount(), 0u);
  // 5.2 is two segments: one element, the trail is two long and flat.
  drive(p, 5.2f, 1);
  ASSERT_EQ(ribbon_->ElementCount(0), 2);
  ASSERT_EQ(ribbon_->GetVertexCount(), 4u);
  const V3F_C4B_T2F* v = ribbon_->GetBuffer()->vertices();
  EXPECT_EQ(v[0].vertices, v[1].vertices) << "two elements have no side";
  drive(p, 10, 6);
  const int32_t n = ribbon_->ElementCount(0);
  ASSERT_GT(n, 10);
  EXPECT_EQ(ribbon_->GetIndexCount(), 6u * uint32_t(n - 1));
  EXPECT_EQ(ribbon_->GetVertexCount(), 2u * uint32_t(n));
  // The newest element trails the particle by one to two segments.
  const float lag = p.position.x - ribbon_->ElementAt(0, 0)->position.x;
  EXPECT_GE(lag, ribbon_->GetSegmentLength() - 1e-3f);
  EXPECT_LT(lag, 2 * ribbon_->GetSegmentLength());
  // v runs 0 at the head to 1 at the tail, u is 0 and 1 across.
  float last = -1;
  for (int32_t j = 0; j < n; ++j) {
    const auto* e = ribbon_->ElementAt(0, j);
    EXPECT_GT(e->a.v, last) << j;
    last = e->a.v;
    EXPECT_EQ(e->a.u, 0);
    EXPECT_EQ(e->b.u, 1);
  }
  EXPECT_EQ(ribbon_->ElementAt(0, 0)->a.v, 0);
  EXPECT_FLOAT_EQ(ribbon_->ElementAt(0, n - 1)->a.v, 1);
  // Moving along x the strip's sides are 16 apart along y.
  v = ribbon_->GetBuffer()->vertices();
  EXPECT_FLOAT_EQ(std::fabs(v[5].vertices.y - v[4].vertices.y), 16);
  EXPECT_EQ(v[5].vertices.x, v[4].vertices.x);
  // The index pattern of the first pair.
  const uint16_t* idx = ribbon_->GetBuffer()->indices();
  const uint16_t want[6] = {0, 1, 2, 1, 3, 2};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(idx[k], want[k]) << k;
  // Drawn once, as indexed triangles with those counts.
  ribbon_->Draw(active_, Mat4());
  ASSERT_EQ(recorder_->draws.size(), 1u);
  EXPECT_EQ(recorder_->draws[0].mode, 4u);
  EXPECT_EQ(recorder_->draws[0].vertices.size(), 2u * uint32_t(n));
  EXPECT_EQ(recorder_->draws[0].indices.size(), 6u * uint32_t(n - 1));
}

TEST_F(RibbonRecord, AnElementsAlphaIsGoneOneSecondAfterItWasAdded) {
  Particle& p = add({0, 0, 0});
  drive(p, 5.12f, 3);  // one element per update from here on
  const Vec3 marked = ribbon_->ElementAt(0, 0)->position;
  auto alphaOf = [&]() {
    for (int32_t j = 0; j < ribbon_->ElementCount(0); ++j)
      if (ribbon_->ElementAt(0, j)->position == marked) return ribbon_->ElementAt(0, j)->colour.a;
    return -1.0f;
  };
  // Added (and aged by 0.1) in the last update.
  EXPECT_NEAR(alphaOf(), 0.9f, 1e-5);
  drive(p, 5.12f, 4);
  EXPECT_NEAR(alphaOf(), 0.5f, 1e-5);
  drive(p, 5.12f, 6);  // one second after it was added
  EXPECT_EQ(alphaOf(), 0);
}

TEST_F(RibbonRecord, DyingTrailShrinksFromItsTailForThreeTenths) {
  Particle& p = add({0, 0, 0});
  drive(p, 40, 4);
  const int32_t full = ribbon_->ElementCount(0);
  ASSERT_GT(full, 30);
  p.timeToLive = 0.02f;
  // 50 elements x 0.05 s / 0.3 s = 8 a frame, never the last one.
  for (int k = 1; k <= 7; ++k) {
    SCOPED_TRACE(k);
    const bool kept = ribbon_->FadeOutParticle(&p, 0.05f);
    EXPECT_EQ(kept, k <= 6) << "time to live " << p.timeToLive;
    EXPECT_EQ(ribbon_->ElementCount(0), std::max(full - 8 * k, 1));
    update(0.05f);
  }
  ribbon_->ParticleExpired(&p);
  EXPECT_EQ(p.rendererSlot, -1);
  EXPECT_FALSE(ribbon_->IsChainUsed(0));
  // A particle without a chain keeps the timing and removes nothing.
  Particle& loose = add({0, 0, 0});
  loose.timeToLive = 0;
  EXPECT_TRUE(ribbon_->FadeOutParticle(&loose, 0.1f));
  EXPECT_FLOAT_EQ(loose.timeToLive, -0.1f);
}

TEST_F(RibbonRecord, WithoutATextureTrailsNeitherGrowNorDraw) {
  MyParticleSystem bare("bare");
  auto* ribbon = static_cast<RibbonParticleRenderer*>(bare.CreateTechnique()->CreateRender("RibbonTrail"));
  add({0, 0, 0});
  ribbon->UpdateParticleSystem(active_, 0.1f);
  ribbon->Draw(active_, Mat4());
  EXPECT_EQ(active_.front()->rendererSlot, -1);
  EXPECT_TRUE(recorder_->draws.empty());
}

}  // namespace
}  // namespace kiln
