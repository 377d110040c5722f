#pragma once
// The base of the technique's one renderer. The kind number tells the
// technique how to treat it: kind 2 (emitted effects) draws during the
// update, kind 3 (ribbon trails) keeps the model-view at identity. Kinds
// override what they need; the base stores the texture name, material type,
// add power ratio and the particle quota it was told.
#include <cstdint>
#include <string>

#include "app/StackString.h"
#include "engine/core/Mat4.h"
#include "particle_system/Particle.h"
#include "particle_system/ParticleAttribute.h"

namespace kiln {

class ParticleList;
class ParticleTechnique;

class ParticleRenderer : public ParticleAttribute {
 public:
  using Name = StackStringT<char, 64>;
  enum Kind : int32_t { Billboard = 0, Entity = 1, EmittedPS = 2, RibbonTrail = 3 };

  ParticleRenderer(const char* typeName, int32_t kind, ParticleTechnique* technique);
  ~ParticleRenderer() override;

  const Name& GetType() const { return typeName_; }
  int32_t GetKind() const { return kind_; }
  ParticleTechnique* GetTechnique() const { return technique_; }
  const std::string& GetTextureName() const { return textureName_; }
  const std::string& GetFullTexturePath() const { return fullTexturePath_; }
  int32_t GetMaterialType() const { return materialType_; }
  uint32_t GetParticleQuota() const { return particleQuota_; }
  float GetAddPowerRatio() const { return addPowerRatio_; }

  bool SetAttribute(uint32_t keyHash, const char* text) override;
  bool GetAttribute(const char* name, char* buffer, size_t size) override;
  void SaveScript(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* element) override;
  virtual void CopyAttributesTo(ParticleRenderer& other) const;
  virtual void Draw(ParticleList& active, const Mat4& modelView) { (void)active; (void)modelView; }
  virtual void NotifyParticleQuota(uint32_t n) { particleQuota_ = n; }
  virtual void NotityLocalSpace(bool local) { (void)local; }
  // Texture name and full path (the data manager's texture directory + name).
  virtual void SetMaterialTexture(const char* name);
  virtual void ParticleExpired(Particle* particle) { (void)particle; }
  virtual void SetMaterialType(int32_t type) { materialType_ = type; }
  virtual void ResetData() {}
  virtual void UpdateParticleSystem(ParticleList& active, float dt) { (void)active; (void)dt; }
  // True keeps a dying particle alive and untouched for this frame.
  virtual bool FadeOutParticle(Particle* particle, float dt) {
    (void)particle;
    (void)dt;
    return false;
  }
  virtual void Recomplie() {}
  virtual void setVisible(bool flag) { (void)flag; }
  // Whether what the renderer bound to particles agrees with the active
  // list (the technique's validate() asks).
  virtual bool ValidateSlots(const ParticleList& active) const {
    (void)active;
    return true;
  }

 protected:
  // Templates only record properties; copies load textures and buffers.
  bool inTemplate() const;

  Name typeName_;
  int32_t kind_;
  ParticleTechnique* technique_;  // borrowed: the owner
  std::string textureName_;
  std::string fullTexturePath_;
  int32_t materialType_ = 0;
  uint32_t particleQuota_ = 0;
  float addPowerRatio_ = 0;
};

}  // namespace kiln
