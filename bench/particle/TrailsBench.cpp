// Ribbon trails: one update of 10 full chains of 200 elements (trails,
// texture coordinates, colours and the buffer's vertices and indices)
// against a memcpy of the same vertex bytes; and an effect of 50 child
// effects against one effect with as many particles, both updated a frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/BenchRatio.h"
#include "app/StringHash.h"
#include "engine/app/Director.h"
#include "engine/core/AutoreleasePool.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture2D.h"
#include "particle_system/MyParticleSystem.h"
#include "particle_system/ParticleDataManager.h"
#include "particle_system/ParticleList.h"
#include "particle_system/ParticleTechnique.h"
#include "particle_system/RibbonParticleRenderer.h"

namespace kiln {
namespace {

// Each figure is timed beside an anchor doing comparable work. RibbonSetup fills its chains before
// timing starts, so the timed steps work on full chains, and both ribbon benchmarks count 2000
// elements an iteration. updateEffect parses its effects from XML text under fixed names, and the
// name passed in picks the one to update. Both set-ups give the Director a fresh Renderer, and the
// Director is destroyed only after their objects have left the inner scope.
constexpr int kChains = 10, kElements = 200;

struct RibbonSetup {
  RibbonSetup() : system("bench") {
    Director::getInstance()->setRenderer(std::make_unique<Renderer>());
    ParticleTechnique* technique = system.CreateTechnique();
    ribbon = static_cast<RibbonParticleRenderer*>(technique->CreateRender("RibbonTrail"));
    // Must stay equal to kElements, or the vertex count check before the timed loop fails.
    ribbon->SetAttribute(hashString("ribbon_max_element"), "200");
    ribbon->SetAttribute(hashString("ribbon_change_color"), "0 0 0 0");  // trails stay visible
    technique->SetVisualParticleQuota(kChains);
    std::vector<uint8_t> white(16 * 4, 255);
    ribbon->GetBuffer()->setTexture(Texture2D::createWithData(white.data(), white.size(), PixelFormat::RGBA8888, 4, 4));
    // Sized once, before the loop below takes addresses: a later resize could move the particles
    // and leave the active list pointing at freed memory.
    particles.resize(kChains);
    for (int c = 0; c < kChains; ++c) {
      particles[size_t(c)].position = Vec3(0, float(c) * 20, 0);
      active.push_back(&particles[size_t(c)]);
    }
    // Fill every chain (one new element per update at this speed).
    for (int i = 0; i < kElements + 50; ++i) step();
  }
  ~RibbonSetup() { active.clear(); }
  void step() {
    // The distance follows the length the ribbon reports, so a step stays at one and a half
    // segments if that length changes.
    for (Particle& p : particles) p.position.x += 1.5f * ribbon->GetSegmentLength();
    ribbon->UpdateParticleSystem(active, 0.016f);
  }

  // Declared first, so it is destroyed last, after the system and the list.
  AutoreleasePool pool;
  MyParticleSystem system;
  RibbonParticleRenderer* ribbon = nullptr;
  std::vector<Particle> particles;
  ParticleList active{ParticleNodePool::particleLists()};
};

void BM_RibbonUpdate10x200(benchmark::State& state) {
  {
    RibbonSetup s;
    // An element gives two vertices, so full chains hold 2 * 10 * 200 = 4000; on any other count
    // the run is skipped instead of timing a different load.
    if (s.ribbon->GetVertexCount() != 2u * kChains * kElements) state.SkipWithError("chains are not full");
    for (auto _ : state) {
      s.step();
      benchmark::DoNotOptimize(s.ribbon->GetBuffer()->vertices());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kChains * kElements);
  }
  Director::destroyInstance();
}
BENCHMARK(BM_RibbonUpdate10x200);

void BM_MemcpyRibbonVertices(benchmark::State& state) {
  std::vector<V3F_C4B_T2F> from(2 * kChains * kElements), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * sizeof from[0]);
    benchmark::DoNotOptimize(to.data());
    // Makes the copied bytes count as observed, so the compiler cannot drop the copy.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kChains * kElements);
}
BENCHMARK(BM_MemcpyRibbonVertices);

// Particles living far longer than the run, all emitted in the first frame.
std::string technique(int quota, const char* render) {
  return "<Technique><particle_quota>" + std::to_string(quota) +
         "</particle_quota><Emitter type=\"Point\"><emission_rate>" + std::to_string(quota) +
         "</emission_rate><force_emit>true</force_emit><live_time>fixed:100000</live_time>"
         "<velocity>fixed:10</velocity><angle>fixed:180</angle></Emitter>" +
         render + "</Technique>";
}

void updateEffect(benchmark::State& state, const char* name) {
  {
    AutoreleasePool pool;
    Director::getInstance()->setRenderer(std::make_unique<Renderer>());
    const std::string dot = "<P>" + technique(1, "<render type=\"Billboard\"/>") + "</P>";
    const std::string fifty = "<P>" + technique(50, "<render type=\"Billboard\"/>") + "</P>";
    // Has 50 particles like bench_fifty, but its renderer names the one-particle bench_dot as
    // template; that text must match the name given to ParseBuffer below.
    const std::string owner =
        "<P>" + technique(50, "<render type=\"EmittedPS\"><ps_template>bench_dot</ps_template></render>") + "</P>";
    ParticleSystemReader& reader = SharedParticleDataMgr()->GetReader();
    reader.ParseBuffer(dot.data(), dot.size(), "bench_dot");
    reader.ParseBuffer(fifty.data(), fifty.size(), "bench_fifty");
    reader.ParseBuffer(owner.data(), owner.size(), "bench_owner");
    MyParticleSystem* e = MyParticleSystem::Create(name);
    e->retain();
    e->SetCycle(true);
    // Untimed updates keep the first-frame emission out of the measurement.
    for (int i = 0; i < 3; ++i) e->update(0.016f);
    for (auto _ : state) e->update(0.016f);
    // Counts the particles of the effect's own first technique, and has to be read before the
    // release below.
    state.counters["particles"] = double(e->GetTechnique(0)->GetActiveParticles().size());
    e->release();
    PurgeParticleDataMgr();
  }
  Director::destroyInstance();
}
void BM_EffectOf50ChildEffects(benchmark::State& state) { updateEffect(state, "bench_owner"); }
void BM_EffectOf50Particles(benchmark::State& state) { updateEffect(state, "bench_fifty"); }
BENCHMARK(BM_EffectOf50ChildEffects);
BENCHMARK(BM_EffectOf50Particles);

}  // namespace
}  // namespace kiln

// In each pair the measured benchmark comes first and its anchor second.
KILN_BENCH_MAIN({{"BM_RibbonUpdate10x200", "BM_MemcpyRibbonVertices"},
                 {"BM_EffectOf50ChildEffects", "BM_EffectOf50Particles"}})
