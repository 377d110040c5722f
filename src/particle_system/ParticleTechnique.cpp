/*
 * Runs one technique of a particle effect: it owns the emitters, the affectors, one renderer and
 * the particles they share. Update grows the pools if needed, then ages and retires particles,
 * emits new ones, lets the affectors work, moves everything and hands the active list to the
 * renderer. Plain particles live in pool_ and move between free_ and active_, while emitted
 * emitters are pooled copies that sit in active_ and activeEmitted_ as long as they fly. These
 * lists hold raw pointers, so they must be kept in step with the storage behind them. visit does
 * the drawing, and the attribute methods load, copy and save the settings.
 */
#include "particle_system/ParticleTechnique.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <tinyxml2.h>

#include "engine/core/Log.h"
#include "engine/core/Quaternion.h"
#include "particle_system/MyParticleSystem.h"
#include "particle_system/ParticleAffector.h"
#include "particle_system/EmittedPSParticleRenderer.h"
#include "particle_system/ParticleDataManager.h"
#include "particle_system/ParticleEmitter.h"
#include "particle_system/ParticleHelper.h"
#include "particle_system/ParticleRenderer.h"

namespace kiln {
namespace {

// Degrees to radians as the effects were tuned with (not pi / 180).
constexpr float kDegreesToRadians = 0.017453f;

// -5 becomes 0 and kMaxQuota + 1 becomes kMaxQuota, each with a log line. The casts of the quotas
// to unsigned types elsewhere rely on the result not being negative.
int32_t clampQuota(int32_t n, const char* what) {
  if (n >= 0 && n <= ParticleTechnique::kMaxQuota) return n;
  const int32_t clamped = n < 0 ? 0 : ParticleTechnique::kMaxQuota;
  log("ParticleTechnique: %s %d clamped to %d", what, n, clamped);
  return clamped;
}

}  // namespace

ParticleTechnique::ParticleTechnique(MyParticleSystem* system) : system_(system) {}

ParticleTechnique::~ParticleTechnique() {
  // The lists go before the objects their nodes point at.
  active_.clear();
  free_.clear();
  activeEmitted_.clear();
  // This destroys the pooled copies, which active_ and activeEmitted_ could still have pointed at,
  // so it comes last.
  emittedPools_.clear();
}

bool ParticleTechnique::IsTemplate() const { return system_ && system_->IsTemplate(); }

// ---------------------------------------------------------------- parts

ParticleEmitter* ParticleTechnique::CreateEmitter(const char* type) {
  std::unique_ptr<ParticleEmitter> e = SharedParticleDataMgr()->CreateEmitter(type, this);
  if (!e) return nullptr;
  emitters_.push_back(std::move(e));
  emittedPrepared_ = false;  // the emitted marks are worked out again
  return emitters_.back().get();
}

ParticleEmitter* ParticleTechnique::GetEmitter(size_t index) const {
  return index < emitters_.size() ? emitters_[index].get() : nullptr;
}

// With duplicate names the earliest created emitter wins, also when prepareEmittedEmitters looks
// for its pattern.
ParticleEmitter* ParticleTechnique::GetEmitter(const char* name) const {
  for (const auto& e : emitters_)
    if (e->GetName() == name) return e.get();
  return nullptr;
}

void ParticleTechnique::DestoryEmitter(size_t index) {
  if (index < emitters_.size()) DestoryEmitter(emitters_[index].get());
}

void ParticleTechnique::DestoryEmitter(ParticleEmitter* emitter) {
  // The search covers the technique's own emitters, so null or a pooled copy is not found and
  // nothing changes.
  auto it = std::find_if(emitters_.begin(), emitters_.end(), [&](const auto& e) { return e.get() == emitter; });
  if (it == emitters_.end()) return;
  // No particle may keep pointing at it (affectors read the emitter's name).
  for (Particle& p : pool_)
    if (p.emitter == emitter) p.emitter = nullptr;
  for (auto& entry : emittedPools_)
    for (auto& copy : entry.second.copies)
      if (copy->emitter == emitter) copy->emitter = nullptr;
  emitters_.erase(it);
}

// Appends to the list without clearing it. Pooled copies are collected whether they are flying or
// free.
void ParticleTechnique::CollectEmitters(const Name& name, std::vector<const ParticleEmitter*>& out) const {
  for (const auto& e : emitters_)
    if (e->GetName() == name) out.push_back(e.get());
  if (const EmittedPool* pool = findEmittedPool(name))
    for (const auto& copy : pool->copies) out.push_back(copy.get());
}

// Sorted insertion puts the newcomer ahead of the first affector whose weight is not lower: into
// weights 1, 3, 3 a new 3 goes to index 1. Unsorted insertion appends, and the caller then has to
// keep the weights from decreasing, which validate() checks.
ParticleAffector* ParticleTechnique::CreateAffector(const char* type, size_t* outIndex, bool sorted) {
  std::unique_ptr<ParticleAffector> a = SharedParticleDataMgr()->CreateAffector(type, this);
  if (!a) return nullptr;
  size_t at = affectors_.size();
  if (sorted) {
    const int32_t weight = a->GetAffectorWeight();
    at = 0;
    while (at < affectors_.size() && affectors_[at]->GetAffectorWeight() < weight) ++at;
  }
  affectors_.insert(affectors_.begin() + static_cast<ptrdiff_t>(at), std::move(a));
  if (outIndex) *outIndex = at;
  return affectors_[at].get();
}

ParticleAffector* ParticleTechnique::GetAffector(size_t index) const {
  return index < affectors_.size() ? affectors_[index].get() : nullptr;
}

ParticleAffector* ParticleTechnique::GetAffector(const char* name) const {
  for (const auto& a : affectors_)
    if (a->GetName() == name) return a.get();
  return nullptr;
}

void ParticleTechnique::DestoryAffector(size_t index) {
  if (index < affectors_.size()) affectors_.erase(affectors_.begin() + static_cast<ptrdiff_t>(index));
}

ParticleRenderer* ParticleTechnique::CreateRender(const char* type, bool notifyQuota) {
  std::unique_ptr<ParticleRenderer> r = SharedParticleDataMgr()->CreateRenderer(type, this);
  if (!r) return nullptr;
  SetRender(std::move(r), notifyQuota);
  return renderer_.get();
}

void ParticleTechnique::SetRender(std::unique_ptr<ParticleRenderer> renderer, bool notify) {
  // The old renderer lets go of what it bound to particles first.
  if (renderer_) retireAll();
  // Null is accepted and leaves the technique without a renderer; Update then stops before ageing
  // or emitting.
  renderer_ = std::move(renderer);
  if (renderer_ && notify) renderer_->NotifyParticleQuota(static_cast<uint32_t>(particleQuota_));
}

void ParticleTechnique::DestoryRender() {
  // The renderer must still be in place here, because retireAll reports each active particle to
  // it.
  if (renderer_) retireAll();
  renderer_.reset();
}

// The pool is not resized here. A higher quota takes effect in prepare() at the next Update; a
// lower one leaves pool_ as it is and is enforced by emit(). With 60 active and a new quota of 40,
// emit() gets 40 - 60 = -20, takes it as 0 and emits nothing until enough particles have expired.
void ParticleTechnique::SetVisualParticleQuota(int32_t n) {
  particleQuota_ = clampQuota(n, "particle_quota");
  if (renderer_) renderer_->NotifyParticleQuota(static_cast<uint32_t>(particleQuota_));
}

void ParticleTechnique::SetEmittedEmitterQuota(int32_t n) { emitterQuota_ = clampQuota(n, "emitter_quota"); }

// This stores 0 or 1. Callers that want to keep another number from a script write isLocal_
// themselves afterwards.
void ParticleTechnique::NotityLocalSpace(bool local) {
  isLocal_ = local ? 1 : 0;
  if (renderer_) renderer_->NotityLocalSpace(local);
}

// ---------------------------------------------------------------- update

void ParticleTechnique::Update(float dt) {
  // The pools are prepared even without a renderer, so they are ready when one is set. The early
  // return below protects expire(), which uses renderer_ without testing it.
  prepare();
  lastDt_ = dt;
  if (pool_.empty() || !renderer_) return;
  if (transformDirty_) rebuildLocalMatrix();
  // trigger() uses this matrix to place the particles of a technique that is not local. Elements
  // 12 to 14 hold the translation.
  worldMatrix_ = (system_ ? system_->GetWorldMatrix() : Mat4()) * localMatrix_;
  worldPosition_ = Vec3(worldMatrix_.m[12], worldMatrix_.m[13], worldMatrix_.m[14]);
  // Exclusions follow emitters and pooled copies made since the last frame.
  for (const auto& a : affectors_)
    if (!a->GetExcludedEmitters().empty()) a->ResolveExcludedEmitters();
  // Expiry comes before emission, so slots freed in this frame can be filled in the same frame.
  // Emitter clocks advance inside emit(), so stopping emission halts them too, while particles
  // already out live on.
  expire(dt);
  if (!stopEmitting_) emit(dt);
  for (const auto& a : affectors_) a->ProcessParticles(dt);
  motion(dt);
  if (!active_.empty()) renderer_->UpdateParticleSystem(active_, dt);
  // This kind is drawn from here, because draw() passes it over when visit() asks.
  if (renderer_->GetKind() == ParticleRenderer::EmittedPS && enabled_ && system_ && system_->isVisible())
    renderer_->Draw(active_, Mat4());
}

void ParticleTechnique::prepare() {
  if (pool_.size() < static_cast<size_t>(particleQuota_)) {
    // Growing moves the particles: every active one is retired first, so
    // the renderer lets go of what it bound to them.
    retireAll();
    // free_ points into pool_ and resize() can move the storage, so the list is emptied first and
    // rebuilt from the new addresses: growing from 50 to 80 lists all 80.
    free_.clear();
    pool_.resize(static_cast<size_t>(particleQuota_));
    for (Particle& p : pool_) free_.push_back(&p);
  }
  prepareEmittedEmitters();
}

void ParticleTechnique::prepareEmittedEmitters() {
  // CreateEmitter resets the flag, so this runs again after an emitter is added. Each emitted name
  // gets a pool, and an emitter whose name another one emits is marked, which keeps emit() from
  // running it directly; it then serves as the pattern for copies. Emitting its own name gives an
  // emitter a pool but does not mark it.
  if (!emittedPrepared_) {
    emittedPrepared_ = true;
    for (const auto& e : emitters_) {
      if (e->GetEmittedName().empty() || findEmittedPool(e->GetEmittedName())) continue;
      emittedPools_.insert({e->GetEmittedName(), EmittedPool{}});
    }
    for (const auto& e : emitters_) {
      if (e->GetName().empty()) continue;
      for (const auto& other : emitters_)
        if (other != e && other->GetEmittedName() == e->GetName()) e->SetEmitted(true);
    }
  }
  if (emittedPools_.empty() || emitterQuota_ <= 0) return;
  size_t total = 0;
  for (const auto& entry : emittedPools_) total += entry.second.copies.size();
  if (total >= static_cast<size_t>(emitterQuota_)) return;
  // The quota is split evenly and rounded down: 10 over 3 pools gives 3 copies each, and the tenth
  // is not made. A quota smaller than the number of pools gives 0.
  const size_t each = static_cast<size_t>(emitterQuota_) / emittedPools_.size();
  for (auto& entry : emittedPools_) {
    // An emitted name that no emitter carries has no pattern: its pool stays empty.
    const ParticleEmitter* pattern = GetEmitter(entry.first.c_str());
    if (!pattern) continue;
    EmittedPool& pool = entry.second;
    while (pool.copies.size() < each) {
      std::unique_ptr<ParticleEmitter> copy = SharedParticleDataMgr()->CreateEmitter(pattern->GetType().c_str(), this);
      // Without this exit a type that cannot be created would keep the loop running forever.
      if (!copy) break;
      // The marks are set after the copying, so they hold whatever CopyAttributesTo writes. The
      // copy also needs the pattern's name, because retire() uses it to find the pool to return
      // to.
      pattern->CopyAttributesTo(*copy);
      copy->SetEmitted(true);
      copy->particleType = Particle::EmittedEmitter;
      pool.free.push_back(copy.get());
      pool.copies.push_back(std::move(copy));
    }
  }
}

// Takes one particle out of play and returns the iterator to go on from. Callers tell the renderer
// through ParticleExpired first. A plain particle goes from active_ to free_; an emitted emitter
// is reset, leaves both active lists and returns to the pool of its own name.
ParticleList::iterator ParticleTechnique::retire(ParticleList::iterator it) {
  Particle* p = *it;
  if (!p->isEmittedEmitter()) return active_.moveToBack(it, free_);
  auto* e = static_cast<ParticleEmitter*>(p);
  e->ResetData();
  activeEmitted_.remove(p);
  ParticleList::iterator next = active_.erase(it);
  if (EmittedPool* pool = findEmittedPool(e->GetName())) pool->free.push_back(p);
  return next;
}

// Unlike expire(), this can run without a renderer, for instance from prepare() or ResetData().
void ParticleTechnique::retireAll() {
  for (auto it = active_.begin(); it != active_.end();) {
    if (renderer_) renderer_->ParticleExpired(*it);
    it = retire(it);
  }
}

void ParticleTechnique::expire(float dt) {
  for (auto it = active_.begin(); it != active_.end();) {
    Particle* p = *it;
    // The test is strict: with dt 0.25 a particle that has exactly 0.25 left goes down to 0, is
    // passed over by motion() and ends at the next step longer than 0.
    if (!p->liveForever && p->timeToLive < dt) {
      // The renderer can hold a finished particle back to fade it out. Its timeToLive stays
      // unchanged meanwhile, and it still counts against the quota.
      if (renderer_->FadeOutParticle(p, dt)) {
        ++it;
        continue;
      }
      renderer_->ParticleExpired(p);
      it = retire(it);
      continue;
    }
    p->timeToLive -= dt;
    // A live-forever particle starts its clock over: 0.1 left with dt 0.25 gives -0.15, which is
    // set back to totalTimeToLive without carrying over the overshoot.
    if (p->liveForever && p->timeToLive < 0) p->timeToLive = p->totalTimeToLive;
    ++it;
  }
}

void ParticleTechnique::emit(float dt) {
  // active_ includes flying emitters, so they use up particle quota too. The difference is signed
  // because a lowered quota can leave more active than it allows.
  int64_t available = static_cast<int64_t>(particleQuota_) - static_cast<int64_t>(active_.size());
  if (available < 0) available = 0;
  available = std::min<int64_t>(available, static_cast<int64_t>(free_.size()));
  // Every emitter's clock moves on, even when nothing can be emitted.
  int64_t sum = 0;
  for (const auto& e : emitters_)
    if (!e->IsEmitted()) sum += e->GetEmissionCount(dt);
  // Taken before any trigger() call, since those can append to activeEmitted_. A copy added in
  // this frame has not had GetEmissionCount called yet, so its last count does not belong to this
  // frame.
  const size_t flying = activeEmitted_.size();
  size_t k = 0;
  for (auto it = activeEmitted_.begin(); it != activeEmitted_.end() && k < flying; ++it, ++k)
    sum += static_cast<ParticleEmitter*>(*it)->GetEmissionCount(dt);
  if (available == 0 || sum == 0) return;
  // Shares are scaled and then floored, which keeps their sum within the available slots: three
  // emitters wanting 10 each with 20 available get floor(6.67) = 6 each, and 2 slots stay unused.
  const double factor = sum > available ? static_cast<double>(available) / static_cast<double>(sum) : 1.0;
  auto share = [factor](const ParticleEmitter* e) {
    return static_cast<int32_t>(std::floor(static_cast<double>(e->GetLastCount()) * factor));
  };
  for (const auto& e : emitters_)
    if (!e->IsEmitted()) trigger(e.get(), share(e.get()), dt);
  // Copies taken now join the end of the list; only those already flying emit.
  k = 0;
  for (auto it = activeEmitted_.begin(); it != activeEmitted_.end() && k < flying; ++it, ++k) {
    auto* e = static_cast<ParticleEmitter*>(*it);
    trigger(e, share(e), dt);
  }
}

// Emits up to n particles, stopping early when the source list runs dry. InitParticle fills the
// particle first, the transform and the spread then adjust it, and the affectors see the resulting
// start position. With n = 4 and dt = 0.2 the spread is 0, 0.05, 0.1 and 0.15 seconds of travel; a
// force-emitting emitter gets none.
void ParticleTechnique::trigger(ParticleEmitter* emitter, int32_t n, float dt) {
  for (int32_t i = 0; i < n; ++i) {
    Particle* p = nullptr;
    if (!emitter->GetEmittedName().empty()) {
      EmittedPool* pool = findEmittedPool(emitter->GetEmittedName());
      if (!pool || pool->free.empty()) return;
      p = pool->free.front();
      pool->free.pop_front();
      p->particleType = Particle::EmittedEmitter;
      active_.push_back(p);
      activeEmitted_.push_back(p);
    } else {
      if (free_.empty()) return;
      p = free_.front();
      free_.moveToBack(free_.begin(), active_);
    }
    emitter->InitParticle(p);
    // A technique that is not local keeps its particles in world space from birth, so later
    // movement of the system does not drag them along. Flying emitters are left alone, since the
    // particles they emit go through this transform themselves.
    if (!IsLocal() && !p->isEmittedEmitter()) {
      p->position = worldMatrix_.transformPoint(p->position);
      p->direction = worldMatrix_.transformVector(p->direction);
    }
    // A batch is spread over the frame.
    if (!emitter->IsForceEmit()) p->position += p->direction * (static_cast<float>(i) * dt / static_cast<float>(n));
    for (const auto& a : affectors_)
      if (a->IsFitParticle(p)) a->InitParticle(p);
    // Done last, so the flying emitter starts from the position that the spread and the affectors
    // left.
    if (p->isEmittedEmitter()) static_cast<ParticleEmitter*>(p)->SetEmitterPosition(p->position);
  }
}

void ParticleTechnique::motion(float dt) {
  for (Particle* p : active_) {
    // The negated form also skips a particle whose lifetime is NaN.
    if (!(p->timeToLive > 0)) continue;
    // expire() has already taken dt off the lifetime, and travel is capped by what remains: with
    // 0.1 left and dt 0.25 the particle moves for 0.1.
    p->position += p->direction * std::min(dt, p->timeToLive);
    if (p->isEmittedEmitter()) static_cast<ParticleEmitter*>(p)->SetEmitterPosition(p->position);
  }
}

// Clears the running state but keeps the pools and settings. Flying copies are reset by retire(),
// and the renderer is reset after it has been told of each active particle.
void ParticleTechnique::ResetData() {
  for (const auto& e : emitters_) e->ResetData();
  retireAll();
  for (const auto& a : affectors_) a->ResetData();
  if (renderer_) renderer_->ResetData();
}

// Setters just raise transformDirty_, and Update or visit rebuilds the matrix when it is next
// needed, so several changes cost one rebuild.
void ParticleTechnique::rebuildLocalMatrix() {
  localMatrix_ = Mat4::fromTranslationRotationScale(
      position_, Quaternion::fromAxisAngle(axis_, angle_ * kDegreesToRadians), Vec3(1, 1, 1));
  transformDirty_ = false;
}

ParticleTechnique::EmittedPool* ParticleTechnique::findEmittedPool(const Name& name) {
  auto it = emittedPools_.find(name);
  return it == emittedPools_.end() ? nullptr : &it->second;
}

const ParticleTechnique::EmittedPool* ParticleTechnique::findEmittedPool(const Name& name) const {
  auto it = emittedPools_.find(name);
  return it == emittedPools_.end() ? nullptr : &it->second;
}

// Flying copies are included, so subtracting GetFreeEmittedCount gives the number in flight. An
// unknown name gives 0.
size_t ParticleTechnique::GetEmittedPoolSize(const char* name) const {
  const EmittedPool* pool = findEmittedPool(Name(name));
  return pool ? pool->copies.size() : 0;
}

size_t ParticleTechnique::GetFreeEmittedCount(const char* name) const {
  const EmittedPool* pool = findEmittedPool(Name(name));
  return pool ? pool->free.size() : 0;
}

// ---------------------------------------------------------------- drawing

bool ParticleTechnique::hidesEverything() const {
  // One live-forever emitter is enough to hide the whole technique, including particles from its
  // other emitters.
  if (!stopEmitting_) return false;
  for (const auto& e : emitters_)
    if (e->IsLiveForever()) return true;
  return false;
}

void ParticleTechnique::visit(Renderer& renderer, const Mat4& parentTransform) {
  if (!enabled_ || !system_ || !system_->isVisible() || !renderer_) return;
  // Live-forever particles never end on their own: stopping emission hides them.
  if (hidesEverything()) return;
  // The matrix can be stale here if an attribute changed after the last Update or if Update
  // returned early.
  if (transformDirty_) rebuildLocalMatrix();
  // Particles of a technique that is not local already hold world positions, so they are drawn
  // with the identity; the parent transform would be applied twice. Ribbon trails get the identity
  // in a local technique as well.
  const bool local = IsLocal() && renderer_->GetKind() != ParticleRenderer::RibbonTrail;
  draw(renderer, local ? parentTransform * localMatrix_ : Mat4());
}

void ParticleTechnique::draw(Renderer& renderer, const Mat4& transform) {
  (void)renderer;
  if (!renderer_ || renderer_->GetKind() == ParticleRenderer::EmittedPS || active_.empty()) return;
  renderer_->Draw(active_, transform);
}

void ParticleTechnique::onExit() {
  // The cast gives null for a missing renderer as well as for another kind.
  if (auto* emitted = dynamic_cast<EmittedPSParticleRenderer*>(renderer_.get())) emitted->OnSceneExit();
  Node::onExit();
}

// ---------------------------------------------------------------- ordering

uint8_t ParticleTechnique::GetRenderGropuID() const {
  const int32_t group = system_ ? system_->GetRenderGroupID() : 60;
  // Offsets of -1, 0 and 1 keep the system's group, and getPosForZOrder() shifts y for -1 and 1
  // instead. Others wrap into 0 to 255: group 250 with offset 10 gives 260 % 256 = 4, and group 60
  // with offset -70 gives -10, whose sign survives the remainder, and then 246.
  if (groupOffset_ >= -1 && groupOffset_ <= 1) return static_cast<uint8_t>(group);
  const int32_t sum = (group + groupOffset_) % 256;
  return static_cast<uint8_t>(sum < 0 ? sum + 256 : sum);
}

Vec2 ParticleTechnique::getPosForZOrder() const {
  const Mat4 world = system_ ? system_->GetWorldMatrix() : Mat4();
  const float x = world.m[12], y = world.m[13];
  if (groupOffset_ == -1) return Vec2(x, y - 1);
  if (groupOffset_ == 1) return Vec2(x, y + 1);
  return Vec2(x, y);
}

// ---------------------------------------------------------------- copies and keys

void ParticleTechnique::CopyAttributesTo(ParticleTechnique& other) const {
  // The renderer is created first and without a quota notice, because SetVisualParticleQuota below
  // sends it. Emitters and affectors are added to those the target already has, so it should start
  // without any. Live particles and pools are not copied; the target builds its own in prepare().
  if (renderer_) {
    if (ParticleRenderer* r = other.CreateRender(renderer_->GetType().c_str(), false)) renderer_->CopyAttributesTo(*r);
  }
  other.name_ = name_;
  other.defaultWidth_ = defaultWidth_;
  other.defaultHeight_ = defaultHeight_;
  other.defaultDepth_ = defaultDepth_;
  other.SetVisualParticleQuota(particleQuota_);
  other.SetEmittedEmitterQuota(emitterQuota_);
  other.axis_ = axis_;
  other.angle_ = angle_;
  other.groupOffset_ = groupOffset_;
  other.position_ = position_;
  other.enabled_ = enabled_;
  other.NotityLocalSpace(IsLocal());
  // NotityLocalSpace has just stored 0 or 1, so the raw number goes in after it.
  other.isLocal_ = isLocal_;
  other.transformDirty_ = true;
  for (const auto& e : emitters_)
    if (ParticleEmitter* copy = other.CreateEmitter(e->GetType().c_str())) e->CopyAttributesTo(*copy);
  // The source list is already in weight order, so appending preserves it. Sorted insertion would
  // reverse affectors of equal weight.
  for (const auto& a : affectors_)
    if (ParticleAffector* copy = other.CreateAffector(a->GetType().c_str(), nullptr, false)) a->CopyAttributesTo(*copy);
}

// An unknown key returns false, which the script reader turns into a warning. GetAttribute and
// SaveScript handle the same keys, so a new property has to be added in all three.
bool ParticleTechnique::SetAttribute(uint32_t key, const char* text) {
  static const uint32_t kName = hashString("name"), kQuota = hashString("particle_quota"),
                        kEmitterQuota = hashString("emitter_quota"), kPos = hashString("tech_pos"),
                        kAxis = hashString("tech_axis"), kAngle = hashString("tech_angle"),
                        kWidth = hashString("default_width"), kHeight = hashString("default_height"),
                        kDepth = hashString("default_depth"), kLocal = hashString("is_local"),
                        kGroup = hashString("diff_group_id"), kEnable = hashString("tech_enable");
  using namespace ParticleHelper;
  if (!text) text = "";
  if (key == kName) {
    name_ = text;
  } else if (key == kQuota) {
    SetVisualParticleQuota(ParseInt(text));
  } else if (key == kEmitterQuota) {
    SetEmittedEmitterQuota(ParseInt(text));
  } else if (key == kPos) {
    position_ = ParseVec3(text, position_);
    transformDirty_ = true;
  } else if (key == kAxis) {
    axis_ = ParseVec3(text, axis_);
    transformDirty_ = true;
  } else if (key == kAngle) {
    angle_ = ParseFloat(text);
    transformDirty_ = true;
  } else if (key == kWidth) {
    defaultWidth_ = ParseFloat(text);
  } else if (key == kHeight) {
    defaultHeight_ = ParseFloat(text);
  } else if (key == kDepth) {
    defaultDepth_ = ParseFloat(text);
  } else if (key == kLocal) {
    // A leading digit is read as a number and kept, so "2" turns local space on and is saved as 2
    // again; other text goes through ParseBool.
    const int32_t v = (*text >= '0' && *text <= '9') ? ParseInt(text) : (ParseBool(text) ? 1 : 0);
    NotityLocalSpace(v != 0);
    isLocal_ = v;
  } else if (key == kGroup) {
    groupOffset_ = ParseInt(text);
  } else if (key == kEnable) {
    enabled_ = ParseBool(text);
  } else {
    return false;
  }
  return true;
}

bool ParticleTechnique::GetAttribute(const char* name, char* buffer, size_t size) {
  using namespace ParticleHelper;
  const uint32_t key = hashString(name ? name : "");
  if (key == hashString("name")) return WriteText(buffer, size, name_.c_str());
  if (key == hashString("particle_quota")) return WriteText(buffer, size, FormatInt(particleQuota_));
  if (key == hashString("emitter_quota")) return WriteText(buffer, size, FormatInt(emitterQuota_));
  if (key == hashString("tech_pos")) return WriteText(buffer, size, FormatVec3(position_));
  if (key == hashString("tech_axis")) return WriteText(buffer, size, FormatVec3(axis_));
  if (key == hashString("tech_angle")) return WriteText(buffer, size, FormatFloat(angle_));
  if (key == hashString("default_width")) return WriteText(buffer, size, FormatFloat(defaultWidth_));
  if (key == hashString("default_height")) return WriteText(buffer, size, FormatFloat(defaultHeight_));
  if (key == hashString("default_depth")) return WriteText(buffer, size, FormatFloat(defaultDepth_));
  if (key == hashString("is_local")) return WriteText(buffer, size, FormatInt(isLocal_));
  if (key == hashString("diff_group_id")) return WriteText(buffer, size, FormatInt(groupOffset_));
  if (key == hashString("tech_enable")) return WriteText(buffer, size, FormatBool(enabled_));
  return false;
}

void ParticleTechnique::SaveScript(tinyxml2::XMLDocument& doc, tinyxml2::XMLElement* e) {
  using namespace ParticleHelper;
  // A value equal to the literal here is left out, so each literal must match what a new technique
  // starts with, or the script read back would differ. The quota is written ahead of the renderer,
  // so that reading can pass it on when the renderer is created.
  if (!name_.empty()) saveProperty(doc, e, "name", name_.c_str());
  if (particleQuota_ != 50) saveProperty(doc, e, "particle_quota", FormatInt(particleQuota_));
  if (emitterQuota_ != 0) saveProperty(doc, e, "emitter_quota", FormatInt(emitterQuota_));
  if (!(position_ == Vec3())) saveProperty(doc, e, "tech_pos", FormatVec3(position_));
  if (!(axis_ == Vec3(1, 0, 0))) saveProperty(doc, e, "tech_axis", FormatVec3(axis_));
  if (angle_ != 0) saveProperty(doc, e, "tech_angle", FormatFloat(angle_));
  if (defaultWidth_ != 64) saveProperty(doc, e, "default_width", FormatFloat(defaultWidth_));
  if (defaultHeight_ != 64) saveProperty(doc, e, "default_height", FormatFloat(defaultHeight_));
  if (defaultDepth_ != 64) saveProperty(doc, e, "default_depth", FormatFloat(defaultDepth_));
  if (isLocal_ != 1) saveProperty(doc, e, "is_local", FormatInt(isLocal_));
  if (groupOffset_ != 0) saveProperty(doc, e, "diff_group_id", FormatInt(groupOffset_));
  if (!enabled_) saveProperty(doc, e, "tech_enable", "false");
  if (renderer_) {
    tinyxml2::XMLElement* r = doc.NewElement("render");
    r->SetAttribute("type", renderer_->GetType().c_str());
    renderer_->SaveScript(doc, r);
    e->InsertEndChild(r);
  }
  for (const auto& em : emitters_) {
    tinyxml2::XMLElement* x = doc.NewElement("Emitter");
    x->SetAttribute("type", em->GetType().c_str());
    em->SaveScript(doc, x);
    e->InsertEndChild(x);
  }
  // Reverse order: reading inserts each affector before equal weights, so
  // the list read back is the list written.
  for (auto it = affectors_.rbegin(); it != affectors_.rend(); ++it) {
    // Affectors A, B of equal weight are written as B, A; on reading, B goes in first and A is
    // then placed ahead of it, giving A, B again.
    tinyxml2::XMLElement* x = doc.NewElement("Affector");
    x->SetAttribute("type", (*it)->GetType().c_str());
    (*it)->SaveScript(doc, x);
    e->InsertEndChild(x);
  }
}

// ---------------------------------------------------------------- invariants

bool ParticleTechnique::validate() const {
  if (!active_.validate() || !free_.validate() || !activeEmitted_.validate()) return false;
  // Every pool_ particle must be in exactly one of active_ and free_. mark() fails on a second
  // sighting, on a pointer outside the pool and on an emitted emitter; the count after the loops
  // catches particles found in neither list.
  std::vector<uint8_t> seen(pool_.size(), 0);
  size_t flying = 0;
  auto mark = [&](const Particle* p) {
    if (p >= pool_.data() && p < pool_.data() + pool_.size()) {
      uint8_t& s = seen[static_cast<size_t>(p - pool_.data())];
      if (s) return false;
      s = 1;
      return !p->isEmittedEmitter();
    }
    return false;
  };
  for (const Particle* p : active_) {
    if (p->isEmittedEmitter()) {
      ++flying;
      continue;
    }
    if (!mark(p)) return false;
  }
  for (const Particle* p : free_)
    if (!mark(p)) return false;
  if (!pool_.empty() && std::count(seen.begin(), seen.end(), 1) != static_cast<ptrdiff_t>(pool_.size())) return false;
  if (flying != activeEmitted_.size()) return false;
  for (const auto& entry : emittedPools_) {
    if (!entry.second.free.validate()) return false;
    // A copy is either free or flying, so 3 copies with 1 in flight must leave 2 free.
    size_t inFlight = 0;
    for (const Particle* p : activeEmitted_)
      if (static_cast<const ParticleEmitter*>(p)->GetName() == entry.first) ++inFlight;
    if (inFlight + entry.second.free.size() != entry.second.copies.size()) return false;
  }
  if (!emittedPools_.validate()) return false;
  for (size_t i = 1; i < affectors_.size(); ++i)
    if (affectors_[i]->GetAffectorWeight() < affectors_[i - 1]->GetAffectorWeight()) return false;
  // Null is allowed because DestoryEmitter clears the pointer. Anything else must be the address
  // of an own emitter or a pooled copy; the pointer is compared but not followed, so a stale one
  // can be tested.
  auto known = [&](const ParticleEmitter* e) {
    if (!e) return true;
    for (const auto& own : emitters_)
      if (own.get() == e) return true;
    for (const auto& entry : emittedPools_)
      for (const auto& copy : entry.second.copies)
        if (copy.get() == e) return true;
    return false;
  };
  for (const Particle* p : active_)
    if (!known(p->emitter)) return false;
  if (renderer_ && !renderer_->validate(active_)) return false;
  return true;
}

}  // namespace kiln
