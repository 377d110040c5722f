// Effects on the director loop: emission, pools, emitted emitters, spaces,
// ordering, the effect's life and Create, with validate() after every step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ParticleTestKinds.h"
#include "support/TestSupport.h"
#include "engine/app/Director.h"
#include "engine/scene/Scene.h"
#include "particle_system/MyParticleSystem.h"
#include "particle_system/ParticleDataManager.h"
#include "particle_system/ParticleEmitter.h"
#include "particle_system/ParticleTechnique.h"

namespace kiln {
namespace {

// The tests run effects as a game would: effect() parses a script into a template, Create puts a
// copy of it into the running scene, and each step() of the director then updates and draws it.
// Results are read from the technique's active list and pools, and from a shared renderer record
// that counts draws, expiries, quota changes and visibility calls. The fixture has to launch the
// engine and get its scene running before a test creates effects. Most tests advance through
// stepValid(), which checks the effect's invariants after the frame, so the effect must still
// exist then.
class ParticleLoop : public test::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    // Empty hooks keep the script side idle. A test can define one of them anew, as the
    // script-created effects test does with Update.
    writeScript("main", "function Start() end\nfunction Update() end\nfunction Stop() end\n");
    launch();
    test::registerTestKinds();
    scene_ = Scene::create();
    Director::getInstance()->runWithScene(scene_);
    // The first frame has a zero delta and is skipped; the scene runs from the second.
    steps(2, 0.1);
    ASSERT_EQ(Director::getInstance()->getRunningScene(), scene_);
  }

  // A copy of the template read from `text`, in the scene at group 3.
  MyParticleSystem* effect(const std::string& text, const char* name = "fx") {
    // Parsing files the template under the name, and the Create below finds it by that name. Two
    // effects in one test therefore need different names if their scripts differ.
    EXPECT_TRUE(SharedParticleDataMgr()->GetReader().ParseBuffer(text.data(), text.size(), name)) << text;
    MyParticleSystem* e = MyParticleSystem::Create(name, scene_, 3);
    EXPECT_TRUE(e);
    return e;
  }

  // The step advances the whole scene, so other effects move on too, but only e is validated. The
  // assertion ends just this helper, and the test itself goes on.
  void stepValid(MyParticleSystem* e, double dt = 0.1) {
    step(dt);
    ASSERT_TRUE(e->validate());
  }

  Scene* scene_ = nullptr;
};

// Emitter keys for particles that live 100 s and do not move, so that counts and positions in a
// test change only through emission or the rule under test.
const char* kFixedLife = "<dyn dyn_type=\"fixed\" type=\"live_time\"><value>100</value></dyn>"
                         "<angle>fixed:0</angle><velocity>fixed:0</velocity>";

TEST_F(ParticleLoop, EmissionIsScaledToTheFreeQuotaInOneStep) {
  const std::string text = std::string("<P><Technique><particle_quota>50</particle_quota><render type=\"Record\"/>") +
                           "<Emitter type=\"Count\"><name>fill</name><count>48</count><bursts>1</bursts>" + kFixedLife +
                           "</Emitter><Emitter type=\"Count\"><name>a</name>" + kFixedLife +
                           "</Emitter><Emitter type=\"Count\"><name>b</name>" + kFixedLife + "</Emitter></Technique></P>";
  MyParticleSystem* e = effect(text);
  ParticleTechnique* t = e->GetTechnique(0);
  stepValid(e);
  EXPECT_EQ(t->GetActiveParticles().size(), 48u);
  // Until now a and b had no count and emitted nothing, which left 48 particles. Now they ask for
  // 4 each in the same frame.
  t->GetEmitter("a")->SetAttribute(hashString("count"), "4");
  t->GetEmitter("b")->SetAttribute(hashString("count"), "4");
  stepValid(e);
  // 2 free of 50, 8 asked: factor 0.25, one each.
  EXPECT_EQ(t->GetActiveParticles().size(), 50u);
  size_t fromA = 0, fromB = 0;
  for (Particle* p : t->GetActiveParticles()) {
    fromA += p->emitter == t->GetEmitter("a");
    fromB += p->emitter == t->GetEmitter("b");
  }
  EXPECT_EQ(fromA, 1u);
  EXPECT_EQ(fromB, 1u);
  stepValid(e);
  // The pool is full and both emitters still ask, so the free share is zero and the count must not
  // pass the quota.
  EXPECT_EQ(t->GetActiveParticles().size(), 50u);
}

