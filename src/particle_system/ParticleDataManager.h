#pragma once
// The process-wide keeper of particle templates (by name hash), of the
// emitter, affector and renderer factories (by type-name hash), of the
// asset directories (relative to the application package) and of recycled
// dynamic values. Created on first use; purged with the director. Main
// thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/VectorMap.h"
#include "particle_system/DynamicAttribute.h"
#include "particle_system/ParticleFactories.h"
#include "particle_system/ParticleSystemReader.h"

namespace kiln {

class MyParticleSystem;

class ParticleDataManager {
 public:
  // The empty effect's name; a leading "/" is refused as an effect name, so
  // no script can take it.
  static constexpr const char* kEmptyTemplateName = "/empty";

  static ParticleDataManager* getInstance();
  static bool hasInstance();
  static void destroyInstance();

  // Templates. ParseScript reads the file at `path` unless `name` exists.
  MyParticleSystem* ParseScript(const char* path, const char* name);
  MyParticleSystem* GetTemplate(const char* name) const;
  bool IsParticleTemplateExist(const char* name) const { return GetTemplate(name) != nullptr; }
  // Null when the name is empty or taken.
  MyParticleSystem* CreateTemplate(const char* name);
  void DestoryTemplate(const char* name);
  size_t GetNumTemplates() const { return templates_.size(); }

  // Objects by type name (case-insensitive); null for an unregistered type.
  std::unique_ptr<ParticleEmitter> CreateEmitter(const char* type, ParticleTechnique* technique);
  std::unique_ptr<ParticleAffector> CreateAffector(const char* type, ParticleTechnique* technique);
  std::unique_ptr<ParticleRenderer> CreateRenderer(const char* type, ParticleTechnique* technique);
  // A later factory for a type replaces an earlier one.
  void AddEmitterFactory(std::unique_ptr<ParticleEmitterFactory> factory);
  void AddAffectorFactory(std::unique_ptr<ParticleAffectorFactory> factory);
  void AddRendererFactory(std::unique_ptr<ParticleRendererFactory> factory);
  bool HasEmitterFactory(const char* type) const;
  bool HasAffectorFactory(const char* type) const;
  bool HasRendererFactory(const char* type) const;

  // A pooled or new value of `kind`, reset.
  DynamicAttributePtr CreateDynamicAttribute(DynamicAttribute::Kind kind);
  // Back into the pool of the manager, or deleted when there is none.
  static void ReturnDynamicAttribute(DynamicAttribute* value);
  size_t GetPooledDynamicAttributes() const { return dynamicPool_.size(); }

  const std::string& GetTextureDirectory() const { return textureDirectory_; }
  const std::string& GetMeshDirectory() const { return meshDirectory_; }
  const std::string& GetScriptDirectory() const { return scriptDirectory_; }
  ParticleSystemReader& GetReader() { return reader_; }

 private:
  ParticleDataManager();
  ~ParticleDataManager();

  VectorMap<uint32_t, MyParticleSystem*> templates_;  // one reference each
  VectorMap<uint32_t, std::unique_ptr<ParticleEmitterFactory>> emitterFactories_;
  VectorMap<uint32_t, std::unique_ptr<ParticleAffectorFactory>> affectorFactories_;
  VectorMap<uint32_t, std::unique_ptr<ParticleRendererFactory>> rendererFactories_;
  std::vector<DynamicAttribute*> dynamicPool_;  // owned: only values nobody holds
  std::string textureDirectory_ = "assets/effect/texture/";
  std::string meshDirectory_ = "assets/effect/mesh/";
  std::string scriptDirectory_ = "assets/effect/script/";
  ParticleSystemReader reader_;
};

ParticleDataManager* SharedParticleDataMgr();
void PurgeParticleDataMgr();

}  // namespace kiln
