// "Entity" particles on the director loop: models that load through the
// registries (a skinned mesh written by kiln-mesh's writer), the animation
// they play, where each model is drawn, texture scrolling, and the pool
// kept sound under quota changes, resets and scene exits with live
// particles (the technique's validate after every step).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "EntityFiles.h"
#include "engine/app/Director.h"
#include "engine/render/GLID.h"
#include "engine/scene/Scene.h"
#include "mesh/AnimationState.h"
#include "mesh/Ent3D.h"
#include "mesh/Mesh.h"
#include "particle_system/EntityParticleRenderer.h"
#include "particle_system/MyParticleSystem.h"
#include "particle_system/ParticleDataManager.h"
#include "particle_system/ParticleTechnique.h"
#include "support/RecordingRenderer.h"
#include "support/TestSupport.h"

namespace kiln {
namespace {

// Records buffer draws too, and hands out buffer handles from a pool.
class ModelRecorder : public test::RecordingRenderer {
 public:
  ModelRecorder() : pool(256) {
    for (uint32_t i = 0; i < pool.size(); ++i) pool[i].index = i + 1;
  }
  GLID* constructorVBO() override {
    for (GLID& id : pool)
      if (!id.inUse.load()) {
        id.inUse.store(true);
        return &id;
      }
    return nullptr;
  }
  void destructorVBO(GLID* buffer) override { buffer->inUse.store(false); }
  void drawBuffer(const BufferDraw& d) override { bufferDraws.push_back(d); }

  std::vector<GLID> pool;
  std::vector<BufferDraw> bufferDraws;
};

// Two bones; "action" and "walk" both move bone 1.
std::string skeletonBytes() {
  meshtool::SkeletonDesc s;
  s.bones.resize(2);
  s.bones[1].handle = 1;
  for (const char* name : {"action", "walk"}) {
    meshtool::AnimationDesc a{name, 1, {}};
    meshtool::TrackDesc track;
    track.bone = 1;
    track.keys.resize(2);
    track.keys[1].time = 1;
    track.keys[1].translation[0] = 1;
    a.tracks.push_back(track);
    s.animations.push_back(a);
  }
  const std::vector<uint8_t> bytes = meshtool::writeSkeleton(s);
  return std::string(bytes.begin(), bytes.end());
}

// One technique, quota `quota`, one particle a tenth of a second that lives
// ten seconds and stays where it was born.
std::string effectScript(int quota, const std::string& renderKeys, const std::string& techniqueKeys = "") {
  return "<ParticleSystem is_cycle=\"true\"><cycle_total_time>10</cycle_total_time><Technique>"
         "<particle_quota>" + std::to_string(quota) + "</particle_quota>"
         "<default_width>16</default_width><default_height>16</default_height><default_depth>16</default_depth>" +
         techniqueKeys +
         "<Emitter type=\"Point\"><emission_rate>10</emission_rate><velocity>fixed:0</velocity>"
         "<live_time>fixed:10</live_time></Emitter>"
         "<render type=\"Entity\"><texture_name>split.png</texture_name>" + renderKeys + "</render>"
         "</Technique></ParticleSystem>";
}

class EntityRenderer : public test::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    auto recorder = std::make_unique<ModelRecorder>();
    recorder_ = recorder.get();
    Director::getInstance()->setRenderer(std::move(recorder));
    writeScript("main", "function Start() end\nfunction Update() end\nfunction Stop() end\n");
    const std::string mesh = assets() + "/assets/effect/mesh/";
    entitytest::GridSpec skinned;
    skinned.columns = 2;
    skinned.rows = 2;
    skinned.skeleton = "man.skeleton";
    test::writeFile(mesh + "man.mesh", entitytest::meshBytes(skinned));
    test::writeFile(mesh + "man.skeleton", skeletonBytes());
    test::writeFile(mesh + "quad.mesh", entitytest::meshBytes({}));
    entitytest::writeImage(assets() + "/assets/effect/texture/split.png", 8, 8,
                           {0xFF0000FF, 0x00FF00FF, 0xFF0000FF, 0x00FF00FF});
    launch();
    ASSERT_EQ(Director::getInstance()->getRenderer(), recorder_) << "the recorder must be the director's renderer";
    scene_ = Scene::create();
    Director::getInstance()->runWithScene(scene_);
    step();
  }
  void TearDown() override {
    if (system_) system_->release();
    system_ = nullptr;
    EngineFixture::TearDown();
  }

  // The effect `name` from `script`, in the scene at (x, y).
  void start(const std::string& name, const std::string& script, float x = 0, float y = 0) {
    test::writeFile(assets() + "/assets/effect/script/" + name + ".xml", script);
    system_ = MyParticleSystem::Create(name.c_str(), scene_, 0);
    ASSERT_NE(system_, nullptr);
    system_->retain();
    system_->setPosition(x, y);
    technique_ = system_->GetTechnique(0);
    ASSERT_NE(technique_, nullptr);
    entity_ = dynamic_cast<EntityParticleRenderer*>(technique_->GetRender());
    ASSERT_NE(entity_, nullptr);
  }
  bool stepUntil(const std::function<bool()>& done, double seconds = 10) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      step();
      EXPECT_TRUE(system_->validate());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  bool ready() {
    return stepUntil([this] {
      const Ent3D* m = entity_->GetPoolSize() ? entity_->GetSlot(0).model.get() : nullptr;
      return m && m->getTexture() && m->getSkeletonInstance() && entity_->GetSlotsInUse() > 0;
    });
  }
  const Ent3D& model(size_t i) const { return *entity_->GetSlot(i).model; }