TEST_F(ParticleLoop, EmittedEmittersFlyFromTheirPools) {
  const std::string text =
      std::string("<P><Technique><particle_quota>40</particle_quota><emitter_quota>4</emitter_quota>") +
      "<render type=\"Record\"/>"
      "<Emitter type=\"Count\"><name>spray</name><count>2</count><bursts>1</bursts><emitted_name>sub</emitted_name>"
      "<live_time>fixed:0.35</live_time><angle>fixed:0</angle><velocity>fixed:10</velocity></Emitter>"
      "<Emitter type=\"Count\"><name>sub</name><count>1</count>" + kFixedLife + "</Emitter>"
      "<Emitter type=\"Count\"><name>lost</name><count>1</count><emitted_name>nobody</emitted_name></Emitter>"
      "</Technique></P>";
  // "spray" emits two copies of "sub" in its one burst. "lost" asks for copies of a pattern that
  // does not exist, frame after frame, and must get none.
  MyParticleSystem* e = effect(text);
  ParticleTechnique* t = e->GetTechnique(0);
  stepValid(e);
  EXPECT_EQ(t->GetEmittedPoolSize("sub"), 2u);  // 4 shared by two pools
  EXPECT_EQ(t->GetEmittedPoolSize("nobody"), 0u);  // no pattern
  EXPECT_EQ(t->GetActiveEmittedCount(), 2u);
  EXPECT_EQ(t->GetFreeEmittedCount("sub"), 0u);
  // Being named by another emitter turns "sub" into a pattern: its copies emit and it does not.
  EXPECT_TRUE(t->GetEmitter("sub")->IsEmitted());
  for (int i = 0; i < 2; ++i) stepValid(e);
  // Each copy emits one visual particle a frame; the pattern never does.
  size_t visual = 0;
  for (Particle* p : t->GetActiveParticles()) {
    if (p->isEmittedEmitter()) {
      EXPECT_NE(p, static_cast<Particle*>(t->GetEmitter("sub")));
      continue;
    }
    ++visual;
    EXPECT_NE(p->emitter, t->GetEmitter("sub"));
  }
  // Two copies x two frames = 4, although three frames have run: the copies emit nothing in the
  // frame that launches them.
  EXPECT_EQ(visual, 4u);
  EXPECT_EQ(t->GetEmitter("sub")->GetLastCount(), 0);
  // The copies' 0.35 s run out: back on their free list, reset.
  for (int i = 0; i < 3; ++i) stepValid(e);
  // Six frames make 0.6 s, well past the copies' 0.35 s. The burst of "spray" is used up, so no
  // new copies take their place.
  EXPECT_EQ(t->GetActiveEmittedCount(), 0u);
  EXPECT_EQ(t->GetFreeEmittedCount("sub"), 2u);
}

TEST_F(ParticleLoop, WorldSpaceParticlesStayWhereTheyWereEmitted) {
  // Both effects come from the same script and differ only in is_local, so any difference in the
  // results is due to the space.
  auto text = [](int local) {
    return "<P><Technique><is_local>" + std::to_string(local) +
           "</is_local><render type=\"Record\"/><Emitter type=\"Count\"><count>1</count><bursts>1</bursts>" +
           kFixedLife + "</Emitter></Technique></P>";
  };
  MyParticleSystem* world = effect(text(0), "world");
  MyParticleSystem* local = effect(text(1), "local");
  world->setPosition(100, 0);
  local->setPosition(100, 0);
  stepValid(world);  // first emission before any visit: the node's own transform
  ParticleTechnique* tw = world->GetTechnique(0);
  ParticleTechnique* tl = local->GetTechnique(0);
  ASSERT_EQ(tw->GetActiveParticles().size(), 1u);
  EXPECT_EQ(tw->GetActiveParticles().front()->position, Vec3(100, 0, 0));
  EXPECT_EQ(tl->GetActiveParticles().front()->position, Vec3(0, 0, 0));
  // Moving the nodes after emission is the actual test: the world-space particle has to stay at
  // 100, while the local one keeps 0 and follows its node.
  world->setPosition(200, 0);
  local->setPosition(200, 0);
  stepValid(local);
  EXPECT_EQ(tw->GetActiveParticles().front()->position, Vec3(100, 0, 0));
  // World-space positions already contain the node's place, so they are drawn with an identity
  // matrix; the node's transform would shift them twice. Local ones need it, and element 12 is the
  // x translation.
  EXPECT_TRUE(test::rendererRecord().modelViews[tw].isIdentity());
  EXPECT_FLOAT_EQ(test::rendererRecord().modelViews[tl].m[12], 200);
  EXPECT_EQ(local->GetWorldMatrix().m[12], 200);
}

