#pragma once
// The eleven affector kinds: what each does to one particle per frame (and,
// for Rotation and TextureAnimator, at emission). Per-particle dynamic
// values are sampled at the particle's age fraction.
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/core/Geometry.h"
#include "particle_system/ParticleAffector.h"
#include "particle_system/ParticleKeyTable.h"
#include "particle_system/SimpleSpline.h"

namespace kiln {

class ParticleDataManager;

// "Colour": colour over life from a map of (age fraction, colour).
class ColourAffector : public ParticleAffector {
 public:
  explicit ColourAffector(ParticleTechnique* t) : ParticleAffector("Colour", t) {}
  void EffectParticle(Particle* particle, float dt) override;
  bool IsFitParticle(Particle* particle) override;
  void CopyAttributesTo(ParticleAffector& other) const override;
  bool SetAttribute(uint32_t keyHash, const char* text) override;
  bool GetAttribute(const char* name, char* buffer, size_t size) override;
  void SaveScript(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* element) override;
  // An entry whose age is already in the map is ignored.
  void AddColour(float age, const Color4F& colour);
  // The colour at age fraction `age` (extrapolated below the first entry).
  Color4F ColourAt(float age) const;

 private:
  std::vector<std::pair<float, Color4F>> map_;  // sorted by age
};

// "LinearForce": a constant force on the velocity.
class LinearForceAffector : public ParticleAffector {
 public:
  explicit LinearForceAffector(ParticleTechnique* t);
  void EffectParticle(Particle* particle, float dt) override;
  void CopyAttributesTo(ParticleAffector& other) const override;
  bool SetAttribute(uint32_t keyHash, const char* text) override;
  bool GetAttribute(const char* name, char* buffer, size_t size) override;
  bool SetDynAttrib(uint32_t keyHash, DynamicAttributePtr& value) override;
  void SaveScript(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* element) override;

 private:
  static const KeyTable<LinearForceAffector>& keys();
  Vec3 forceVector_{0, -1, 0};
  int32_t application_ = 1;  // 1: add the force; else average with it
  DynSlots<1> dyn_;
};

// "Randomiser": random jitter of the direction or the position.
class RandomiserAffector : public ParticleAffector {
 public:
  explicit RandomiserAffector(ParticleTechnique* t) : ParticleAffector("Randomiser", t) {}
  void EffectParticle(Particle* particle, float dt) override;
  void CopyAttributesTo(ParticleAffector& other) const override;
  bool SetAttribute(uint32_t keyHash, const char* text) override;
  bool GetAttribute(const char* name, char* buffer, size_t size) override;
  void SaveScript(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* element) override;

 private:
  static const KeyTable<RandomiserAffector>& keys();
  Vec3 maxDeviation_{1, 1, 1};
  bool randomDirection_ = true;
};

// "Rotation": a start angle at emission, then a turning speed.
class RotationAffector : public ParticleAffector {
 public:
  explicit RotationAffector(ParticleTechnique* t);
  void EffectParticle(Particle* particle, float dt) override;
  void InitParticle(Particle* particle) override;
  void CopyAttributesTo(ParticleAffector& other) const override;
  bool SetAttribute(uint32_t keyHash, const char* text) override;
  bool GetAttribute(const char* name, char* buffer, size_t size) override;
  bool SetDynAttrib(uint32_t keyHash, DynamicAttributePtr& value) override;
  void SaveScript(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* element) override;

 private:
  DynSlots<2> dyn_;
};

// "Scale": sizes set or grown over life.
class ScaleAffector : public ParticleAffector {
 public:
  explicit ScaleAffector(ParticleTechnique* t);
  void EffectParticle(Particle* particle, float dt) override;
  bool IsFitParticle(Particle* particle) override;
  void CopyAttributesTo(ParticleAffector& other) const override;
  bool SetAttribute(uint32_t keyHash, const char* text) override;
  bool GetAttribute(const char* name, char* buffer, size_t size) override;
  bool SetDynAttrib(uint32_t keyHash, DynamicAttributePtr& value) override;
  void SaveScript(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* element) override;

 private:
  static const KeyTable<ScaleAffector>& keys();
  bool allScale_ = false;
  bool fixed_ = false;
  DynSlots<4> dyn_;
};

// "TextureAnimator": frames of a rows x columns grid over life.
class TextureAnimatorAffector : public ParticleAffector {
 public:
  explicit TextureAnimatorAffector(ParticleTechnique* t) : ParticleAffector("TextureAnimator", t) {}
  void EffectParticle(Particle* particle, float dt) override;
  bool IsFitParticle(Particle* particle) override;
  void InitParticle(Particle* particle) override;
  void CopyAttributesTo(ParticleAffector& other) const override;
  bool SetAttribute(uint32_t keyHash, const char* text) override;
  bool GetAttribute(const char* name, char* buffer, size_t size) override;
  void SaveScript(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* element) override;
  // At least 1: rows x columns, or "anim_num" when that came last.
  int32_t FrameCount() const;
  // The frame shown at this point of a particle's life.
  int32_t FrameOf(const Particle& particle) const;

