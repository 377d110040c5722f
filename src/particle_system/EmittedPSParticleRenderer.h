#pragma once
// "EmittedPS": every visual particle shows a whole effect, a pooled copy of
// the template "ps_template" held as a child node of the technique's
// system. The children do not update themselves: the owner's update places
// them (during the technique's update, kind 2) and then drives them. Each
// child is drawn at its particle's world position, whatever the owner's own
// translation and rotation (is_local 2 also takes the technique's rotation).
//
// Effects that name each other are cut: a template already among the
// owners of this effect is refused, child effects nest at most
// kMaxNesting deep, and the effects under one top-level effect stop at
// kMaxEffects; each refusal logs and the refused level shows nothing. An
// effect naming itself directly is ignored without a word.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Mat4.h"
#include "particle_system/ParticleRenderer.h"

namespace kiln {

class MyParticleSystem;

class EmittedPSParticleRenderer : public ParticleRenderer {
 public:
  static constexpr int32_t kMaxNesting = 3;
  static constexpr int32_t kMaxEffects = 4096;

  explicit EmittedPSParticleRenderer(ParticleTechnique* technique);
  ~EmittedPSParticleRenderer() override;

  void SetPSTemplate(const char* name);
  const std::string& GetPSTemplate() const { return templateName_; }
  // Grows the pool to the quota (never shrinks it).
  void Init();
  // Every child removed from its parent and let go.
  void Clear();
  void setPSScale(const Vec3& scale);
  void SetZRotation(float angle);
  const Vec3& GetPSScale() const { return scale_; }
  float GetZRotation() const { return angle_; }
  bool CanRender() const { return canRender_; }
  // The technique left the scene: the pool is emptied (and refilled by the
  // next draw once it is back).
  void OnSceneExit() { Clear(); }

  size_t GetChildCount() const { return children_.size(); }
  MyParticleSystem* GetChild(size_t i) const { return i < children_.size() ? children_[i] : nullptr; }
  // The child a particle shows, or null.
  MyParticleSystem* ChildOf(const Particle* p) const;

  // ---- ParticleRenderer
  bool SetAttribute(uint32_t keyHash, const char* text) override;
  bool GetAttribute(const char* name, char* buffer, size_t size) override;
  void SaveScript(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* element) override;
  void CopyAttributesTo(ParticleRenderer& other) const override;
  void Draw(ParticleList& active, const Mat4& modelView) override;
  void NotifyParticleQuota(uint32_t n) override;
  void ParticleExpired(Particle* particle) override;
  void ResetData() override;
  void setVisible(bool flag) override;
  bool validate(const ParticleList& active) const override;

 private:
  bool validSlot(int32_t slot) const { return slot >= 0 && static_cast<size_t>(slot) < children_.size(); }
  void retireChild(size_t i);
  // Whether this renderer may make children of its template now (logs why not).
  bool mayNest(int32_t* budget);
  MyParticleSystem* ownSystem() const;

  std::string templateName_;
  Vec3 scale_{1, 1, 1};
  float angle_ = 0;
  std::vector<MyParticleSystem*> children_;  // one reference each
  std::vector<uint8_t> bound_;               // the child is shown for a particle
  size_t cursor_ = 0;
  bool canRender_ = false;
  bool refused_ = false;  // the template was cut here; no refill tries again
};

}  // namespace kiln