TEST_F(ParticleLoop, AffectorsRunInWeightOrder) {
  MyParticleSystem* e = effect(
      "<P><Technique><render type=\"Record\"/>"
      "<Affector type=\"WeightZero\"><name>A</name></Affector><Affector type=\"WeightZero\"><name>B</name></Affector>"
      "<Affector type=\"WeightFive\"><name>C</name></Affector><Affector type=\"WeightZero\"><name>D</name></Affector>"
      "</Technique></P>");
  // The log is shared between tests, so entries from earlier ones have to go before the step.
  test::affectorLog().clear();
  stepValid(e);
  // A, B and D have equal weights and run in reverse order of declaration. C is heavier and runs
  // last, although D was declared after it.
  EXPECT_EQ(test::affectorLog(), (std::vector<std::string>{"D", "B", "A", "C"}));
}

TEST_F(ParticleLoop, PoolGrowthRetiresLiveParticlesFirst) {
  MyParticleSystem* e = effect(std::string("<P><Technique><particle_quota>11</particle_quota><emitter_quota>2</emitter_quota>") +
                               "<render type=\"Record\"/><Emitter type=\"Count\"><count>10</count>" + kFixedLife +
                               "</Emitter><Emitter type=\"Count\"><count>1</count><bursts>1</bursts>"
                               "<emitted_name>pat</emitted_name>" + kFixedLife + "</Emitter>"
                               "<Emitter type=\"Count\"><name>pat</name></Emitter></Technique></P>");
  ParticleTechnique* t = e->GetTechnique(0);
  stepValid(e);
  EXPECT_EQ(t->GetActiveParticles().size(), 11u);  // ten visual particles and one emitted emitter
  EXPECT_EQ(t->GetActiveEmittedCount(), 1u);
  // The counter is compared as a difference, so expiries before the growth do not count.
  const int expiredBefore = test::rendererRecord().expired;
  t->SetVisualParticleQuota(30);
  // The renderer hears of the new quota at once, while the pool itself is checked only after the
  // next step.
  EXPECT_EQ(test::rendererRecord().quotas.back(), 30u);
  stepValid(e);
  EXPECT_EQ(t->GetPoolSize(), 30u);
  // All ten visual particles and the emitted emitter are retired through the renderer, 10 + 1 =
  // 11, before their storage is replaced.
  EXPECT_EQ(test::rendererRecord().expired - expiredBefore, 11);
  EXPECT_EQ(t->GetActiveEmittedCount(), 0u);
  // Both emitters of the pool are free again. The launching emitter had one burst and has spent
  // it, so none flies in this frame.
  EXPECT_EQ(t->GetFreeEmittedCount("pat"), 2u);
  EXPECT_EQ(t->GetActiveParticles().size(), 10u);  // the emitter's next batch
}

TEST_F(ParticleLoop, DestroyedEmitterLeavesNoParticlePointingAtIt) {
  MyParticleSystem* e = effect(std::string("<P><Technique><render type=\"Record\"/>") +
                               "<Emitter type=\"Count\"><name>gone</name><count>3</count>" + kFixedLife +
                               "</Emitter><Affector type=\"WeightZero\"><exclude_emitter>gone</exclude_emitter>"
                               "</Affector></Technique></P>");
  ParticleTechnique* t = e->GetTechnique(0);
  stepValid(e);
  // The three particles live 100 s and may outlast their emitter, so their back pointers have to
  // be cleared. The affector excludes by emitter name and meets those null pointers in the next
  // step.
  t->DestoryEmitter(size_t{0});
  ASSERT_TRUE(e->validate());
  for (Particle* p : t->GetActiveParticles()) EXPECT_EQ(p->emitter, nullptr);
  stepValid(e);  // the affector reads the particles' emitters
}

