#pragma once
// The base of every emitter kind: emission timing (rate, cycle window,
// force emit), the emitted-emitter names, and the start values of each
// particle; kinds override where a particle starts (InitParticlePos) and
// may override its direction. An emitter is itself a Particle so that a
// technique can fly copies of it as emitted emitters.
#include <cstdint>

#include "app/StackString.h"
#include "particle_system/Particle.h"
#include "particle_system/ParticleAttribute.h"

namespace kiln {

class ParticleTechnique;

class ParticleEmitter : public Particle, public ParticleAttribute {
 public:
  using Name = StackStringT<char, 64>;

  ParticleEmitter(const char* typeName, ParticleTechnique* technique);
  ~ParticleEmitter() override;

  const Name& GetType() const { return typeName_; }
  const Name& GetName() const { return name_; }
  void SetName(const char* name) { name_ = name; }
  const Name& GetEmittedName() const { return emittedName_; }
  void SetEmittedName(const char* name) { emittedName_ = name; }
  bool IsEmitted() const { return isEmitted_; }
  void SetEmitted(bool emitted) { isEmitted_ = emitted; }
  bool IsForceEmit() const { return forceEmit_; }
  bool IsLiveForever() const { return liveForever_; }
  ParticleTechnique* GetTechnique() const { return technique_; }
  const Vec3& GetEmitterPosition() const { return emitterPosition_; }
  void SetEmitterPosition(const Vec3& p) { emitterPosition_ = p; }
  float GetEmissionRate() const { return emissionRate_; }
  int32_t GetLastCount() const { return lastCount_; }
  void SetCycleTime(float start, float end);

  // The number of particles wanted for this frame (also kept as the last
  // count); advances the emitter clock even when nothing can be emitted.
  // Virtual so that kinds (and tests) may pace themselves.
  virtual int32_t GetEmissionCount(float dt);
  virtual void SetEnabled(bool flag) { enabled = flag; }
  virtual void SetParticleDirection(const Vec3& direction);
  // Owner, live-forever flag, texture rectangle and renderer slot, then the
  // position, direction, speed, colour, life and size steps in that order.
  virtual void InitParticle(Particle* particle);
  virtual void InitParticlePos(Particle* particle);
  virtual void InitParticleColor(Particle* particle);
  virtual void InitParticleVelocity(Particle* particle);
  virtual void InitParticleDirection(Particle* particle);
  virtual void InitParticleLiveTime(Particle* particle);
  virtual void InitParticleDimensions(Particle* particle);
  // Every property, dynamic values included; kinds extend it.
  virtual void CopyAttributesTo(ParticleEmitter& other) const;
  // Enabled again; clock, fractional count and last count 0.
  virtual void ResetData();

  bool SetAttribute(uint32_t keyHash, const char* text) override;
  bool GetAttribute(const char* name, char* buffer, size_t size) override;
  bool SetDynAttrib(uint32_t keyHash, DynamicAttributePtr& value) override;
  void SaveScript(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* element) override;

 protected:
  enum DynSlot { LiveTime, Angle, Width, Height, Depth, AllSize, Velocity, kDynSlots };
  // The sample of a dynamic value at the effect's cycle phase, or `fallback` while unset.
  float sample(DynSlot slot) const;
  // `direction` turned away by `degrees` about a random spin of `up` around it.
  static Vec3 Deviate(const Vec3& direction, const Vec3& up, float degrees);
  // A unit vector perpendicular to `direction` (direction x X, or x Y when
  // that is too short).
  static Vec3 PerpendicularUp(const Vec3& direction);
  float cyclePhase() const;
  float cycleTotalTime() const;

  Name typeName_;
  Name name_;
  Name emittedName_;
  ParticleTechnique* technique_;  // borrowed: the owner
  Vec3 emitterDirection_{1, 0, 0};
  Vec3 up_{0, 1, 0};
  Vec3 emitterPosition_;
  float emissionRate_ = 10;
  float cycleStart_ = 0, cycleEnd_ = 3;
  bool isCycle_ = true;
  bool forceEmit_ = false;
  bool liveForever_ = false;
  bool useAllSize_ = false;
  Color4F startColour_{1, 1, 1, 1}, endColour_{1, 1, 1, 1};
  DynamicAttributePtr dyn_[kDynSlots];
  double clock_ = 0;
  float fraction_ = 0;
  int32_t lastCount_ = 0;
  bool isEmitted_ = false;
};

}  // namespace kiln
