// Billboards drawn on a real GL context (Mesa, headless EGL): the two blend
// modes over a grey backdrop against the premultiplied blend worked by
// hand, the footprint of a "point" billboard under a turned view, the
// combined-alpha program, saturated colours, and the draw calls of effects
// that share a texture.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "RenderFixture.h"
#include "app/StringHash.h"
#include "particle_system/BillboardParticleRenderer.h"
#include "particle_system/MyParticleSystem.h"
#include "particle_system/ParticleList.h"
#include "particle_system/ParticleTechnique.h"

namespace kiln::test {
namespace {

// One effect of one billboard technique and its particles.
struct Effect {
  explicit Effect(Texture2D* texture, int32_t matType = 0, float power = 0) : system("draw") {
    technique = system.CreateTechnique();
    billboard = static_cast<BillboardParticleRenderer*>(technique->CreateRender("Billboard"));
    // Caps what one draw can show: particles added beyond the eighth would not appear.
    technique->SetVisualParticleQuota(8);
    billboard->SetMaterialType(matType);
    // The ratio is either 0 or 0.5: a nonzero power selects the text "0.5", whatever its size.
    billboard->SetAttribute(hashString("add_power_ratio"), power ? "0.5" : "0");
    billboard->GetBuffer()->setTexture(texture);
  }
  // The list holds plain pointers, so it is emptied while the particles still exist; a destructor
  // body runs before the members are destroyed.
  ~Effect() { active.clear(); }
  // The vector owns the particle and the list only points to it. Each particle has its own
  // allocation, so the returned reference stays valid when later calls make the vector grow.
  Particle& add(Vec3 position, Color4F colour, float w = 10, float h = 20) {
    auto p = std::make_unique<Particle>();
    p->position = position;
    p->colour = colour;
    p->width = w;
    p->height = h;
    active.push_back(p.get());
    particles.push_back(std::move(p));
    return *particles.back();
  }
  void draw() { billboard->Draw(active, Mat4()); }