TEST_F(ParticleLoop, DyingParticlesExpireOrAreKeptByTheRenderer) {
  MyParticleSystem* e = effect("<P><Technique><render type=\"Record\"/><Emitter type=\"Count\"><count>1</count>"
                               "<bursts>1</bursts><live_time>fixed:0.15</live_time><angle>fixed:0</angle>"
                               "<velocity>fixed:10</velocity></Emitter></Technique></P>");
  ParticleTechnique* t = e->GetTechnique(0);
  stepValid(e);  // emitted and moved by 0.1
  ASSERT_EQ(t->GetActiveParticles().size(), 1u);
  EXPECT_NEAR(t->GetActiveParticles().front()->position.x, 1.0f, 1e-5);
  stepValid(e);  // 0.05 of life left: it moves only that far
  EXPECT_NEAR(t->GetActiveParticles().front()->position.x, 1.5f, 1e-5);
  // The renderer may hold a dying particle for one more frame, so it expires in the fourth step
  // and not in the third. Until then it stays in the active list and does not count as expired.
  test::rendererRecord().fadeOutFrames = 1;
  stepValid(e);  // below the delta: the renderer keeps it this frame
  ASSERT_EQ(t->GetActiveParticles().size(), 1u);
  EXPECT_EQ(test::rendererRecord().expired, 0);
  stepValid(e);
  EXPECT_EQ(t->GetActiveParticles().size(), 0u);
  EXPECT_EQ(test::rendererRecord().expired, 1);
}

TEST_F(ParticleLoop, StoppingLiveForeverEmissionHidesTheTechnique) {
  MyParticleSystem* e = effect(std::string("<P><Technique><render type=\"Record\"/><Emitter type=\"Count\">") +
                               "<count>1</count><bursts>1</bursts><live_forever>true</live_forever>"
                               "<live_time>fixed:0.05</live_time><angle>fixed:0</angle><velocity>fixed:0</velocity>"
                               "</Emitter></Technique></P>");
  // Cycling keeps the effect itself from ending during the test.
  e->SetCycle(true);
  stepValid(e);
  for (int i = 0; i < 5; ++i) stepValid(e);
  // Six frames of 0.1 s are far more than the 0.05 s of life, which live_forever overrides.
  EXPECT_EQ(e->GetTechnique(0)->GetActiveParticles().size(), 1u);  // never expires
  const int draws = test::rendererRecord().draws;
  EXPECT_GT(draws, 0);
  e->SetStopEmitted(true);
  stepValid(e);
  // Particles that never expire would stay on the screen after emission stops, so the technique is
  // no longer drawn at all.
  EXPECT_EQ(test::rendererRecord().draws, draws);
}

TEST_F(ParticleLoop, NonCyclingEffectEndsAfterLoopTimeOverTimeScale) {
  MyParticleSystem* e = effect("<P is_cycle=\"true\"><cycle_total_time>3</cycle_total_time>"
                               "<scale_time>2</scale_time><Technique><render type=\"Record\"/></Technique></P>");
  // The script says is_cycle="true" on its root element, but the effect does not take it over; in
  // these tests cycling is turned on with SetCycle.
  EXPECT_FALSE(e->IsCycle());
  EXPECT_FLOAT_EQ(e->GetLoopTime(), 3);
  // 11 x 0.125 s at double speed is 2.75 s, short of the loop time of 3. The twelfth step reaches
  // exactly 3. The value 0.125 is exact in binary, so the border does not depend on rounding.
  for (int i = 0; i < 11; ++i) stepValid(e, 0.125);
  EXPECT_TRUE(e->IsEnabled());
  stepValid(e, 0.125);
  EXPECT_FALSE(e->IsEnabled());
  EXPECT_FALSE(e->isVisible());
  // The renderer is told once that the effect is hidden, not in each frame.
  EXPECT_EQ(test::rendererRecord().visibility, std::vector<bool>{false});
  e->ResetData();
  EXPECT_TRUE(e->IsEnabled());
  EXPECT_DOUBLE_EQ(e->GetElapsed(), 0);
}