 private:
  static const KeyTable<TextureAnimatorAffector>& keys();
  int32_t rows_ = 1, columns_ = 1, animNum_ = 1;
  bool countFromAnimNum_ = false;
  float timeStep_ = 0.2f;
  int32_t animType_ = 1;  // 1: play once; else loop
  int32_t startFrame_ = 0;
  bool randomStart_ = false;
};

// "PathFollower": positions along a spline through the path points over life.
class PathFollowerAffector : public ParticleAffector {
 public:
  explicit PathFollowerAffector(ParticleTechnique* t) : ParticleAffector("PathFollower", t) {}
  void EffectParticle(Particle* particle, float dt) override;
  int32_t GetAffectorWeight() const override { return 10; }
  void CopyAttributesTo(ParticleAffector& other) const override;
  bool SetAttribute(uint32_t keyHash, const char* text) override;
  bool GetAttribute(const char* name, char* buffer, size_t size) override;
  void SaveScript(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* element) override;

 private:
  SimpleSpline spline_;
};

// "Elasticity": a spring pull once a particle is old enough.
class ElasticityAffector : public ParticleAffector {
 public:
  explicit ElasticityAffector(ParticleTechnique* t) : ParticleAffector("Elasticity", t) {}
  void EffectParticle(Particle* particle, float dt) override;
  void CopyAttributesTo(ParticleAffector& other) const override;
  bool SetAttribute(uint32_t keyHash, const char* text) override;
  bool GetAttribute(const char* name, char* buffer, size_t size) override;
  void SaveScript(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* element) override;

 private:
  static const KeyTable<ElasticityAffector>& keys();
  float timeStart_ = 0.4f;
  float offsetRadius_ = 48;
  float distanceFactor_ = 0.0075f;
  float reverseLimit_ = 32;
  float reverseFactor_ = 0.95f;
};

// "Deflector": bounces particles off a plane.
class DeflectorAffector : public ParticleAffector {
 public:
  explicit DeflectorAffector(ParticleTechnique* t);
  void EffectParticle(Particle* particle, float dt) override;
  int32_t GetAffectorWeight() const override { return 9; }
  void CopyAttributesTo(ParticleAffector& other) const override;
  bool SetAttribute(uint32_t keyHash, const char* text) override;
  bool GetAttribute(const char* name, char* buffer, size_t size) override;
  bool SetDynAttrib(uint32_t keyHash, DynamicAttributePtr& value) override;
  void SaveScript(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* element) override;

 private:
  static const KeyTable<DeflectorAffector>& keys();
  Vec3 planePoint_;
  Vec3 planeNormal_{0, -1, 0};
  DynSlots<1> dyn_;
};

// "Vortex": turns positions and directions about an axis.
class VortexAffector : public ParticleAffector {
 public:
  explicit VortexAffector(ParticleTechnique* t);
  void EffectParticle(Particle* particle, float dt) override;
  int32_t GetAffectorWeight() const override { return 5; }
  void CopyAttributesTo(ParticleAffector& other) const override;
  bool SetAttribute(uint32_t keyHash, const char* text) override;
  bool GetAttribute(const char* name, char* buffer, size_t size) override;
  bool SetDynAttrib(uint32_t keyHash, DynamicAttributePtr& value) override;
  void SaveScript(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* element) override;

 private:
  static const KeyTable<VortexAffector>& keys();
  Vec3 axis_{0, 0, 1};
  DynSlots<1> dyn_;
};

// "Suction": pulls towards a point; particles that come within 8 end.
class SuctionAffector : public ParticleAffector {
 public:
  explicit SuctionAffector(ParticleTechnique* t);
  void EffectParticle(Particle* particle, float dt) override;
  void PreAffector(float dt) override;
  int32_t GetAffectorWeight() const override { return 6; }
  void CopyAttributesTo(ParticleAffector& other) const override;
  bool SetAttribute(uint32_t keyHash, const char* text) override;
  bool GetAttribute(const char* name, char* buffer, size_t size) override;
  bool SetDynAttrib(uint32_t keyHash, DynamicAttributePtr& value) override;
  void SaveScript(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* element) override;

 private:
  static const KeyTable<SuctionAffector>& keys();
  Vec3 position_;
  bool collideVisible_ = false;
  int32_t type_ = 1;  // non-zero: pull the position; 0: the direction
  Vec3 target_;
  DynSlots<1> dyn_;
};

// Registers the eleven affector factories, in the order of their type names' table.
void RegisterAffectorKinds(ParticleDataManager& manager);

}  // namespace kiln
