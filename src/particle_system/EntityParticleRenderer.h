#pragma once
// "Entity": each visual particle as a 3D model (`Ent3D`), placed at the
// particle, scaled by its size against the technique's default size and
// turned about the renderer's axis by its rotation. The models are pooled,
// one per unit of the particle quota; a particle takes a free slot at its
// first draw (searching on from a cursor) and gives it back when it
// expires. Each slot scrolls its model's texture by the "scroll_u" and
// "scroll_v" speeds over the particle's life.
//
// Slots a particle holds are valid only while 0 <= slot < pool size; the
// pool is rebuilt (quota, empty mesh name) only after every live particle
// has let go of its slot. Templates keep properties only: no models.
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Mat4.h"
#include "particle_system/ParticleKeyTable.h"
#include "particle_system/ParticleRenderer.h"

namespace kiln {

class Ent3D;

class EntityParticleRenderer : public ParticleRenderer {
 public:
  // The animation every model plays once a skinned mesh has loaded.
  static constexpr const char* kDefaultAnimation = "action";

  struct Slot {
    std::unique_ptr<Ent3D> model;
    bool inUse = false;
    float uScroll = 0, vScroll = 0;  // accumulated offsets of the particle's life
  };

  explicit EntityParticleRenderer(ParticleTechnique* technique);
  ~EntityParticleRenderer() override;

  // Added operations, in this order.
  virtual void SetTextureScrollSpeedU(DynamicAttributePtr value);
  virtual void SetTextureScrollSpeedV(DynamicAttributePtr value);
  virtual void SetOffsetU(float u) { offsetU_ = u; }
  virtual void SetOffsetV(float v) { offsetV_ = v; }
  virtual void SetULoop(bool repeat);
  virtual void SetVLoop(bool repeat);
  // The pool exists, the first model has its texture and its mesh has
  // loaded; applies a pending animation.
  virtual bool CanRender();
  // A zero vector keeps the default (0, -1, 0); stored normalised.
  virtual void SetAxis(const Vec3& axis);
  // The previous animation stops on every model before the new one starts.
  virtual void SetAnimName(const char* name);
  virtual void SetAnimLoop(bool loop);

  void SetMeshName(const char* name);
  // One model per quota unit with the mesh, texture, material, wrap modes
  // and the animation; Clear destroys them all.
  void Init();
  void Clear();

  const std::string& GetMeshName() const { return meshName_; }
  const std::string& GetMeshPath() const { return meshPath_; }
  const Vec3& GetAxis() const { return axis_; }
  bool GetULoop() const { return uLoop_; }
  bool GetVLoop() const { return vLoop_; }
  float GetOffsetU() const { return offsetU_; }
  float GetOffsetV() const { return offsetV_; }
  const std::string& GetAnimName() const { return animName_; }
  bool GetAnimLoop() const { return animLoop_; }
  bool IsAnimationDirty() const { return animDirty_; }
  size_t GetPoolSize() const { return slots_.size(); }
  const Slot& GetSlot(size_t i) const { return slots_[i]; }
  size_t GetSlotsInUse() const;
  size_t GetCursor() const { return cursor_; }

  // ---- ParticleRenderer
  bool SetAttribute(uint32_t keyHash, const char* text) override;
  bool GetAttribute(const char* name, char* buffer, size_t size) override;
  bool SetDynAttrib(uint32_t keyHash, DynamicAttributePtr& value) override;
  void SaveScript(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* element) override;
  void CopyAttributesTo(ParticleRenderer& other) const override;
  void Draw(ParticleList& active, const Mat4& modelView) override;
  void NotifyParticleQuota(uint32_t n) override;
  void SetMaterialTexture(const char* name) override;
  void SetMaterialType(int32_t type) override;
  void ParticleExpired(Particle* particle) override;
  void ResetData() override;
  void UpdateParticleSystem(ParticleList& active, float dt) override;
  void Recomplie() override;
  // Every slot held by exactly one visual particle of `active`, each held
  // slot in range and in use, every model consistent.
  bool validate(const ParticleList& active) const override;

 private:
  bool validSlot(int32_t slot) const { return slot >= 0 && static_cast<size_t>(slot) < slots_.size(); }
  void applyWrap();
  void applyAnimation();
  // Frees the slots of the technique's live particles (before a rebuild or a reset).
  void releaseLiveSlots();
  void rebuild();
  int32_t takeFreeSlot();

  std::string meshName_;
  std::string meshPath_;
  DynSlots<2> scroll_;  // "scroll_u", "scroll_v"
  Vec3 axis_{0, -1, 0};
  bool uLoop_ = true, vLoop_ = true;
  float offsetU_ = 0, offsetV_ = 0;
  std::string animName_ = kDefaultAnimation;
  bool animLoop_ = false;
  bool animDirty_ = true;
  std::vector<Slot> slots_;  // none in templates
  size_t cursor_ = 0;
};

}  // namespace kiln