TEST_F(ParticleLoop, PlayEndHandlerMayReleaseTheEffect) {
  // Mainly there to register the template that the script uses. This effect has no listener and
  // ends on its own, next to the other one.
  MyParticleSystem* e = effect("<P><cycle_total_time>0.2</cycle_total_time></P>", "short");
  (void)e;
  // The handler removes the effect from the scene and drops the script's reference while the
  // effect is still inside its own update, so the update has to survive that. The plain step()
  // below is used because there is no effect left to validate.
  runLua("ends = 0\n"
         "fx = MyParticleSystem:Create('short', Director:getInstance():getRunningScene(), 4)\n"
         "fx:SetPlayEndListener(function() ends = ends + 1; fx:removeFromParent(); fx = nil end)\n");
  for (int i = 0; i < 5; ++i) step(0.1);
  // Five steps go well past 0.2 s, so a handler called more than once would show here.
  EXPECT_EQ(luaNumber("ends"), 1);
  EXPECT_EQ(luaString("tostring(fx)"), "nil");
}

TEST_F(ParticleLoop, RenderGroupsWrapAsBytes) {
  struct Case {
    // Offsets of -1, 0 and 1 leave the group as it is. Others are added and kept in one byte: 60 +
    // 200 = 260 becomes 4, 10 - 20 = -10 becomes 246, and 255 + 2 = 257 becomes 1.
    int group, offset, expected;
  } cases[] = {{60, -1, 60}, {60, 0, 60}, {60, 1, 60}, {60, 200, 4}, {10, -20, 246}, {255, 2, 1}};
  for (const Case& c : cases) {
    MyParticleSystem system("groups");
    // The base group is set before the technique is created and given its offset.
    system.SetRenderGroupID(c.group);
    ParticleTechnique* t = system.CreateTechnique();
    t->SetAttribute(hashString("diff_group_id"), std::to_string(c.offset).c_str());
    EXPECT_EQ(t->GetRenderGropuID(), c.expected) << c.group << " + " << c.offset;
  }
}

TEST_F(ParticleLoop, CreateReadsScriptsAndFallsBack) {
  test::writeFile(assets() + "/assets/effect/script/fromfile.xml",
                  "<P><cycle_total_time>4</cycle_total_time><Technique><name>x</name></Technique></P>");
  // This file lies outside the script folder, where "../x" would lead. Its two techniques tell it
  // apart from the fallback, which has none.
  test::writeFile(assets() + "/assets/effect/x.xml", "<P><Technique/><Technique/></P>");
  MyParticleSystem* fromFile = MyParticleSystem::Create("fromfile");
  ASSERT_TRUE(fromFile);
  EXPECT_EQ(fromFile->GetNumTechniques(), 1u);
  EXPECT_FLOAT_EQ(fromFile->GetLoopTime(), 4);
  // Without a parent argument the effect is not added to any scene.
  EXPECT_EQ(fromFile->getParent(), nullptr);
  for (const char* name : {"missing", "../x", "/abs", "a/../../x", ""}) {
    // Cleared for each name, so that the message found below belongs to this Create.
    logs().clear();
    MyParticleSystem* fallback = MyParticleSystem::Create(name, scene_, 2);
    ASSERT_TRUE(fallback) << name;
    // A name that is missing or refused still gives an effect, made from the empty template, so
    // callers do not have to deal with null here.
    EXPECT_EQ(fallback->GetNumTechniques(), 0u) << name;
    EXPECT_EQ(fallback->getParent(), scene_);
    EXPECT_TRUE(logs().contains(std::string("Create MyParticleSystem Error ") + name)) << name;
  }
  EXPECT_FALSE(SharedParticleDataMgr()->IsParticleTemplateExist("../x"));
  // The fallback itself is a template. Once it is gone, Create has nothing left to copy and
  // returns null.
  SharedParticleDataMgr()->DestoryTemplate(ParticleDataManager::kEmptyTemplateName);
  EXPECT_EQ(MyParticleSystem::Create("missing"), nullptr);
}