  MyParticleSystem system;
  ParticleTechnique* technique = nullptr;
  BillboardParticleRenderer* billboard = nullptr;
  std::vector<std::unique_ptr<Particle>> particles;
  ParticleList active{ParticleNodePool::particleLists()};
};

const Color4F kGrey{0.2f, 0.2f, 0.2f, 1};
const Color4F kHalfRed{1, 0, 0, 0.5f};

class BillboardDrawTest : public RenderFixture {};

TEST_F(BillboardDrawTest, BlendModesOverGrey) {
  Texture2D* white = solidTexture({255, 255, 255, 255});
  Effect normal(white, 0);
  // The two squares cover x 10 to 22 and x 42 to 54, so they never overlap and the backdrop stays
  // visible between them.
  normal.add({16, 32, 0}, kHalfRed, 12, 12);
  Effect additive(white, 1);  // add power ratio 0: pure addition
  additive.add({48, 32, 0}, kHalfRed, 12, 12);
  const CapturedFrame f = frame(
      [&](Renderer&) {
        normal.draw();
        additive.draw();
      },
      kGrey);
  // (rgb x a) + dst x (1 - a): 0.5 + 0.2 x 0.5, 0.2 x 0.5.
  EXPECT_TRUE(pixelNear(f, 16, 32, {153, 26, 26, 255}));
  // Alpha written as 0: 0.5 + 0.2, 0.2.
  EXPECT_TRUE(pixelNear(f, 48, 32, {178, 51, 51, 255}));
  // Bare backdrop between the squares: 0.2 x 255 = 51.
  EXPECT_TRUE(pixelNear(f, 32, 32, {51, 51, 51, 255}));
}

TEST_F(BillboardDrawTest, PointFootprintStaysUprightUnderATurnedView) {
  Texture2D* white = solidTexture({255, 255, 255, 255});
  Effect effect(white, 0);
  effect.add({32, 32, 0}, {1, 1, 1, 1});
  // A 10 x 20 quad centred on (32, 32). Pixel centres lie at half units, so column 36 (centre
  // 36.5) is the last one inside the right edge at 37.
  auto expectFootprint = [](const CapturedFrame& f) {
    // x 27 ... 37, y 22 ... 42.
    for (auto [x, y] : {std::pair{27, 22}, {36, 22}, {27, 41}, {36, 41}, {32, 32}})
      EXPECT_TRUE(pixelNear(f, x, y, {255, 255, 255, 255}));
    // These pixels lie just outside the edges, so a quad that is tilted or one pixel too large
    // lights at least one of them.
    for (auto [x, y] : {std::pair{26, 32}, {37, 32}, {32, 21}, {32, 42}, {26, 22}, {37, 41}})
      EXPECT_TRUE(pixelNear(f, x, y, {0, 0, 0, 255}));
  };
  {
    SCOPED_TRACE("identity view");
    expectFootprint(frame([&](Renderer&) { effect.draw(); }));
  }
  {
    SCOPED_TRACE("view turned by 30 degrees about the particle");
    // Moving the particle to the origin, turning and moving back leaves (32, 32) where it was. The
    // same footprint is therefore expected, provided the quad takes its axes from the view and so
    // cancels the turn.
    const Mat4 turn = Mat4::translation(32, 32, 0) * Mat4::rotationZ(0.5235988f) * Mat4::translation(-32, -32, 0);
    expectFootprint(frame([&](Renderer& r) {
      r.setViewMatrix(turn);
      effect.draw();
    }));
  }
}

TEST_F(BillboardDrawTest, CombinedAlphaTakesTheLowerHalfsRed) {
  // 4 x 4: rows 0-1 blue, rows 2-3 red 128 (the alpha of the picture above).
  std::vector<uint8_t> pixels;
  for (int row = 0; row < 4; ++row)
    for (int x = 0; x < 4; ++x) {
      const uint8_t px[4] = {uint8_t(row < 2 ? 0 : 128), 0, uint8_t(row < 2 ? 255 : 0), 255};
      pixels.insert(pixels.end(), px, px + 4);
    }
  Texture2D* sheet = Texture2D::createWithData(pixels.data(), pixels.size(), PixelFormat::RGBA8888, 4, 4);
  sheet->setCombinedAlpha(true);
  Effect effect(sheet, 0);
  Particle& p = effect.add({32, 32, 0}, {1, 1, 1, 1}, 16, 16);
  // Texture coordinates now end at v 0.5, so only the blue rows are shown as colour. The red 128
  // below them serves as alpha: blue 255 x 128 / 255 gives 128 over the black background.
  p.texRect[3] = 0.5f;  // the picture is the upper half
  const CapturedFrame f = frame([&](Renderer&) { effect.draw(); });
  EXPECT_TRUE(pixelNear(f, 32, 32, {0, 0, 128, 255}, 4));
}

TEST_F(BillboardDrawTest, BrightColoursSaturateInsteadOfWrapping) {
  Texture2D* white = solidTexture({255, 255, 255, 255});
  Effect effect(white, 0);
  // 1.5 x 255 is 382, which cut to one byte would be 126, a mid grey. White shows that the colour
  // is clamped before it becomes a byte.
  effect.add({32, 32, 0}, {1.5f, 1.5f, 1.5f, 1});
  const CapturedFrame f = frame([&](Renderer&) { effect.draw(); });
  EXPECT_TRUE(pixelNear(f, 32, 32, {255, 255, 255, 255}));
}

TEST_F(BillboardDrawTest, DrawCallsOfEffectsSharingATexture) {
  Texture2D* white = solidTexture({255, 255, 255, 255});
  {
    // Texture and blend function are the same for both, so the uniform value is what splits them
    // into two draws.
    Effect a(white, 0), b(white, 1);
    a.add({16, 32, 0}, kHalfRed);
    b.add({48, 32, 0}, kHalfRed);
    frame([&](Renderer&) {
      a.draw();
      b.draw();
    });
    EXPECT_EQ(renderer().getLastFrameStatistics().drawCalls, 2u) << "u_alpha 1 and 0 cannot share a draw";
  }
  std::vector<std::unique_ptr<Effect>> effects;
  // Each effect has its own system and render buffer, so a single draw call means the renderer
  // merged quads across effects, not within one.
  for (int i = 0; i < 50; ++i) {
    effects.push_back(std::make_unique<Effect>(white, 0));
    effects.back()->add({float(4 + i), 32, 0}, kHalfRed, 2, 2);
  }
  frame([&](Renderer&) {
    for (auto& e : effects) e->draw();
  });
  EXPECT_EQ(renderer().getLastFrameStatistics().drawCalls, 1u);
  // The statistic counts six vertices for a quad, two triangles, not its four corners: 50 x 6 =
  // 300.
  EXPECT_EQ(renderer().getLastFrameStatistics().vertices, 50u * 6);
}

}  // namespace
}  // namespace kiln::test
