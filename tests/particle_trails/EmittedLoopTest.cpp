// Effects that emit effects on the director loop: templates naming
// themselves or each other, the nesting and size bounds, the pool against
// its quota, and leaving and re-entering the scene, quota changes and
// resets with live particles, validate() after every step.
#include <gtest/gtest.h>

#include <string>

#include "engine/app/Director.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/Scene.h"
#include "particle_system/EmittedPSParticleRenderer.h"
#include "particle_system/MyParticleSystem.h"
#include "particle_system/ParticleDataManager.h"
#include "particle_system/ParticleList.h"
#include "particle_system/ParticleTechnique.h"
#include "particle_system/RibbonParticleRenderer.h"
#include "support/TestSupport.h"

namespace kiln {
namespace {

// One technique of `quota` particles living 100 s, made `rate` a second
// (all at once when `burst`), shown as copies of `child`.
std::string emitting(const std::string& child, int quota, int rate = 20, bool burst = false) {
  return "<P><Technique><particle_quota>" + std::to_string(quota) +
         "</particle_quota><Emitter type=\"Point\"><emission_rate>" + std::to_string(rate) + "</emission_rate>" +
         (burst ? "<force_emit>true</force_emit>" : "") +
         "<live_time>fixed:100</live_time><velocity>fixed:0</velocity></Emitter>"
         "<render type=\"EmittedPS\"><ps_template>" +
         child + "</ps_template></render></Technique></P>";
}

const char* kDot =
    "<P><Technique><particle_quota>1</particle_quota><Emitter type=\"Point\"><emission_rate>1</emission_rate>"
    "<force_emit>true</force_emit><live_time>fixed:100</live_time></Emitter>"
    "<render type=\"Billboard\"/></Technique></P>";

int32_t effectsUnder(const Node* node) {
  int32_t n = 0;
  for (const Node* child : node->getChildren())
    if (auto* s = dynamic_cast<const MyParticleSystem*>(child)) n += 1 + effectsUnder(s);
  return n;
}

EmittedPSParticleRenderer* emittedOf(const MyParticleSystem* s) {
  return s && s->GetNumTechniques() ? dynamic_cast<EmittedPSParticleRenderer*>(s->GetTechnique(0)->GetRender())
                                    : nullptr;
}

class EmittedLoop : public test::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    writeScript("main", "function Start() end\nfunction Update() end\nfunction Stop() end\n");
    launch();
    scene_ = Scene::create();
    Director::getInstance()->runWithScene(scene_);
    steps(2, 0.1);
    ASSERT_EQ(Director::getInstance()->getRunningScene(), scene_);
    define("dot", kDot);
  }
  void define(const char* name, const std::string& text) {
    ASSERT_TRUE(SharedParticleDataMgr()->GetReader().ParseBuffer(text.data(), text.size(), name)) << text;
  }
  void stepValid(MyParticleSystem* e, double dt = 0.1) {
    step(dt);
    ASSERT_TRUE(e->validate());
  }

  Scene* scene_ = nullptr;
};