TEST_F(ParticleLoop, NothingIsCreatedAfterThePurge) {
  Director* director = Director::getInstance();
  // end() only asks for the shutdown; the purge happens in the next pass of the main loop.
  director->end();
  director->mainLoop();  // the purge
  ASSERT_TRUE(director->isPurged());
  EXPECT_FALSE(ParticleDataManager::hasInstance());
  EXPECT_EQ(MyParticleSystem::Create("anything"), nullptr);
  // Checked again after Create, because creating an effect must not bring the purged data manager
  // back to life.
  EXPECT_FALSE(ParticleDataManager::hasInstance());
}

// The rates of the real Point emitter for effects a script creates, on the
// director's fixed clock: the first particle in frame 7, 10 by frame 63, 29
// through frame 188 and 30 at 189; a burst of 25 at 0.5 s, once.
TEST_F(ParticleLoop, ScriptCreatedEffectsEmitAtTheirRates) {
  test::writeFile(assets() + "/assets/effect/script/rate10.xml",
                  "<P><Technique><particle_quota>100</particle_quota><render type=\"Record\"/>"
                  "<Emitter type=\"Point\"><emission_rate>10</emission_rate><live_time>fixed:100</live_time>"
                  "</Emitter></Technique></P>");
  // force_emit releases the whole 25 at one moment instead of spreading them over a second. The
  // two cycle_time values are the start and the end of emission, 0.5 s and 3 s.
  test::writeFile(assets() + "/assets/effect/script/burst25.xml",
                  "<P><Technique><particle_quota>100</particle_quota><render type=\"Record\"/>"
                  "<Emitter type=\"Point\"><force_emit>true</force_emit><emission_rate>25</emission_rate>"
                  "<cycle_time>0.5 3</cycle_time><live_time>fixed:100</live_time></Emitter></Technique></P>");
  // Creates the effects from inside the Update hook, in the middle of a frame. The flag keeps
  // later frames from creating more, and the tags let the C++ side find both.
  runLua(
      "created = false\n"
      "function Update()\n"
      "  if created then return end\n"
      "  created = true\n"
      "  local scene = Director:getInstance():getRunningScene()\n"
      "  for _, entry in ipairs({{'rate10', 10}, {'burst25', 25}}) do\n"
      "    local e = MyParticleSystem:Create(entry[1], scene, 3)\n"
      "    e:SetCycle(true)\n"
      "    e:setTag(entry[2])\n"
      "  end\n"
      "end\n");
  step(0.016);  // the script creates both; their first update runs in this frame
  auto* rate = dynamic_cast<MyParticleSystem*>(scene_->getChildByTag(10));
  auto* burst = dynamic_cast<MyParticleSystem*>(scene_->getChildByTag(25));
  ASSERT_TRUE(rate && burst);
  // The creating frame is stored at index 0, so index i is frame i + 1.
  std::vector<size_t> rates{rate->GetTechnique(0)->GetActiveParticles().size()};
  std::vector<size_t> bursts{burst->GetTechnique(0)->GetActiveParticles().size()};
  for (int frame = 2; frame <= 189; ++frame) {
    step(0.016);
    ASSERT_TRUE(rate->validate() && burst->validate());
    rates.push_back(rate->GetTechnique(0)->GetActiveParticles().size());
    bursts.push_back(burst->GetTechnique(0)->GetActiveParticles().size());
  }
  EXPECT_EQ(rates[5], 0u);
  // At 10 a second, 6 frames or 0.096 s make 0.96 of a particle and 7 frames or 0.112 s make 1.12,
  // so the first one appears in frame 7.
  EXPECT_EQ(rates[6], 1u);
  EXPECT_EQ(rates[62], 10u);
  // Frame 188 is at 3.008 s, where exactly 10 a second would already give 30. The expected count
  // is 29 there, with the thirtieth one frame later, so these two lines pin down how the fractions
  // carry over between frames.
  EXPECT_EQ(rates[187], 29u);
  EXPECT_EQ(rates[188], 30u);
  // 0.5 s is reached in frame 32 (31 x 0.016 = 0.496).
  EXPECT_EQ(bursts[30], 0u);
  EXPECT_EQ(bursts[31], 25u);
  // The last frame is at 3.024 s, past the end of the emission window, and no second burst has
  // come.
  EXPECT_EQ(bursts.back(), 25u);
}

}  // namespace
}  // namespace kiln
