// Drawn on a real GL context (Mesa, headless EGL): a ribbon's 16-pixel band
// fading towards its tail, and child effects placed at their particles'
// world positions under a moved and turned owner, for is_local 0, 1 and 2.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "RenderFixture.h"
#include "particle_system/BillboardParticleRenderer.h"
#include "particle_system/EmittedPSParticleRenderer.h"
#include "particle_system/MyParticleSystem.h"
#include "particle_system/ParticleDataManager.h"
#include "particle_system/ParticleList.h"
#include "particle_system/ParticleTechnique.h"
#include "particle_system/RibbonParticleRenderer.h"

namespace kiln::test {
namespace {

// The pixel comes packed with red in its top byte, so the shift leaves a value from 0 to 255. One
// channel is enough here, because the tests draw white over black.
int red(const CapturedFrame& f, int x, int y) { return static_cast<int>(f.rgbaAt(x, y) >> 24); }

class TrailsDraw : public RenderFixture {
 protected:
  // Set in the constructor, because gtest builds the fixture before it calls SetUp, so the frame
  // size is in place by then.
  TrailsDraw() {
    width_ = 128;
    height_ = 96;
  }
  // The templates parsed by a test live in the shared manager and would be found by later tests,
  // so they are purged while the base fixture is still up.
  void TearDown() override {
    PurgeParticleDataMgr();
    RenderFixture::TearDown();
  }
};

TEST_F(TrailsDraw, RibbonBandIsSixteenPixelsWideAndFadesTowardsItsTail) {
  MyParticleSystem system("band");
  ParticleTechnique* technique = system.CreateTechnique();
  auto* ribbon = static_cast<RibbonParticleRenderer*>(technique->CreateRender("RibbonTrail"));
  technique->SetVisualParticleQuota(1);
  // The texture has to be there before the first update, because a ribbon without one neither
  // grows nor draws.
  ribbon->GetBuffer()->setTexture(solidTexture({255, 255, 255, 255}));
  Particle p;
  p.position = {8, 48, 0};
  ParticleList active(ParticleNodePool::particleLists());
  active.push_back(&p);
  // The particle goes from x = 8 to 120 in 0.84 s. An element loses its alpha over one second, so
  // even the oldest ones are still faintly lit. The strip reaches x = 24, 64 and 104 in steps 3, 8
  // and 13, which makes it about 0.72, 0.42 and 0.12 s old there. That gives red values near 71,
  // 148 and 224, well over the margins of 40 below.
  for (int i = 0; i < 14; ++i) {
    p.position.x += 8;
    ribbon->UpdateParticleSystem(active, 0.06f);
    ASSERT_TRUE(ribbon->validate(active));
  }
  // The last update built the strip, and Draw only submits it.
  const CapturedFrame f = frame([&](Renderer&) { ribbon->Draw(active, Mat4()); });
  // Across the middle: rows 40 ... 55 are covered, the rows beside them not.
  int lit = 0;
  // The window of 36 rows is wider than the band, so a band that is too wide is counted as well.
  for (int y = 30; y < 66; ++y) lit += red(f, 64, y) > 8;
  EXPECT_NEAR(lit, 16, 1);
  EXPECT_EQ(red(f, 64, 38), 0);
  EXPECT_EQ(red(f, 64, 57), 0);
  // Premultiplied white over black: the newer the element, the brighter.
  const int tail = red(f, 24, 48), middle = red(f, 64, 48), head = red(f, 104, 48);
  EXPECT_LT(tail + 40, middle) << tail << " " << middle;
  EXPECT_LT(middle + 40, head) << middle << " " << head;
  EXPECT_GT(tail, 8) << "the tail is faint, not gone";
  active.clear();
}

// The owner sits at (48, 40) turned a quarter about z; its particle is at
// (10, 0, 0) of the technique; the child's own particle at (8, 0, 0) of the child.
TEST_F(TrailsDraw, ChildEffectsSitAtTheirParticlesWorldPositions) {
  // One particle, emitted at once, standing still and living 100 s, so the 4 x 4 dot stays 8 from
  // its child's origin through both updates.
  const std::string spot =
      "<P><Technique><particle_quota>1</particle_quota><Emitter type=\"Point\"><position>8 0 0</position>"
      "<emission_rate>1</emission_rate><force_emit>true</force_emit><live_time>fixed:100</live_time>"
      "<velocity>fixed:0</velocity><width>fixed:4</width><height>fixed:4</height></Emitter>"
      "<render type=\"Billboard\"/></Technique></P>";
  ASSERT_TRUE(SharedParticleDataMgr()->GetReader().ParseBuffer(spot.data(), spot.size(), "spot"));
  Texture2D* white = solidTexture({255, 255, 255, 255});
  for (int space : {0, 1, 2}) {
    SCOPED_TRACE("is_local " + std::to_string(space));
    // Each pass parses its owner under a name of its own, so Create cannot pick up the is_local of
    // an earlier pass.
    const std::string name = "placer" + std::to_string(space);
    const std::string owner = "<P><Technique><particle_quota>1</particle_quota><is_local>" + std::to_string(space) +
                              "</is_local><Emitter type=\"Point\"><position>10 0 0</position>"
                              "<emission_rate>1</emission_rate><force_emit>true</force_emit>"
                              "<live_time>fixed:100</live_time><velocity>fixed:0</velocity></Emitter>"
                              "<render type=\"EmittedPS\"><ps_template>spot</ps_template></render></Technique></P>";
    ASSERT_TRUE(SharedParticleDataMgr()->GetReader().ParseBuffer(owner.data(), owner.size(), name.c_str()));
    MyParticleSystem* e = MyParticleSystem::Create(name.c_str());
    ASSERT_TRUE(e);
    // No parent node holds this effect, so the reference taken here keeps it alive until the
    // release at the end of the pass.
    e->retain();
    e->setPosition(48, 40);
    e->SetZRotation(1.5707963f);
    // This update emits the owner's particle and binds a child to it; ChildOf below has nothing to
    // find before that.
    e->update(0.1f);
    ASSERT_TRUE(e->validate());
    auto* r = static_cast<EmittedPSParticleRenderer*>(e->GetTechnique(0)->GetRender());
    MyParticleSystem* child = r->ChildOf(e->GetTechnique(0)->GetActiveParticles().front());
    ASSERT_TRUE(child);
    // The texture goes into the buffer of the bound child itself, not into the template.
    static_cast<BillboardParticleRenderer*>(child->GetTechnique(0)->GetRender())->GetBuffer()->setTexture(white);
    e->update(0.1f);

    const Mat4 w = e->getNodeToWorldTransform();
    const Vec3 at = w.transformPoint(Vec3(10, 0, 0));
    // The quarter turn puts the particle 10 from the owner along y, still at x = 48. For is_local
    // 0 and 1 the child keeps its own axes, so the dot lies 8 further along x, at x = 56. For 2
    // the child turns with the owner and the dot lies 18 from it on the same vertical.
    const Vec3 offset = space == 2 ? w.transformVector(Vec3(8, 0, 0)) : Vec3(8, 0, 0);
    const Vec3 dot = at + offset;
    EXPECT_NEAR(child->GetWorldMatrix().m[12], at.x, 1e-3);
    EXPECT_NEAR(child->GetWorldMatrix().m[13], at.y, 1e-3);
    const CapturedFrame f = frame([&](Renderer& renderer) { e->visit(renderer, Mat4()); });
    const int x = static_cast<int>(std::lround(dot.x)), y = static_cast<int>(std::lround(dot.y));
    EXPECT_TRUE(pixelNear(f, x, y, {255, 255, 255, 255})) << "at " << x << ", " << y;
    // Nothing else: one 4 x 4 footprint in the frame.
    int lit = 0;
    for (int yy = 0; yy < height_; ++yy)
      for (int xx = 0; xx < width_; ++xx) lit += red(f, xx, yy) > 128;
    // A second dot anywhere would bring the count to about 32; the tolerance of 4 allows for one
    // row or column at the edge.
    EXPECT_NEAR(lit, 16, 4);
    e->release();
  }
}

}  // namespace
}  // namespace kiln::test
