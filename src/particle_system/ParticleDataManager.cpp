/*
 * Keeps one lazily created manager that finds templates and factories by name hash and recycles
 * dynamic values. Its constructor registers the built-in kinds, and the first getInstance call
 * then adds the empty template. Values handed out come back through a static function that works
 * with or without a live manager, so teardown order matters: templates go first, the pool after
 * them.
 */
#include "particle_system/ParticleDataManager.h"

#include "app/StringHash.h"
#include "particle_system/BillboardParticleRenderer.h"
#include "particle_system/EmittedPSParticleRenderer.h"
#include "particle_system/EntityParticleRenderer.h"
#include "particle_system/MyParticleSystem.h"
#include "particle_system/ParticleAffectorKinds.h"
#include "particle_system/ParticleEmitterKinds.h"
#include "particle_system/RibbonParticleRenderer.h"

namespace kiln {
namespace {
ParticleDataManager* g_instance = nullptr;

template <class Map, class Factory>
void addFactory(Map& map, std::unique_ptr<Factory> factory) {
  if (!factory) return;
  // The key is read before the factory is moved from. Erasing first lets a later factory take the
  // place of one already registered for the type.
  const uint32_t key = hashString(factory->GetType());
  map.erase(key);
  map.insert({key, std::move(factory)});
}

template <class Map>
auto* findFactory(const Map& map, const char* type) {
  auto it = map.find(hashString(type ? type : ""));
  return it == map.end() ? nullptr : it->second.get();
}
}  // namespace

ParticleDataManager* ParticleDataManager::getInstance() {
  if (!g_instance) {
    // The pointer is set before the empty template is made, so anything its construction asks of
    // the manager reaches this instance instead of creating a second one.
    g_instance = new ParticleDataManager;
    // The empty effect is what an unknown name plays.
    g_instance->CreateTemplate(kEmptyTemplateName);
  }
  return g_instance;
}

bool ParticleDataManager::hasInstance() { return g_instance != nullptr; }

void ParticleDataManager::destroyInstance() {
  if (!g_instance) return;
  delete g_instance;  // stays reachable while it dies: templates return their values to its pool
  g_instance = nullptr;
}

ParticleDataManager* SharedParticleDataMgr() { return ParticleDataManager::getInstance(); }
void PurgeParticleDataMgr() { ParticleDataManager::destroyInstance(); }

// The kinds register in the order of their type names' table.
ParticleDataManager::ParticleDataManager() {
  // g_instance is still null while this constructor runs. Registration therefore works on the
  // reference passed in; calling getInstance from here would start building another manager.
  RegisterEmitterKinds(*this);
  RegisterAffectorKinds(*this);
  AddRendererFactory(std::make_unique<ParticleFactoryOf<ParticleRenderer, BillboardParticleRenderer>>("Billboard"));
  AddRendererFactory(std::make_unique<ParticleFactoryOf<ParticleRenderer, EntityParticleRenderer>>("Entity"));
  AddRendererFactory(std::make_unique<ParticleFactoryOf<ParticleRenderer, EmittedPSParticleRenderer>>("EmittedPS"));
  AddRendererFactory(std::make_unique<ParticleFactoryOf<ParticleRenderer, RibbonParticleRenderer>>("RibbonTrail"));
}

ParticleDataManager::~ParticleDataManager() {
  // The map is emptied into a local first, so a lookup made while a template is released finds
  // nothing and cannot disturb the loop. Templates must go before the pool is deleted, because a
  // dying template puts its values into that pool.
  VectorMap<uint32_t, MyParticleSystem*> templates;
  std::swap(templates, templates_);
  for (auto& entry : templates) entry.second->release();
  // Only values that nobody holds are here; effects still alive delete
  // theirs when they go.
  for (DynamicAttribute* value : dynamicPool_) delete value;
  dynamicPool_.clear();
}

MyParticleSystem* ParticleDataManager::ParseScript(const char* path, const char* name) {
  // A known name wins and the file is not read again, even when `path` differs.
  if (MyParticleSystem* existing = GetTemplate(name)) return existing;
  return reader_.ParseFile(path, name);
}

MyParticleSystem* ParticleDataManager::GetTemplate(const char* name) const {
  if (!name || !*name) return nullptr;
  auto it = templates_.find(hashString(name));
  return it == templates_.end() ? nullptr : it->second;
}

MyParticleSystem* ParticleDataManager::CreateTemplate(const char* name) {
  if (!name || !*name || GetTemplate(name)) return nullptr;
  // No retain follows: the map's single reference is the one the object starts with, given up in
  // DestoryTemplate or the destructor. Callers get a borrowed pointer.
  auto* system = new MyParticleSystem(name);
  system->SetTemplate(true);
  templates_.insert({hashString(name), system});
  return system;
}

void ParticleDataManager::DestoryTemplate(const char* name) {
  if (!name) return;
  auto it = templates_.find(hashString(name));
  if (it == templates_.end()) return;
  MyParticleSystem* system = it->second;
  // The entry leaves the map before the release, so no lookup can return a template that is being
  // destroyed. If someone else still holds a reference, the object lives on without being
  // findable.
  templates_.erase(it);
  system->release();
}

std::unique_ptr<ParticleEmitter> ParticleDataManager::CreateEmitter(const char* type, ParticleTechnique* t) {
  ParticleEmitterFactory* f = findFactory(emitterFactories_, type);
  return f ? f->CreateEmitter(t) : nullptr;
}

std::unique_ptr<ParticleAffector> ParticleDataManager::CreateAffector(const char* type, ParticleTechnique* t) {
  ParticleAffectorFactory* f = findFactory(affectorFactories_, type);
  return f ? f->CreateAffector(t) : nullptr;
}

std::unique_ptr<ParticleRenderer> ParticleDataManager::CreateRenderer(const char* type, ParticleTechnique* t) {
  ParticleRendererFactory* f = findFactory(rendererFactories_, type);
  return f ? f->CreateRenderer(t) : nullptr;
}

void ParticleDataManager::AddEmitterFactory(std::unique_ptr<ParticleEmitterFactory> f) {
  addFactory(emitterFactories_, std::move(f));
}
void ParticleDataManager::AddAffectorFactory(std::unique_ptr<ParticleAffectorFactory> f) {
  addFactory(affectorFactories_, std::move(f));
}
void ParticleDataManager::AddRendererFactory(std::unique_ptr<ParticleRendererFactory> f) {
  addFactory(rendererFactories_, std::move(f));
}
bool ParticleDataManager::HasEmitterFactory(const char* type) const { return findFactory(emitterFactories_, type); }
bool ParticleDataManager::HasAffectorFactory(const char* type) const { return findFactory(affectorFactories_, type); }
bool ParticleDataManager::HasRendererFactory(const char* type) const { return findFactory(rendererFactories_, type); }

DynamicAttributePtr ParticleDataManager::CreateDynamicAttribute(DynamicAttribute::Kind kind) {
  DynamicAttribute* value = nullptr;
  if (!dynamicPool_.empty()) {
    // A reused value is taken out of the pool before it is handed over, which keeps the pool free
    // of values somebody holds. Reset switches it to the requested kind.
    value = dynamicPool_.back();
    dynamicPool_.pop_back();
    value->Reset(kind);
  } else {
    value = new DynamicAttribute(kind);
  }
  return DynamicAttributePtr(value);
}

void ParticleDataManager::ReturnDynamicAttribute(DynamicAttribute* value) {
  if (!value) return;
  // g_instance is tested directly, since getInstance would create a new manager just to take back
  // a value that outlived the old one.
  if (!g_instance) {
    delete value;
    return;
  }
  g_instance->dynamicPool_.push_back(value);
}

}  // namespace kiln
