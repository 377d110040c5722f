#pragma once
// The base of every affector kind: the activity window within the effect's
// cycle, the emitters whose particles it leaves alone, and the per-frame
// loop over the technique's active particles; kinds say what they do to one
// particle (EffectParticle) and may take a part at emission (InitParticle).
#include <cstdint>
#include <vector>

#include "app/StackString.h"
#include "particle_system/Particle.h"
#include "particle_system/ParticleAttribute.h"

namespace kiln {

class ParticleTechnique;

class ParticleAffector : public ParticleAttribute {
 public:
  using Name = StackStringT<char, 64>;

  ParticleAffector(const char* typeName, ParticleTechnique* technique);
  ~ParticleAffector() override;

  const Name& GetType() const { return typeName_; }
  const Name& GetName() const { return name_; }
  void SetParent(ParticleTechnique* technique) { technique_ = technique; }
  ParticleTechnique* GetTechnique() const { return technique_; }
  bool IsEnabled() const { return enabled_; }
  void SetEnabled(bool flag) { enabled_ = flag; }
  void AddEmitterToExclude(const char* name);
  void RemoveEmitterToExclude(const char* name);
  const std::vector<Name>& GetExcludedEmitters() const { return excluded_; }

  // Finds the technique's emitters (and their flying copies) named in the
  // exclusion list, so that particles are checked by their emitter, not by
  // name. The technique calls it every frame before emitting.
  void ResolveExcludedEmitters();

  // The per-frame entry: folds the clock into the cycle, then, inside the
  // window, PreAffector and EffectParticle on every fitting particle.
  void ProcessParticles(float dt);

  virtual void EffectParticle(Particle* particle, float dt) { (void)particle; (void)dt; }
  virtual void CopyAttributesTo(ParticleAffector& other) const;
  // Enabled, not of an excluded emitter, and still alive.
  virtual bool IsFitParticle(Particle* particle);
  virtual void InitParticle(Particle* particle) { (void)particle; }
  virtual void PreAffector(float dt) { (void)dt; }
  virtual int32_t GetAffectorWeight() const { return 0; }
  virtual void ResetData() { clock_ = 0; }

  bool SetAttribute(uint32_t keyHash, const char* text) override;
  bool GetAttribute(const char* name, char* buffer, size_t size) override;
  void SaveScript(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* element) override;

  // The age fraction of a particle: 0 at birth, 1 at death (1 for a zero life).
  static float AgeFraction(const Particle& particle) {
    if (!(particle.totalTimeToLive > 0)) return 1;
    return 1 - particle.timeToLive / particle.totalTimeToLive;
  }

 protected:
  Name typeName_;
  Name name_;
  ParticleTechnique* technique_;  // borrowed: the owner
  bool enabled_ = true;
  float windowStart_ = 0, windowEnd_ = 1;
  std::vector<Name> excluded_;
  std::vector<const ParticleEmitter*> excludedEmitters_;  // resolved from excluded_
  double clock_ = 0;
};

}  // namespace kiln
