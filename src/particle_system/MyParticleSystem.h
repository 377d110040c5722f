#pragma once
// A particle effect: a scene-graph node holding techniques. Templates are
// read from particle scripts and kept by the data manager; every effect on
// screen is a copy made by Create, scheduled for per-frame updates, that
// plays once (ending with its play-end handler) unless cycling is turned on.
// Main thread only.
#include <cstdint>
#include <vector>

#include "app/StackString.h"
#include "engine/core/Mat4.h"
#include "engine/core/Quaternion.h"
#include "engine/scene/Node.h"
#include "particle_system/ParticleAttribute.h"

namespace kiln {

class ParticleTechnique;

class MyParticleSystem : public Node, public ParticleAttribute {
 public:
  using Name = StackStringT<char, 64>;
  static constexpr uint8_t kDefaultRenderGroup = 60;

  // A new effect (autoreleased) copied from the template `name`, read from
  // its script when there is none yet. An unknown or refused name logs
  // "Create MyParticleSystem Error %s" and gives a copy of the empty effect;
  // null only when even that is missing. With a scene the effect joins it
  // in render group `group` (see attachToScene).
  static MyParticleSystem* Create(const char* name, Node* scene = nullptr, int32_t group = kDefaultRenderGroup);
  // Puts an effect into a scene. A game scene takes it through its render
  // group; any other node gets it as a child at local z = group.
  static void attachToScene(MyParticleSystem* effect, Node* scene, int32_t group);
  // The view matrix billboards face: the renderer's current view.
  static Mat4 GetCurCameraTransform();

  explicit MyParticleSystem(const char* templateName);
  ~MyParticleSystem() override;

  // Techniques, in order.
  ParticleTechnique* CreateTechnique();
  ParticleTechnique* GetTechnique(size_t index) const;
  size_t GetNumTechniques() const { return techniques_.size(); }
  void DestoryTechnique(size_t index);

  // Makes this effect a copy of `source`: techniques, timing, scale, bound;
  // scheduled for updates unless this is a template.
  void CopyFrom(const MyParticleSystem& source);

  // Script-visible.
  void SetCycle(bool cycle);
  void SetTimeOut(float seconds) { loopTime_ = seconds; }
  void SetEnabled(bool enabled);
  void SetStopEmitted(bool stop);
  void SetParticleSystemScale(float x, float y, float z);
  void SetZRotation(float radians);
  // Replaces (and releases) the handler called once when a non-cycling effect ends; 0 = none.
  void SetPlayEndListener(int handler);
  void ResetData();

  // Native.
  void SetRotation(const Quaternion& q);
  void SetRenderGroupID(int32_t id) { renderGroup_ = static_cast<uint8_t>(id); }
  uint8_t GetRenderGroupID() const { return renderGroup_; }
  // For an externally driven effect (the emitted-effect renderer's children).
  void SetWorldTransform(const Mat4& m);
  void SetExternallyDriven(bool driven) { externallyDriven_ = driven; }
  bool IsExternallyDriven() const { return externallyDriven_; }
  void SetLocalSpace(bool local);
  void SetLoopTime(float f) { loopTime_ = f * cycleTotalTime_; }

  const Name& GetTemplateName() const { return templateName_; }
  bool IsTemplate() const { return isTemplate_; }
  void SetTemplate(bool flag) { isTemplate_ = flag; }
  bool IsCycle() const { return isCycle_; }
  bool IsEnabled() const { return enabled_; }
  float GetCycleTotalTime() const { return cycleTotalTime_; }
  float GetLoopTime() const { return loopTime_; }
  float GetTimeScale() const { return timeScale_; }
  float GetSpeedScale() const { return speedScale_; }
  double GetElapsed() const { return elapsed_; }
  // frac(elapsed / cycle total time): where emission-time values are sampled.
  float GetCyclePhase() const;
  const Mat4& GetWorldMatrix() const { return worldMatrix_; }
  const Rect& GetBound() const { return bound_; }
  int GetPlayEndListener() const { return playEndHandler_; }
  bool IsTransformDirty() const { return transformDirty_; }

  void update(float dt) override;
  void visit(Renderer& renderer, const Mat4& parentTransform) override;
  void setVisible(bool visible) override;
  // The techniques are not children in the tree: they enter and leave the
  // scene with the effect.
  void onEnter() override;
  void onExit() override;

  bool SetAttribute(uint32_t keyHash, const char* text) override;
  // Also "texture_list", "mesh_list", "emitted_ps_list", "tech_name_list".
  bool GetAttribute(const char* name, char* buffer, size_t size) override;
  void SaveScript(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* element) override;

  // Every technique's invariants.
  bool validate() const;

 private:
  void destroyTechniques();
  void releaseHandler();

  Name templateName_;
  std::vector<ParticleTechnique*> techniques_;  // one reference each
  float cycleTotalTime_ = 3;
  float loopTime_ = 3;
  bool isCycle_ = true;
  float timeScale_ = 1;
  float speedScale_ = 1;
  Rect bound_{-32, -32, 64, 64};
  uint8_t renderGroup_ = kDefaultRenderGroup;
  bool enabled_ = true;
  // Double: map effects cycle for hours and the phase must not drift.
  double elapsed_ = 0;
  int playEndHandler_ = 0;
  bool isTemplate_ = false;
  bool externallyDriven_ = false;
  bool visited_ = false;
  Mat4 worldMatrix_;
  Mat4 externalWorld_;
};

}  // namespace kiln
