#pragma once
// The six emitter kinds. They differ from the base only in where a particle
// starts (Circle and Sphere also in its direction); each adds its own keys.
#include <cstdint>
#include <vector>

#include "engine/core/Quaternion.h"
#include "particle_system/ParticleEmitter.h"

namespace kiln {

template <class T>
class KeyTable;

// "Point": particles start at the emitter position.
class PointEmitter : public ParticleEmitter {
 public:
  explicit PointEmitter(ParticleTechnique* t) : ParticleEmitter("Point", t) {}
};

// "Box": uniformly inside a box of "size" oriented along "box_dir".
class BoxEmitter : public ParticleEmitter {
 public:
  explicit BoxEmitter(ParticleTechnique* t);
  void InitParticlePos(Particle* particle) override;
  void CopyAttributesTo(ParticleEmitter& other) const override;
  bool SetAttribute(uint32_t keyHash, const char* text) override;
  bool GetAttribute(const char* name, char* buffer, size_t size) override;
  void SaveScript(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* element) override;
  // The three half-axes (right, up, box direction).
  const Vec3* HalfAxes() const { return halfAxes_; }

 private:
  static const KeyTable<BoxEmitter>& keys();
  void updateHalfAxes();

  Vec3 size_;
  Vec3 boxDirection_{0, 0, 1};
  Vec3 halfAxes_[3];
};

// "Circle": on an ellipse in one of three planes, turned so that its normal
// is "circle_normal"; the angle steps or is drawn at random.
class CircleEmitter : public ParticleEmitter {
 public:
  explicit CircleEmitter(ParticleTechnique* t);
  void InitParticlePos(Particle* particle) override;
  void InitParticleDirection(Particle* particle) override;
  void CopyAttributesTo(ParticleEmitter& other) const override;
  bool SetAttribute(uint32_t keyHash, const char* text) override;
  bool GetAttribute(const char* name, char* buffer, size_t size) override;
  void SaveScript(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* element) override;
  float GetCurrentAngle() const { return angle_; }

 private:
  static const KeyTable<CircleEmitter>& keys();
  void updateOrientation();

  float xRadius_ = 32, zRadius_ = 32;
  float step_ = 10;   // degrees
  float angle_ = 0;   // degrees, the stepped angle
  bool random_ = true;
  Vec3 normal_{0, 1, 0};
  bool autoDirection_ = false;
  int32_t axisType_ = 2;
  Quaternion orientation_;  // takes (0, 1, 0) to the normal
  Vec3 lastLocal_;          // the latest point before the turn, for the auto direction
};

// "Line": on a segment, at random or by a running point that steps by the
// increment and starts over once it has reached or passed the end.
class LineEmitter : public ParticleEmitter {
 public:
  explicit LineEmitter(ParticleTechnique* t);
  void InitParticlePos(Particle* particle) override;
  void CopyAttributesTo(ParticleEmitter& other) const override;
  bool SetAttribute(uint32_t keyHash, const char* text) override;
  bool GetAttribute(const char* name, char* buffer, size_t size) override;
  void SaveScript(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* element) override;

 private:
  static const KeyTable<LineEmitter>& keys();
  Vec3 startPoint_;
  Vec3 lineDirection_;
  float increment_ = 0.5f;
  bool randomized_ = true;
  Vec3 running_;
};

// "Position": at listed offsets, at random or in turn.
class PositionEmitter : public ParticleEmitter {
 public:
  explicit PositionEmitter(ParticleTechnique* t) : ParticleEmitter("Position", t) {}
  void InitParticlePos(Particle* particle) override;
  void CopyAttributesTo(ParticleEmitter& other) const override;
  bool SetAttribute(uint32_t keyHash, const char* text) override;
  bool GetAttribute(const char* name, char* buffer, size_t size) override;
  void SaveScript(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* element) override;
  const std::vector<Vec3>& GetPositions() const { return positions_; }

 private:
  static const KeyTable<PositionEmitter>& keys();
  std::vector<Vec3> positions_;
  bool random_ = true;
  size_t next_ = 0;
};

// "Sphere": on the surface of a sphere; with "sphere_aotu_dir" particles fly
// outwards, turned by the angle value.
class SphereEmitter : public ParticleEmitter {
 public:
  explicit SphereEmitter(ParticleTechnique* t) : ParticleEmitter("Sphere", t) {}
  void InitParticlePos(Particle* particle) override;
  void InitParticleDirection(Particle* particle) override;
  void CopyAttributesTo(ParticleEmitter& other) const override;
  bool SetAttribute(uint32_t keyHash, const char* text) override;
  bool GetAttribute(const char* name, char* buffer, size_t size) override;
  void SaveScript(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* element) override;

 private:
  static const KeyTable<SphereEmitter>& keys();
  float radius_ = 64;
  bool autoDirection_ = false;
  Vec3 lastRadial_{1, 0, 0};  // unit vector of the latest start point
};

// Registers the six emitter factories, in the order of their type names' table.
class ParticleDataManager;
void RegisterEmitterKinds(ParticleDataManager& manager);

}  // namespace kiln