  ModelRecorder* recorder_ = nullptr;
  Scene* scene_ = nullptr;
  MyParticleSystem* system_ = nullptr;
  ParticleTechnique* technique_ = nullptr;
  EntityParticleRenderer* entity_ = nullptr;
};

// Every model plays "action" once the skinned mesh is there; the axis
// default; each model drawn with L = T * S * R and the particle's colour.
TEST_F(EntityRenderer, ActionPlaysAndEachModelIsPlacedScaledAndTurned) {
  start("man", effectScript(3, "<mesh_name>man.mesh</mesh_name>"), 200, 100);
  EXPECT_EQ(entity_->GetAxis(), Vec3(0, -1, 0));
  ASSERT_EQ(entity_->GetPoolSize(), 3u);
  ASSERT_TRUE(ready());
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(model(i).getEnabledAnimations().count("action"), 1u) << i;
    const AnimationState* action = model(i).getAnimationStateSet()->getAnimationState("action");
    ASSERT_TRUE(action);
    EXPECT_TRUE(action->getEnabled()) << i;
    EXPECT_FALSE(action->getLoop()) << i;
  }
  EXPECT_FALSE(entity_->IsAnimationDirty());

  // The axis through the key: zero gives the default, others are normalised.
  struct AxisRow { const char* text; Vec3 want; };
  for (const AxisRow& row : {AxisRow{"0 0 0", {0, -1, 0}}, AxisRow{"0 0 2", {0, 0, 1}}}) {
    entity_->SetAttribute(hashString("entity_axis"), row.text);
    EXPECT_EQ(entity_->GetAxis(), row.want) << row.text;
  }

  // A new animation name: the old one stops before the new one plays.
  entity_->SetAnimName("walk");
  EXPECT_EQ(model(0).getEnabledAnimations().count("action"), 0u);
  EXPECT_FALSE(model(0).getAnimationStateSet()->getAnimationState("action")->getEnabled());
  EXPECT_TRUE(model(0).getAnimationStateSet()->getAnimationState("walk")->getEnabled());

  // One particle twice the default width, turned 90 degrees about z.
  Particle* p = *technique_->GetActiveParticles().begin();
  p->position = Vec3(5, 7, 0);
  p->width = 32;
  p->height = 16;
  p->depth = 16;
  p->rotation = 90;
  p->colour = {1, 0.5f, 0.25f, 0.75f};
  recorder_->bufferDraws.clear();
  step();
  ASSERT_TRUE(system_->validate());
  ASSERT_FALSE(recorder_->bufferDraws.empty());
  const Ent3D& drawn = model(static_cast<size_t>(p->rendererSlot));
  EXPECT_EQ(drawn.getBlendColor(), p->colour);
  // Find this model's draw: the one whose matrix sends the model origin to the particle.
  const Mat4 system = Mat4::translation(200, 100, 0);
  bool found = false;
  for (const BufferDraw& d : recorder_->bufferDraws) {
    const Vec3 origin = d.modelView.transformPoint(Vec3(0, 0, 0));
    if (std::fabs(origin.x - 205) > 1e-3f || std::fabs(origin.y - 107) > 1e-3f) continue;
    found = true;
    // R first: x turns to y; then S: y keeps scale 1 (x would have doubled
    // had the scale come first); then T.
    const Vec3 x = d.modelView.transformPoint(Vec3(1, 0, 0));
    EXPECT_NEAR(x.x, 205, 1e-3);
    EXPECT_NEAR(x.y, 108, 1e-3);
    const Vec3 y = d.modelView.transformPoint(Vec3(0, 1, 0));
    EXPECT_NEAR(y.x, 203, 1e-3);
    EXPECT_NEAR(y.y, 107, 1e-3);
    (void)system;
  }
  EXPECT_TRUE(found);

  // World space under a turned system: the model takes the system's turn,
  // but its place is the particle's world position, not turned again.
  technique_->NotityLocalSpace(false);
  system_->SetZRotation(1.2f);
  entity_->SetAxis(Vec3(0, 0, 1));
  step();
  p->position = Vec3(205, 107, 0);
  p->width = p->height = p->depth = 16;
  p->rotation = 0;
  recorder_->bufferDraws.clear();
  step();
  ASSERT_TRUE(system_->validate());
  const Vec3 turned = technique_->GetWorldMatrix().transformVector(Vec3(1, 0, 0));
  ASSERT_GT(std::fabs(turned.y), 0.5f) << "the system must be turned for this check";
  found = false;
  for (const BufferDraw& d : recorder_->bufferDraws) {
    const Vec3 origin = d.modelView.transformPoint(Vec3(0, 0, 0));
    if (std::fabs(origin.x - 205) > 1e-3f || std::fabs(origin.y - 107) > 1e-3f) continue;
    found = true;
    const Vec3 x = d.modelView.transformPoint(Vec3(1, 0, 0));
    EXPECT_NEAR(x.x - 205, turned.x, 1e-4);
    EXPECT_NEAR(x.y - 107, turned.y, 1e-4);
  }
  EXPECT_TRUE(found) << "a model at the particle's world position";
}

