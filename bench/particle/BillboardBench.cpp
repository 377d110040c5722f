// Billboards: filling the vertices of a full quota (types 0 and 4) and
// writing them as one copied quad record, against a memcpy of the same
// vertex bytes; and the quad batch of 50 effects sharing a texture, whose
// equal material bytes join one draw, against 50 of distinct bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "support/BenchRatio.h"
#include "engine/app/Director.h"
#include "engine/core/AutoreleasePool.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture2D.h"
#include "particle_system/BillboardParticleRenderer.h"
#include "particle_system/MyParticleSystem.h"
#include "particle_system/ParticleList.h"
#include "particle_system/ParticleTechnique.h"
#include "app/StringHash.h"
#include "renderer/QuadBatch.h"

namespace kiln {
namespace {

constexpr uint32_t kQuota = 16000;

// Writes each draw as a record into a preallocated byte ring: a header and
// the copied quads, as the threaded renderer's stream takes them.
class RecordWriter : public Renderer {
 public:
  RecordWriter() : ring_(sizeof(Mat4) + 64 + size_t{kQuota} * 96) {}
  void drawQuads(GLID*, GLProgramState* state, const BlendFunc& blend, const Mat4& modelView, GLID*,
                 uint32_t quadCount, const V3F_C4B_T2F_Quad* quads, bool) override {
    uint8_t* out = ring_.data();
    std::memcpy(out, &state, sizeof state);
    std::memcpy(out + 8, &blend, sizeof blend);
    std::memcpy(out + 16, modelView.m, sizeof modelView.m);
    std::memcpy(out + 16 + sizeof modelView.m, &quadCount, 4);
    std::memcpy(out + 64 + sizeof modelView.m, quads, size_t{quadCount} * 96);
    benchmark::DoNotOptimize(out);
  }
  void setMaterialProperties(GLProgramState*, const void* bytes, uint32_t count) override {
    std::memcpy(material_, bytes, count < 16 ? count : 16);
  }

 private:
  std::vector<uint8_t> ring_;
  uint8_t material_[16] = {};
};

struct BillboardSetup {
  explicit BillboardSetup(uint32_t typeHash) : system("bench") {
    Director::getInstance()->setRenderer(std::make_unique<RecordWriter>());
    technique = system.CreateTechnique();
    billboard = static_cast<BillboardParticleRenderer*>(technique->CreateRender("Billboard"));
    billboard->SetBillboardTypeByHash(typeHash, "bench");
    technique->SetVisualParticleQuota(kQuota);
    std::vector<uint8_t> white(16 * 4, 255);
    billboard->GetBuffer()->setTexture(
        Texture2D::createWithData(white.data(), white.size(), PixelFormat::RGBA8888, 4, 4));
    particles.resize(kQuota);
    for (uint32_t i = 0; i < kQuota; ++i) {
      Particle& p = particles[i];
      p.position = Vec3(float(i % 200), float(i / 200), 0);
      p.direction = Vec3(1, 2, 0.5f);
      p.width = 8;
      p.height = 12;
      p.rotation = float(i % 90);
      p.colour = {1, 0.5f, 0.25f, 0.75f};
      active.push_back(&p);
    }
  }
  ~BillboardSetup() { active.clear(); }

  AutoreleasePool pool;
  MyParticleSystem system;
  ParticleTechnique* technique = nullptr;
  BillboardParticleRenderer* billboard = nullptr;
  std::vector<Particle> particles;
  ParticleList active{ParticleNodePool::particleLists()};
};

void BM_BillboardDraw(benchmark::State& state) {
  const uint32_t hash = state.range(0) == 0 ? hashString("point") : 0x1fef40c6u;
  {
    BillboardSetup s(hash);
    for (auto _ : state) s.billboard->Draw(s.active, Mat4());
    state.SetItemsProcessed(int64_t(state.iterations()) * kQuota);
  }
  Director::destroyInstance();
}
BENCHMARK(BM_BillboardDraw)->Arg(0)->Arg(4);

void BM_MemcpyVertices(benchmark::State& state) {
  std::vector<V3F_C4B_T2F_Quad> from(kQuota), to(kQuota);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * sizeof from[0]);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kQuota);
}
BENCHMARK(BM_MemcpyVertices);

// 50 effects of one small quad each: records appended as the render thread
// does; the draw calls are the batch's records.
void batch50(benchmark::State& state, bool equalBytes) {
  render::QuadBatch batch;
  render::BatchMaterial material;
  material.texture = 1;
  material.programState = {reinterpret_cast<const void*>(0x100), 1};
  material.blend = {1, 0x303};
  V3F_C4B_T2F_Quad quad{};
  size_t draws = 0;
  for (auto _ : state) {
    batch.clear();
    for (int i = 0; i < 50; ++i) {
      const float alpha = equalBytes ? 1.0f : 1.0f - float(i) / 64;
      uint8_t bytes[4];
      std::memcpy(bytes, &alpha, 4);
      batch.append(material, Mat4::translation(float(i), 0, 0), &quad, 1, bytes, 4);
    }
    draws = batch.records().size();
    benchmark::DoNotOptimize(batch.quads());
  }
  state.counters["draw_calls"] = double(draws);
}
void BM_Batch50EffectsSharingATexture(benchmark::State& state) { batch50(state, true); }
void BM_Batch50EffectsDistinctBytes(benchmark::State& state) { batch50(state, false); }
BENCHMARK(BM_Batch50EffectsSharingATexture);
BENCHMARK(BM_Batch50EffectsDistinctBytes);

}  // namespace
}  // namespace kiln

KILN_BENCH_MAIN({{"BM_BillboardDraw/0", "BM_MemcpyVertices"},
                 {"BM_BillboardDraw/4", "BM_MemcpyVertices"},
                 {"BM_Batch50EffectsSharingATexture", "BM_Batch50EffectsDistinctBytes"}})
