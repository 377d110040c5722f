#pragma once
// One self-contained simulation inside an effect: a pool of particles sized
// by the quota, emitters that create particles, affectors (kept in weight
// order) that change them, and one renderer that draws them. Emitters may
// also fly copies of a named pattern emitter as particles (emitted
// emitters), pooled per name up to the emitter quota.
//
// Update order per frame: prepare the pools, expire, emit (scaled to the
// free quota in one step), affect, move, hand the active list to the
// renderer. All on the main thread; steady-state frames allocate nothing.
#include <cstdint>
#include <memory>
#include <vector>

#include "app/StackString.h"
#include "app/VectorMap.h"
#include "engine/scene/Node.h"
#include "particle_system/Particle.h"
#include "particle_system/ParticleAttribute.h"
#include "particle_system/ParticleList.h"

namespace kiln {

class MyParticleSystem;
class ParticleAffector;
class ParticleEmitter;
class ParticleRenderer;

class ParticleTechnique : public Node, public ParticleAttribute {
 public:
  using Name = StackStringT<char, 64>;
  // Quotas are clamped to this (the renderer's quad batches and 16-bit
  // indices stop there).
  static constexpr int32_t kMaxQuota = 16384;

  explicit ParticleTechnique(MyParticleSystem* system);
  ~ParticleTechnique() override;

  MyParticleSystem* GetParentSystem() const { return system_; }
  bool IsTemplate() const;

  // Emitters, in script order.
  ParticleEmitter* CreateEmitter(const char* type);
  size_t GetNumEmitters() const { return emitters_.size(); }
  ParticleEmitter* GetEmitter(size_t index) const;
  ParticleEmitter* GetEmitter(const char* name) const;
  void DestoryEmitter(size_t index);
  void DestoryEmitter(ParticleEmitter* emitter);
  // Appends the emitters named `name` and their pooled flying copies.
  void CollectEmitters(const Name& name, std::vector<const ParticleEmitter*>& out) const;

  // Affectors; `sorted` inserts before the first one whose weight is not
  // lower (so a newcomer goes before equal weights), else appends.
  ParticleAffector* CreateAffector(const char* type, size_t* outIndex = nullptr, bool sorted = true);
  size_t GetNumAffectors() const { return affectors_.size(); }
  ParticleAffector* GetAffector(size_t index) const;
  ParticleAffector* GetAffector(const char* name) const;
  void DestoryAffector(size_t index);

  // The one renderer. CreateRender replaces any earlier one.
  ParticleRenderer* CreateRender(const char* type, bool notifyQuota = true);
  void SetRender(std::unique_ptr<ParticleRenderer> renderer, bool notify = true);
  ParticleRenderer* GetRender() const { return renderer_.get(); }
  void DestoryRender();

  // Quotas, clamped to 0 ... kMaxQuota with a log line.
  void SetVisualParticleQuota(int32_t n);
  int32_t GetVisualParticleQuota() const { return particleQuota_; }
  void SetEmittedEmitterQuota(int32_t n);
  int32_t GetEmittedEmitterQuota() const { return emitterQuota_; }
  void NotityLocalSpace(bool local);
  bool IsLocal() const { return isLocal_ != 0; }
  // The "is_local" value itself: 0 world, 1 local, 2 local with the
  // technique's rotation for child effects.
  int32_t GetLocalSpaceValue() const { return isLocal_; }
  void SetStopEmitting(bool stop) { stopEmitting_ = stop; }
  bool IsStopEmitting() const { return stopEmitting_; }
  void SetEnabled(bool enabled) { enabled_ = enabled; }
  bool IsEnabled() const { return enabled_; }
  const Name& GetTechniqueName() const { return name_; }
  void SetTechniqueName(const char* name) { name_ = name; }
  float GetDefaultWidth() const { return defaultWidth_; }
  float GetDefaultHeight() const { return defaultHeight_; }
  float GetDefaultDepth() const { return defaultDepth_; }
  float GetLastDeltaTime() const { return lastDt_; }
  const Mat4& GetWorldMatrix() const { return worldMatrix_; }
  const Vec3& GetWorldPosition() const { return worldPosition_; }
  const Mat4& GetLocalMatrix() const { return localMatrix_; }

  void Update(float dt);
  // Emitters, affectors and renderer reset; every active particle retired.
  void ResetData();
  void CopyAttributesTo(ParticleTechnique& other) const;

  // The render group in the game scene and the sort position.
  uint8_t GetRenderGropuID() const;
  Vec2 getPosForZOrder() const;

  const ParticleList& GetActiveParticles() const { return active_; }
  size_t GetPoolSize() const { return pool_.size(); }
  size_t GetFreeCount() const { return free_.size(); }
  size_t GetActiveEmittedCount() const { return activeEmitted_.size(); }
  // Copies of `name` pooled in total, and on its free list.
  size_t GetEmittedPoolSize(const char* name) const;
  size_t GetFreeEmittedCount(const char* name) const;

  // Scene graph: drawn by the system's visit with its transform.
  void visit(Renderer& renderer, const Mat4& parentTransform) override;
  void draw(Renderer& renderer, const Mat4& transform) override;
  // Leaving the scene: the emitted-effect renderer lets go of its children.
  void onExit() override;

  bool SetAttribute(uint32_t keyHash, const char* text) override;
  bool GetAttribute(const char* name, char* buffer, size_t size) override;
  void SaveScript(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* element) override;

  // Every particle is on exactly one of the active and free lists (or is an
  // emitted copy on the active list or its free list), counts agree, the
  // affectors are in weight order, no particle names a missing emitter.
  bool validate() const;

 private:
  struct EmittedPool {
    std::vector<std::unique_ptr<ParticleEmitter>> copies;
    ParticleList free{ParticleNodePool::emittedLists()};
  };

  void prepare();
  void prepareEmittedEmitters();
  void expire(float dt);
  void emit(float dt);
  void trigger(ParticleEmitter* emitter, int32_t n, float dt);
  void motion(float dt);
  // Retires the particle at `it` of the active list; returns the next position.
  ParticleList::iterator retire(ParticleList::iterator it);
  void retireAll();
  void rebuildLocalMatrix();
  bool hidesEverything() const;
  EmittedPool* findEmittedPool(const Name& name);
  const EmittedPool* findEmittedPool(const Name& name) const;

  MyParticleSystem* system_;  // borrowed: the owner
  Name name_;
  int32_t particleQuota_ = 50;
  int32_t emitterQuota_ = 0;
  Vec3 position_;
  Vec3 axis_{1, 0, 0};
  float angle_ = 0;  // degrees
  float defaultWidth_ = 64, defaultHeight_ = 64, defaultDepth_ = 64;
  int32_t isLocal_ = 1;
  int32_t groupOffset_ = 0;
  bool enabled_ = true;
  bool stopEmitting_ = false;
  std::unique_ptr<ParticleRenderer> renderer_;
  std::vector<std::unique_ptr<ParticleEmitter>> emitters_;
  std::vector<std::unique_ptr<ParticleAffector>> affectors_;
  std::vector<Particle> pool_;
  ParticleList active_{ParticleNodePool::particleLists()};
  ParticleList free_{ParticleNodePool::particleLists()};
  VectorMap<Name, EmittedPool> emittedPools_;
  ParticleList activeEmitted_{ParticleNodePool::emittedLists()};
  bool emittedPrepared_ = false;
  Mat4 localMatrix_, worldMatrix_;
  Vec3 worldPosition_;
  bool transformDirty_ = true;
  float lastDt_ = 0.0167f;
};

}  // namespace kiln