// "scroll_u" fixed 0.5 moves the model's texture offset by 0.5 a second of
// the particle's life, on top of "offset_u"; v stays at its base. Expiry
// gives the slot back with its offset at zero.
TEST_F(EntityRenderer, ScrollMovesTheOffsetAndExpiryFreesTheSlot) {
  start("scroll",
        effectScript(1, "<mesh_name>man.mesh</mesh_name><scroll_u>fixed:0.5</scroll_u>"
                        "<offset_u>0.25</offset_u><offset_v>0.125</offset_v><u_cycle>false</u_cycle>"));
  ASSERT_TRUE(ready());
  EXPECT_EQ(model(0).getWrapS(), Ent3D::kClampToEdge);
  EXPECT_EQ(model(0).getWrapT(), Ent3D::kRepeat);
  const float u0 = model(0).getUVOffsetU();
  steps(60, 1.0 / 60);
  EXPECT_NEAR(model(0).getUVOffsetU() - u0, 0.5f, 1e-3f);
  EXPECT_FLOAT_EQ(model(0).getUVOffsetV(), 0.125f);
  EXPECT_GE(u0, 0.25f);
  EXPECT_LT(u0, 0.25f + 0.5f * 0.1f);  // at most a few frames of scrolling before

  Particle* p = *technique_->GetActiveParticles().begin();
  entity_->ParticleExpired(p);
  EXPECT_EQ(p->rendererSlot, -1);
  EXPECT_FALSE(entity_->GetSlot(0).inUse);
  EXPECT_EQ(model(0).getUVOffsetU(), 0.0f);
}

// Live particles through quota changes, resets, mesh changes and leaving
// and re-entering the scene: slots stay within the pool, held by one
// particle each, and drawing resumes.
TEST_F(EntityRenderer, PoolStaysSoundUnderQuotaResetAndSceneExit) {
  start("ops", effectScript(4, "<mesh_name>man.mesh</mesh_name>"));
  ASSERT_TRUE(ready());
  ASSERT_TRUE(stepUntil([this] { return entity_->GetSlotsInUse() == 4; }));
  struct Op {
    const char* what;
    std::function<void()> run;
    size_t pool;
  };
  const Op ops[] = {
      {"quota down with four live", [&] { technique_->SetVisualParticleQuota(2); }, 2},
      {"quota up", [&] { technique_->SetVisualParticleQuota(6); }, 6},
      {"renderer reset", [&] { entity_->ResetData(); }, 6},
      {"technique reset", [&] { technique_->ResetData(); }, 6},
      {"no mesh", [&] { entity_->SetMeshName(""); }, 6},
      {"mesh again", [&] { entity_->SetMeshName("man.mesh"); }, 6},
      {"leave the scene", [&] { system_->removeFromParent(); }, 6},
      {"back in the scene", [&] { scene_->addChild(system_, 0); }, 6},
      {"quota zero", [&] { technique_->SetVisualParticleQuota(0); }, 0},
      {"quota three", [&] { technique_->SetVisualParticleQuota(3); }, 3},
  };
  for (const Op& op : ops) {
    op.run();
    EXPECT_TRUE(system_->validate()) << op.what;
    EXPECT_EQ(entity_->GetPoolSize(), op.pool) << op.what;
    steps(3);
    EXPECT_TRUE(system_->validate()) << op.what;
  }
  recorder_->bufferDraws.clear();
  ASSERT_TRUE(ready());
  EXPECT_TRUE(stepUntil([this] { return !recorder_->bufferDraws.empty(); })) << "drawing resumes";
  EXPECT_LE(entity_->GetSlotsInUse(), 3u);
}

// An unknown mesh shows nothing (the registry says so); a technique default
// size of 0 takes slots but draws no model instead of dividing by it.
TEST_F(EntityRenderer, UnknownMeshAndZeroDefaultSizeDrawNothing) {
  start("lost", effectScript(2, "<mesh_name>nope.mesh</mesh_name>"));
  EXPECT_TRUE(stepUntil([this] { return logs().contains("load error: assets/effect/mesh/nope.mesh"); }));
  steps(10);
  EXPECT_FALSE(entity_->CanRender());
  EXPECT_TRUE(recorder_->bufferDraws.empty());
  system_->removeFromParent();
  system_->release();

  start("flat", effectScript(2, "<mesh_name>quad.mesh</mesh_name>", "<default_width>0</default_width>"));
  ASSERT_TRUE(stepUntil([this] { return entity_->GetSlotsInUse() > 0; }));
  steps(5);
  EXPECT_TRUE(recorder_->bufferDraws.empty());
  EXPECT_TRUE(system_->validate());
}

}  // namespace
}  // namespace kiln