TEST_F(EmittedLoop, TemplatesNamingThemselvesOrEachOtherAreCut) {
  define("self", emitting("self", 3));
  define("ping", emitting("pong", 2));
  define("pong", emitting("ping", 2));
  for (const char* d : {"d1", "d2", "d3", "d4"}) define(d, emitting(std::string("d") + char(d[1] + 1), 1));
  define("d5", emitting("dot", 1));
  define("w1", emitting("w2", 20));
  define("w2", emitting("w3", 20));
  define("w3", emitting("dot", 20));
  struct Row {
    const char* name;
    int32_t effects;  // every effect under the top-level one
    const char* log;  // the line that tells why a level shows nothing
  };
  const Row rows[] = {
      {"self", 0, nullptr},  // ignored without a word
      {"ping", 2, "EmittedPS: template ping refused, it already owns this effect"},
      {"d1", 3, "EmittedPS: template d5 refused, child effects nest at most 3 deep"},
      {"w1", EmittedPSParticleRenderer::kMaxEffects, "one effect holds at most 4096 child effects"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    logs().clear();
    MyParticleSystem* e = MyParticleSystem::Create(row.name, scene_, 3);
    ASSERT_TRUE(e);
    EXPECT_EQ(effectsUnder(e), row.effects);
    if (row.log) EXPECT_TRUE(logs().contains(row.log));
    else EXPECT_FALSE(logs().contains("EmittedPS"));
    stepValid(e);
    stepValid(e);
    EXPECT_EQ(effectsUnder(e), row.effects) << "a refill does not grow the tree";
    e->removeFromParent();
  }
  // The pongs under ping show nothing.
  MyParticleSystem* ping = MyParticleSystem::Create("ping", scene_, 3);
  ASSERT_EQ(emittedOf(ping)->GetChildCount(), 2u);
  EXPECT_EQ(emittedOf(emittedOf(ping)->GetChild(0))->GetChildCount(), 0u);
}

TEST_F(EmittedLoop, QuotaFiveOwnsFiveChildrenAndASixthParticleWaits) {
  MyParticleSystem* owner = MyParticleSystem::Create("", scene_, 3);  // the empty effect, as a host
  ParticleTechnique* t = owner->CreateTechnique();
  t->SetVisualParticleQuota(5);
  auto* r = static_cast<EmittedPSParticleRenderer*>(t->CreateRender("EmittedPS"));
  r->SetPSTemplate("dot");
  ASSERT_EQ(r->GetChildCount(), 5u);
  std::vector<Particle> particles(6);
  ParticleList list(ParticleNodePool::particleLists());
  for (Particle& p : particles) list.push_back(&p);
  r->Draw(list, Mat4());
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(particles[i].rendererSlot, i < 5 ? int32_t(i) : -1) << i;
  for (size_t i = 0; i < 5; ++i) EXPECT_TRUE(r->GetChild(i)->isVisible()) << i;
  EXPECT_TRUE(r->validate(list));
  r->ParticleExpired(&particles[2]);
  list.remove(&particles[2]);
  EXPECT_FALSE(r->GetChild(2)->isVisible());
  r->Draw(list, Mat4());
  EXPECT_EQ(particles[5].rendererSlot, 2);
  EXPECT_TRUE(r->validate(list));
  // Hidden with the owner, the children stay bound to their particles.
  r->setVisible(false);
  Particle late;
  list.push_back(&late);
  r->Draw(list, Mat4());
  EXPECT_EQ(late.rendererSlot, -1);
  for (size_t i = 0; i < 5; ++i) EXPECT_TRUE(r->GetChild(i)->isVisible()) << i;
  EXPECT_TRUE(r->validate(list));
  list.clear();
}

TEST_F(EmittedLoop, LeavingTheSceneQuotaChangesAndResetsWithLiveParticles) {
  define("fireworks", emitting("dot", 4, 40));
  MyParticleSystem* e = MyParticleSystem::Create("fireworks", scene_, 3);
  e->SetCycle(true);
  ParticleTechnique* t = e->GetTechnique(0);
  EmittedPSParticleRenderer* r = emittedOf(e);
  for (int i = 0; i < 3; ++i) stepValid(e);
  ASSERT_EQ(t->GetActiveParticles().size(), 4u);
  ASSERT_EQ(r->GetChildCount(), 4u);
  for (Particle* p : t->GetActiveParticles()) EXPECT_NE(r->ChildOf(p), nullptr);

  // Out of the scene: the pool is let go, the particles hold nothing.
  e->retain();
  e->removeFromParent();
  EXPECT_EQ(r->GetChildCount(), 0u);
  EXPECT_EQ(effectsUnder(e), 0);
  for (Particle* p : t->GetActiveParticles()) EXPECT_EQ(p->rendererSlot, -1);
  ASSERT_TRUE(e->validate());
  // Back in: the next update fills the pool and binds the particles again.
  scene_->addChild(e, 3);
  e->release();
  stepValid(e);
  EXPECT_EQ(r->GetChildCount(), 4u);
  for (Particle* p : t->GetActiveParticles()) EXPECT_NE(r->ChildOf(p), nullptr);
  for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(r->GetChild(i)->IsEnabled()) << i;

  // A larger quota retires the live particles first; a smaller one keeps the pool.
  t->SetVisualParticleQuota(6);
  EXPECT_EQ(r->GetChildCount(), 6u);
  ASSERT_TRUE(e->validate());
  for (int i = 0; i < 3; ++i) stepValid(e);
  EXPECT_EQ(t->GetActiveParticles().size(), 6u);
  t->SetVisualParticleQuota(2);
  stepValid(e);
  EXPECT_EQ(r->GetChildCount(), 6u);
  e->ResetData();
  ASSERT_TRUE(e->validate());
  for (size_t i = 0; i < r->GetChildCount(); ++i) EXPECT_FALSE(r->GetChild(i)->isVisible()) << i;
  stepValid(e);
  // Gone with its pool, in the middle of the loop.
  e->removeFromParent();
  step(0.1);
}

TEST_F(EmittedLoop, RibbonTrailsThroughQuotaChangesResetsAndTheScene) {
  define("comets", "<P><Technique><particle_quota>12</particle_quota><Emitter type=\"Point\">"
                   "<emission_rate>30</emission_rate><angle>fixed:180</angle><velocity>fixed:60</velocity>"
                   "<live_time>random:0.2,0.8</live_time></Emitter><render type=\"RibbonTrail\"/></Technique></P>");
  MyParticleSystem* e = MyParticleSystem::Create("comets", scene_, 3);
  e->SetCycle(true);
  ParticleTechnique* t = e->GetTechnique(0);
  auto* ribbon = static_cast<RibbonParticleRenderer*>(t->GetRender());
  std::vector<uint8_t> white(16 * 4, 255);
  ribbon->GetBuffer()->setTexture(Texture2D::createWithData(white.data(), white.size(), PixelFormat::RGBA8888, 4, 4));
  EXPECT_EQ(ribbon->GetChainCount(), 10);
  for (int i = 0; i < 12; ++i) stepValid(e, 0.05);
  size_t trails = 0;
  for (Particle* p : t->GetActiveParticles()) trails += p->rendererSlot >= 0;
  EXPECT_EQ(trails, 10u) << "at most ten trails";
  t->SetVisualParticleQuota(4);  // live particles keep chains beyond the new count for now
  for (int i = 0; i < 6; ++i) stepValid(e, 0.05);
  EXPECT_EQ(ribbon->GetChainCount(), 4);
  t->SetVisualParticleQuota(30);  // the pool grows: every live particle is retired first
  stepValid(e, 0.05);
  e->ResetData();
  ASSERT_TRUE(e->validate());
  for (int c = 0; c < RibbonParticleRenderer::kMaxChains; ++c) EXPECT_FALSE(ribbon->IsChainUsed(c)) << c;
  for (int i = 0; i < 6; ++i) stepValid(e, 0.05);
  e->retain();
  e->removeFromParent();
  ASSERT_TRUE(e->validate());
  scene_->addChild(e, 3);
  e->release();
  for (int i = 0; i < 6; ++i) stepValid(e, 0.05);
  EXPECT_GT(ribbon->GetIndexCount(), 0u);
}

}  // namespace
}  // namespace kiln
