/*
 * Gives the particle tests one scripted emitter, an affector template and a renderer template
 * whose calls can be read back after a frame. Affectors append their names to one shared log and
 * renderers write into one shared record, so a test can check order and calls without holding the
 * objects. registerTestKinds hands factories for these kinds to the shared data manager and
 * empties the log and the record, so it has to run before an effect asks for one of the names.
 */
#pragma once
// Small emitter, affector and renderer kinds for the particle tests; the
// real kinds are registered by the engine as they are added.
#include <map>
#include <string>
#include <vector>

#include "app/StringHash.h"
#include "particle_system/ParticleDataManager.h"
#include "particle_system/ParticleFactories.h"
#include "particle_system/ParticleHelper.h"
#include "particle_system/ParticleList.h"

namespace kiln::test {

// "Count": asks for `count` particles a frame for the first `bursts` frames
// (every frame when bursts is -1); everything else is the base emitter.
class CountEmitter : public ParticleEmitter {
 public:
  explicit CountEmitter(ParticleTechnique* t) : ParticleEmitter("Count", t) {}
  int32_t GetEmissionCount(float dt) override {
    (void)dt;
    lastCount_ = 0;
    // A disabled emitter returns before the decrement, so those frames use up no burst. With
    // bursts 2 and count 5, the first two enabled calls return 5 and the third returns 0; -1 is
    // never decremented and so never runs out.
    if (!enabled || bursts_ == 0) return 0;
    if (bursts_ > 0) --bursts_;
    lastCount_ = count_;
    return lastCount_;
  }
  bool SetAttribute(uint32_t key, const char* text) override {
    if (key == hashString("count")) count_ = ParticleHelper::ParseInt(text);
    else if (key == hashString("bursts")) bursts_ = ParticleHelper::ParseInt(text);
    else return ParticleEmitter::SetAttribute(key, text);
    return true;
  }
  void CopyAttributesTo(ParticleEmitter& other) const override {
    ParticleEmitter::CopyAttributesTo(other);
    // The cast is unchecked, so the target must be a CountEmitter too.
    auto& o = static_cast<CountEmitter&>(other);
    o.count_ = count_;
    o.bursts_ = bursts_;
  }

 private:
  int32_t count_ = 0;
  int32_t bursts_ = -1;
};

// Affectors that log their name each frame they run: "WeightZero" (0) and "WeightFive" (5).
inline std::vector<std::string>& affectorLog() {
  // A local static in an inline function is one object for the whole program, so source files that
  // include this header share the log.
  static std::vector<std::string> log;
  return log;
}

template <int Weight>
class LoggingAffector : public ParticleAffector {
 public:
  // The name only tells zero from nonzero: a Weight of 7 would also log WeightFive.
  explicit LoggingAffector(ParticleTechnique* t) : ParticleAffector(Weight ? "WeightFive" : "WeightZero", t) {}
  int32_t GetAffectorWeight() const override { return Weight; }
  void PreAffector(float dt) override {
    (void)dt;
    affectorLog().push_back(name_.c_str());
  }
  void InitParticle(Particle* p) override { ++initialised; (void)p; }
  int initialised = 0;
};

// "Record" (kind 0) and "RecordTrail" (kind 3): remember what the technique tells them.
struct RendererRecord {
  int draws = 0;
  size_t lastDrawCount = 0;
  Mat4 lastModelView;
  // Keyed by technique, so when several draw in one frame each keeps its own latest matrix, while
  // lastModelView holds just the last one drawn.
  std::map<const ParticleTechnique*, Mat4> modelViews;
  int expired = 0;
  int updates = 0;
  std::vector<uint32_t> quotas;
  std::vector<bool> visibility;
  int fadeOutFrames = 0;  // keep this many dying particles for a frame
};
inline RendererRecord& rendererRecord() {
  static RendererRecord r;
  return r;
}

template <int KindNumber>
class RecordRenderer : public ParticleRenderer {
 public:
  explicit RecordRenderer(ParticleTechnique* t) : ParticleRenderer((KindNumber == 3) ? "RecordTrail" : "Record", KindNumber, t) {}
  void Draw(ParticleList& active, const Mat4& mv) override {
    ++rendererRecord().draws;
    rendererRecord().lastDrawCount = active.size();
    rendererRecord().lastModelView = mv;
    rendererRecord().modelViews[technique_] = mv;
  }
  void NotifyParticleQuota(uint32_t n) override {
    ParticleRenderer::NotifyParticleQuota(n);
    rendererRecord().quotas.push_back(n);
  }
  void ParticleExpired(Particle* p) override {
    ++rendererRecord().expired;
    p->rendererSlot = -1;
  }
  void UpdateParticleSystem(ParticleList& active, float dt) override {
    (void)active;
    (void)dt;
    ++rendererRecord().updates;
  }
  bool FadeOutParticle(Particle* p, float dt) override {
    (void)p;
    (void)dt;
    // The budget is shared by the record renderers and spent one call at a time: with 2, the next
    // two calls return true and later ones false.
    if (rendererRecord().fadeOutFrames <= 0) return false;
    --rendererRecord().fadeOutFrames;
    return true;
  }
  void setVisible(bool flag) override { rendererRecord().visibility.push_back(flag); }
};

inline void registerTestKinds() {
  ParticleDataManager* m = SharedParticleDataMgr();
  m->AddEmitterFactory(std::make_unique<ParticleFactoryOf<ParticleEmitter, CountEmitter>>("Count"));
  m->AddAffectorFactory(std::make_unique<ParticleFactoryOf<ParticleAffector, LoggingAffector<0>>>("WeightZero"));
  m->AddAffectorFactory(std::make_unique<ParticleFactoryOf<ParticleAffector, LoggingAffector<5>>>("WeightFive"));
  m->AddRendererFactory(std::make_unique<ParticleFactoryOf<ParticleRenderer, RecordRenderer<0>>>("Record"));
  m->AddRendererFactory(std::make_unique<ParticleFactoryOf<ParticleRenderer, RecordRenderer<3>>>("RecordTrail"));
  // The log and the record outlive a single test, so they are reset here to keep earlier entries
  // out of the next one.
  affectorLog().clear();
  rendererRecord() = RendererRecord();
}

}  // namespace kiln::test
