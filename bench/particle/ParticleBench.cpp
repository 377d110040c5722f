// A full pool's technique update, bare and with the usual emitter and
// affector kinds, against a bare motion loop over the same particles and
// against copying them (memory bandwidth); parsing a script
// and making 100 copies against rapidxml parsing the text alone.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include <rapidxml.hpp>

#include "support/BenchRatio.h"
#include "app/StringHash.h"
#include "particle_system/MyParticleSystem.h"
#include "particle_system/ParticleDataManager.h"
#include "particle_system/ParticleFactories.h"
#include "particle_system/ParticleHelper.h"
#include "particle_system/ParticleTechnique.h"

namespace kiln {
namespace {

// Fills the pool in its first frame, then asks for nothing.
class FillEmitter : public ParticleEmitter {
 public:
  explicit FillEmitter(ParticleTechnique* t) : ParticleEmitter("Fill", t) {}
  // The first call asks for 1048576 particles, far above the largest quota used here (16000), so
  // the quota decides how many appear. Later calls return 0, which leaves the update loop without
  // emission work.
  int32_t GetEmissionCount(float) override {
    lastCount_ = done_ ? 0 : 1 << 20;
    done_ = true;
    return lastCount_;
  }

 private:
  bool done_ = false;
};

// Overrides nothing from the base class. It exists so that scripts can name a render type without
// bringing in a real renderer.
class NullRenderer : public ParticleRenderer {
 public:
  explicit NullRenderer(ParticleTechnique* t) : ParticleRenderer("Null", 0, t) {}
};

// Must run before a script naming "Fill" or "Null" is parsed. The manager takes ownership of both
// factories. Each benchmark that parses through the manager calls this first and ends with
// PurgeParticleDataMgr.
void registerKinds() {
  ParticleDataManager* m = SharedParticleDataMgr();
  m->AddEmitterFactory(std::make_unique<ParticleFactoryOf<ParticleEmitter, FillEmitter>>("Fill"));
  m->AddRendererFactory(std::make_unique<ParticleFactoryOf<ParticleRenderer, NullRenderer>>("Null"));
}

// One technique with one emitter and no affectors, so the benchmark measures the update loop
// itself. Only the quota varies.
std::string fullPoolScript(int quota) {
  return "<ParticleSystem><Technique><particle_quota>" + std::to_string(quota) +
         "</particle_quota><render type=\"Null\"/><Emitter type=\"Fill\"><live_forever>true</live_forever>"
         "<live_time>fixed:5</live_time><angle>fixed:0</angle><velocity>fixed:10</velocity></Emitter>"
         "</Technique></ParticleSystem>";
}

// One frame at 60 per second. A lifetime of 5 therefore lasts about 300 steps.
constexpr float kDt = 1.0f / 60;

// Parses a template, copies it into a system and drives the technique directly, bypassing the
// system's own update. The filling frame runs before the loop, so only steady updates are timed.
void BM_TechniqueUpdate(benchmark::State& state) {
  registerKinds();
  const int quota = static_cast<int>(state.range(0));
  const std::string text = fullPoolScript(quota);
  MyParticleSystem* tmpl = SharedParticleDataMgr()->GetReader().ParseBuffer(text.data(), text.size(), "bench");
  auto* system = new MyParticleSystem("bench");
  system->CopyFrom(*tmpl);
  ParticleTechnique* t = system->GetTechnique(0);
  t->Update(kDt);  // fills the pool
  // After SkipWithError the timed loop does not run its body, so front() is not reached with a
  // pool that failed to fill, and the cleanup below still happens.
  if (t->GetActiveParticles().size() != static_cast<size_t>(quota)) state.SkipWithError("pool not full");
  for (auto _ : state) {
    t->Update(kDt);
    benchmark::DoNotOptimize(t->GetActiveParticles().front()->position);
  }
  state.SetItemsProcessed(state.iterations() * quota);
  system->release();
  PurgeParticleDataMgr();
}

// The full per-particle update of a typical effect: a Box emitter keeping
// the pool full, with Colour, LinearForce, Rotation and Scale on every
// particle (the registered kinds, nothing stubbed but the renderer).
std::string kindsScript(int quota) {
  // The emission rate is high enough to fill the largest pool in one frame: 1000000 / 60 is about
  // 16666, above 16000. Raising the quota beyond that, or shortening the step, would leave the
  // pool short after the first update and trip the check in BM_KindsUpdate.
  return "<ParticleSystem><Technique><particle_quota>" + std::to_string(quota) +
         "</particle_quota><render type=\"Null\"/><Emitter type=\"Box\"><size>100 50 20</size>"
         "<emission_rate>1000000</emission_rate><live_forever>true</live_forever><live_time>fixed:5</live_time>"
         "<angle>fixed:15</angle><velocity>fixed:10</velocity></Emitter>"
         "<Affector type=\"Colour\"><time_colour_list>0 1 1 1 1|0.5 1 0.5 0 1|1 0 0 0 0</time_colour_list></Affector>"
         "<Affector type=\"LinearForce\"><dyn_force>fixed:50</dyn_force></Affector>"
         "<Affector type=\"Rotation\"><rot_speed>fixed:90</rot_speed></Affector>"
         "<Affector type=\"Scale\"><scale_xyz>fixed:2</scale_xyz><is_all_scale>true</is_all_scale></Affector>"
         "</Technique></ParticleSystem>";
}

void BM_KindsUpdate(benchmark::State& state) {
  registerKinds();
  const int quota = static_cast<int>(state.range(0));
  const std::string text = kindsScript(quota);
  MyParticleSystem* tmpl = SharedParticleDataMgr()->GetReader().ParseBuffer(text.data(), text.size(), "kinds");
  auto* system = new MyParticleSystem("kinds");
  system->CopyFrom(*tmpl);
  system->SetCycle(true);
  ParticleTechnique* t = system->GetTechnique(0);
  // Goes through the system, unlike BM_TechniqueUpdate, so the system's own per-frame work is
  // included in the figure.
  system->update(kDt);  // fills the pool
  if (t->GetActiveParticles().size() != static_cast<size_t>(quota)) state.SkipWithError("pool not full");
  for (auto _ : state) {
    system->update(kDt);
    benchmark::DoNotOptimize(t->GetActiveParticles().front()->position);
  }
  state.SetItemsProcessed(state.iterations() * quota);
  system->release();
  PurgeParticleDataMgr();
}

// The least any update must do: age and move every particle of an array.
void BM_BareMotion(benchmark::State& state) {
  std::vector<Particle> particles(static_cast<size_t>(state.range(0)));
  for (Particle& p : particles) {
    p.direction = Vec3(10, 0, 0);
    p.timeToLive = p.totalTimeToLive = 5;
  }
  for (auto _ : state) {
    for (Particle& p : particles) {
      p.timeToLive -= kDt;
      // Restarting the lifetime keeps the number of live particles constant, so each iteration
      // does the same work.
      if (p.timeToLive < 0) p.timeToLive = p.totalTimeToLive;
      p.position += p.direction * kDt;
    }
    benchmark::DoNotOptimize(particles.data());
    // Makes the compiler treat the stores as observed, so it cannot drop the motion as dead code.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Copies as many bytes as the same number of Particle objects occupy, whatever their layout, so
// the figure follows changes to the struct. It reports bytes rather than items.
void BM_MemcpyParticles(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0)) * sizeof(Particle);
  std::vector<char> from(bytes, 1), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// Two techniques and three emitters, with varying values written both ways: as dyn elements and
// inline, such as "curve_linear:0 1|1 3". It uses only the kinds registerKinds adds, so a new type
// here needs a factory there.
const char* kScript = R"(<?xml version="1.0" encoding="UTF-8"?>
<ParticleSystem is_cycle="false">
  <cycle_total_time>2.5</cycle_total_time><scale_time>1.5</scale_time><bound>-100 -100 100 100</bound>
  <Technique><name>core</name><particle_quota>120</particle_quota><tech_pos>0 10 0</tech_pos>
    <render type="Null"><texture_name>fire.png</texture_name><mat_type>1</mat_type></render>
    <Emitter type="Fill"><name>a</name><emission_rate>40</emission_rate>
      <dyn dyn_type="curve_linear" type="velocity"><point_list>0 10|0.5 40|1 5</point_list></dyn>
      <dyn dyn_type="random" type="live_time"><min>0.5</min><max>1.5</max></dyn>
      <start_color>1 0.5 0.2 1</start_color><end_color>1 1 0.2 0</end_color></Emitter>
    <Emitter type="Fill"><name>b</name><emission_rate>10</emission_rate><angle>fixed:45</angle></Emitter>
  </Technique>
  <Technique><name>smoke</name><particle_quota>60</particle_quota><is_local>0</is_local>
    <render type="Null"><texture_name>smoke.png</texture_name></render>
    <Emitter type="Fill"><name>c</name><live_time>curve_linear:0 1|1 3</live_time></Emitter>
  </Technique>
</ParticleSystem>)";

// One iteration is a parse, 100 copies each released at once, and the removal of the template. The
// copies are gone before the template is destroyed.
void BM_ParseAndHundredCopies(benchmark::State& state) {
  registerKinds();
  const size_t size = std::strlen(kScript);
  for (auto _ : state) {
    ParticleDataManager* m = SharedParticleDataMgr();
    MyParticleSystem* tmpl = m->GetReader().ParseBuffer(kScript, size, "bench");
    for (int i = 0; i < 100; ++i) {
      auto* copy = new MyParticleSystem("bench");
      copy->CopyFrom(*tmpl);
      benchmark::DoNotOptimize(copy->GetNumTechniques());
      copy->release();
    }
    // Removes the template by the name it was parsed under, so the two strings must stay equal.
    m->DestoryTemplate("bench");
  }
  PurgeParticleDataMgr();
}

void BM_RapidxmlParseOnly(benchmark::State& state) {
  const size_t size = std::strlen(kScript);
  std::vector<char> buffer(size + 1);
  for (auto _ : state) {
    // rapidxml parses in place and writes terminators into the text, so every pass needs a fresh
    // copy. The extra byte brings the closing zero that parse depends on. The copy is timed too,
    // but is small beside the parse.
    std::memcpy(buffer.data(), kScript, size + 1);
    rapidxml::xml_document<char> document;
    document.parse<0>(buffer.data());
    benchmark::DoNotOptimize(document.first_node());
  }
}

// The arguments become part of the reported names, as in "BM_TechniqueUpdate/1000", and the pairs
// below must spell them the same way.
BENCHMARK(BM_TechniqueUpdate)->Arg(1000)->Arg(4000)->Arg(16000);
BENCHMARK(BM_KindsUpdate)->Arg(1000)->Arg(4000)->Arg(16000);
BENCHMARK(BM_BareMotion)->Arg(1000)->Arg(4000)->Arg(16000);
BENCHMARK(BM_MemcpyParticles)->Arg(1000)->Arg(4000)->Arg(16000);
BENCHMARK(BM_ParseAndHundredCopies);
BENCHMARK(BM_RapidxmlParseOnly);

}  // namespace
}  // namespace kiln

// Each pair names a benchmark and then its anchor. Only the 16000 size is also set against the
// plain copy, where the pool's memory footprint is largest.
KILN_BENCH_MAIN({{"BM_TechniqueUpdate/1000", "BM_BareMotion/1000"},
                 {"BM_TechniqueUpdate/4000", "BM_BareMotion/4000"},
                 {"BM_TechniqueUpdate/16000", "BM_BareMotion/16000"},
                 {"BM_TechniqueUpdate/16000", "BM_MemcpyParticles/16000"},
                 {"BM_KindsUpdate/1000", "BM_BareMotion/1000"},
                 {"BM_KindsUpdate/4000", "BM_BareMotion/4000"},
                 {"BM_KindsUpdate/16000", "BM_BareMotion/16000"},
                 {"BM_KindsUpdate/16000", "BM_MemcpyParticles/16000"},
                 {"BM_ParseAndHundredCopies", "BM_RapidxmlParseOnly"}})
