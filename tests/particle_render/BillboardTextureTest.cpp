// A billboard's texture through the packed-sprite registry on the director
// loop: a PNG that arrives frames later (a one-frame sprite), a missing one
// that never draws, and a path changed while a load is pending.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/StringHash.h"
#include "engine/render/PngWriter.h"
#include "engine/render/Texture2D.h"
#include "particle_system/BillboardParticleRenderer.h"
#include "particle_system/MyParticleSystem.h"
#include "particle_system/ParticleDataManager.h"
#include "particle_system/ParticleList.h"
#include "particle_system/ParticleTechnique.h"
#include "resource/ResObj.h"
#include "support/TestSupport.h"

namespace kiln {
namespace {

// Holds one billboard renderer and a list with a single particle. The system is never put in a
// scene, so stepping the director only moves loading along, and nothing is drawn unless a test
// calls Draw itself.
class BillboardTexture : public test::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    writeScript("main", "function Start() end\nfunction Update() end\nfunction Stop() end\n");
    launch(64, 64);
    const std::string dir = assets() + "/assets/effect/texture";
    std::filesystem::create_directories(dir);
    CapturedFrame picture;
    picture.width = 8;
    picture.height = 4;
    // Four bytes for each of the 8 x 4 pixels, 128 in all. The unequal sides let a test recognise
    // this picture by its width.
    picture.pixels.assign(8 * 4 * 4, 200);
    std::string error;
    ASSERT_TRUE(writePng(dir + "/spark.png", picture, error)) << error;
    system_ = std::make_unique<MyParticleSystem>("texture");
    technique_ = system_->CreateTechnique();
    billboard_ = static_cast<BillboardParticleRenderer*>(technique_->CreateRender("Billboard"));
    technique_->SetVisualParticleQuota(4);
    particle_.width = particle_.height = 8;
    active_.push_back(&particle_);
  }
  void TearDown() override {
    // The list is emptied and the system destroyed before the base fixture shuts down, so the
    // renderer and its buffer go while the engine still exists.
    active_.clear();
    system_.reset();
    EngineFixture::TearDown();
  }
  // Steps the director until `done` holds (loads finish on other threads)
  // or 10 s have passed.
  bool stepUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The condition is tested before the first step, so one that already holds costs no frame.
    while (!done() && std::chrono::steady_clock::now() < end) {
      step();
      // Gives the loading threads time to run; without it the loop would spin through frames while
      // the file is still being read.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Asked again rather than returning a flag, so a condition met by the very last step counts
    // even if the deadline has passed.
    return done();
  }
  bool waitForTexture() {
    return stepUntil([this] { return billboard_->GetBuffer()->getTexture() != nullptr; });
  }
  // Waits until the held sprite has failed, then a few more frames.
  bool waitForFailure() {
    const bool failed = stepUntil([this] {
      ResObj* res = billboard_->GetBuffer()->heldResource();
      // A buffer holding no resource counts as "not failed yet", so the wait goes on and returns
      // false at the deadline instead of dereferencing null.
      return res && res->GetState() == Failed;
    });
    // The extra frames give a stray answer from an earlier request the chance to arrive, so that
    // the callers' checks for a null texture mean something.
    steps(5);
    return failed;
  }

  std::unique_ptr<MyParticleSystem> system_;
  ParticleTechnique* technique_ = nullptr;
  BillboardParticleRenderer* billboard_ = nullptr;
  // Declared before the list that points to it: members are destroyed in reverse order, so the
  // particle outlives the list.
  Particle particle_;
  ParticleList active_{ParticleNodePool::particleLists()};
};

TEST_F(BillboardTexture, ALateTextureStartsTheDrawing) {
  billboard_->SetAttribute(hashString("texture_name"), "spark.png");
  char path[128];
  ASSERT_TRUE(billboard_->GetAttribute("full_tex_name", path, sizeof path));
  // The key takes the bare file name; the texture directory is put in front of it, which is why
  // SetUp writes the PNG there.
  EXPECT_STREQ(path, "assets/effect/texture/spark.png");
  ParticleRenderBuffer* buffer = billboard_->GetBuffer();
  EXPECT_NE(buffer->pendingLoad(), 0u);
  // No frame has been stepped since the request, so this draw meets the buffer with its load still
  // outstanding.
  billboard_->Draw(active_, Mat4());
  EXPECT_EQ(billboard_->GetIndexCount(), 0u) << "nothing before the texture";
  ASSERT_TRUE(waitForTexture());
  EXPECT_EQ(buffer->pendingLoad(), 0u);
  EXPECT_EQ(buffer->getTexture()->getPixelsWide(), 8);
  EXPECT_FLOAT_EQ(buffer->textureScaleU(), 1.0f);
  EXPECT_FLOAT_EQ(buffer->textureScaleV(), 1.0f);
  EXPECT_NE(buffer->getProgramState(), nullptr);
  billboard_->Draw(active_, Mat4());
  // One particle makes one quad, and its two triangles take 6 indices.
  EXPECT_EQ(billboard_->GetIndexCount(), 6u);
  // A second effect asking for the loaded sprite gets it at once.
  MyParticleSystem other("other");
  ParticleTechnique* t = other.CreateTechnique();
  auto* second = static_cast<BillboardParticleRenderer*>(t->CreateRender("Billboard"));
  second->SetMaterialTexture("spark.png");
  // The same pointer, with no step in between, shows that the sprite is shared and not loaded
  // again.
  EXPECT_EQ(second->GetBuffer()->getTexture(), buffer->getTexture());
  EXPECT_EQ(second->GetBuffer()->pendingLoad(), 0u);
}

TEST_F(BillboardTexture, AMissingSpriteDrawsNothing) {
  billboard_->SetMaterialTexture("missing.png");
  // Even a path without a file gives the buffer a resource to hold; the failure shows up later in
  // that resource's state, which is what waitForFailure polls.
  ASSERT_NE(billboard_->GetBuffer()->heldResource(), nullptr);
  ASSERT_TRUE(waitForFailure());
  EXPECT_EQ(billboard_->GetBuffer()->getTexture(), nullptr);
  EXPECT_EQ(billboard_->GetBuffer()->pendingLoad(), 0u);
  billboard_->Draw(active_, Mat4());
  EXPECT_EQ(billboard_->GetIndexCount(), 0u);
}

TEST_F(BillboardTexture, AChangedPathCancelsThePendingLoad) {
  billboard_->SetMaterialTexture("spark.png");
  // Set with no step after the first path, so the first request is still pending when it is
  // replaced.
  billboard_->SetMaterialTexture("missing.png");
  ASSERT_TRUE(waitForFailure());
  // Whenever the first sprite finishes, its answer is not for this buffer.
  EXPECT_EQ(billboard_->GetBuffer()->getTexture(), nullptr) << "the first path's answer must not arrive";
  // Going back to the cancelled path must start a request that is answered; the earlier cancel may
  // not leave the sprite unobtainable.
  billboard_->SetMaterialTexture("spark.png");
  EXPECT_TRUE(waitForTexture());
}

// A script's billboard: the template records the properties only, its copy
// takes them and loads the texture.
TEST_F(BillboardTexture, ScriptPropertiesReachTheCopy) {
  const std::string text = R"(<ParticleSystem><Technique><particle_quota>16</particle_quota>
    <render type="Billboard"><texture_name>spark.png</texture_name><mat_type>1</mat_type>
    <add_power_ratio>0.5</add_power_ratio><billboard_origin>center</billboard_origin>
    <billboard_type>point</billboard_type><billboard_common_dir>1 0 0</billboard_common_dir></render>
    </Technique></ParticleSystem>)";
  ASSERT_TRUE(SharedParticleDataMgr()->GetReader().ParseBuffer(text.data(), text.size(), "scripted"));
  MyParticleSystem* templ = SharedParticleDataMgr()->GetTemplate("scripted");
  ASSERT_TRUE(templ);
  auto* recorded = static_cast<BillboardParticleRenderer*>(templ->GetTechnique(0)->GetRender());
  ASSERT_TRUE(recorded);
  EXPECT_EQ(recorded->GetBuffer(), nullptr);
  EXPECT_EQ(recorded->GetTextureName(), "spark.png");
  MyParticleSystem* copy = MyParticleSystem::Create("scripted");
  ASSERT_TRUE(copy);
  // The test keeps its own reference across the frames stepped below and gives it back at the end.
  copy->retain();
  auto* billboard = static_cast<BillboardParticleRenderer*>(copy->GetTechnique(0)->GetRender());
  ASSERT_TRUE(billboard && billboard->GetBuffer());
  EXPECT_EQ(billboard->GetMaterialType(), 1);
  EXPECT_FLOAT_EQ(billboard->GetAddPowerRatio(), 0.5f);
  EXPECT_EQ(billboard->GetCommonDirection(), Vec3(1, 0, 0));
  EXPECT_EQ(billboard->GetParticleQuota(), 16u);
  // Four vertices a particle: 16 * 4 = 64. With six indices each, the index capacity is 16 * 6 =
  // 96.
  EXPECT_EQ(billboard->GetBuffer()->vertexCapacity(), 64u);
  EXPECT_EQ(billboard->GetBuffer()->indexCapacity(), 96u);
  // The result can be ignored because the next line asserts the same condition.
  stepUntil([billboard] { return billboard->GetBuffer()->getTexture() != nullptr; });
  ASSERT_NE(billboard->GetBuffer()->getTexture(), nullptr);
  EXPECT_EQ(billboard->GetBuffer()->getBlendFunc(), (BlendFunc{1, 0x303}));
  copy->release();
}

}  // namespace
}  // namespace kiln
