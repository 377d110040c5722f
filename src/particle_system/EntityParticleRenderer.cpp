/*
 * Draws each visual particle as a 3D model taken from a pool of Ent3D slots sized by the particle
 * quota. A particle carries the index of its slot in rendererSlot and the slot's inUse flag
 * mirrors that, so both sides have to change together. Draw binds slots, UpdateParticleSystem
 * scrolls the texture of bound ones, and ParticleExpired or ResetData gives them back. Mesh,
 * texture, material, wrap and animation settings are kept here as well as pushed to the pooled
 * models, so that Init can apply them to new ones. A renderer inside a template keeps the values
 * only and has no pool.
 */
#include "particle_system/EntityParticleRenderer.h"

#include <algorithm>
#include <cmath>

#include "app/StringHash.h"
#include "mesh/Ent3D.h"
#include "mesh/Mesh.h"
#include "particle_system/ParticleAffector.h"
#include "particle_system/ParticleDataManager.h"
#include "particle_system/ParticleHelper.h"
#include "particle_system/ParticleList.h"
#include "particle_system/ParticleTechnique.h"

namespace kiln {
namespace {

// Degrees to radians as the effects were tuned with (not pi / 180).
constexpr float kDegreesToRadians = 0.017453f;

// The position in these arrays is the index named by kScrollU and kScrollV. Speeds are set by key
// hash but sampled by index, so the keys, fallbacks and constants must keep the same order.
const char* const kScrollKeys[2] = {"scroll_u", "scroll_v"};
const float kScrollFallbacks[2] = {0, 0};
constexpr size_t kScrollU = 0, kScrollV = 1;

// Unit length already, because SetAxis can fall back to it after normalizing. SaveScript leaves
// the axis out when it equals this value.
const Vec3 kDefaultAxis(0, -1, 0);

uint32_t wrapMode(bool repeat) { return repeat ? Ent3D::kRepeat : Ent3D::kClampToEdge; }

}  // namespace

EntityParticleRenderer::EntityParticleRenderer(ParticleTechnique* technique)
    : ParticleRenderer("Entity", Entity, technique), scroll_(kScrollKeys, kScrollFallbacks) {}

EntityParticleRenderer::~EntityParticleRenderer() = default;

// ---------------------------------------------------------------- properties

void EntityParticleRenderer::SetTextureScrollSpeedU(DynamicAttributePtr value) {
  scroll_.setDyn(hashString(kScrollKeys[kScrollU]), value);
}

void EntityParticleRenderer::SetTextureScrollSpeedV(DynamicAttributePtr value) {
  scroll_.setDyn(hashString(kScrollKeys[kScrollV]), value);
}

void EntityParticleRenderer::SetULoop(bool repeat) {
  uLoop_ = repeat;
  applyWrap();
}

void EntityParticleRenderer::SetVLoop(bool repeat) {
  vLoop_ = repeat;
  applyWrap();
}

// Both directions are sent together because setWrap takes the pair; changing one must repeat the
// other's current value.
void EntityParticleRenderer::applyWrap() {
  // Ent3D::setWrap raises the model's texture-parameter flag.
  for (Slot& s : slots_) s.model->setWrap(wrapMode(uLoop_), wrapMode(vLoop_));
}

// Keeps the axis at unit length for the rotation in Draw: (0, -2, 0) is stored as (0, -1, 0). A
// zero vector has no direction, so it is swapped for the default before normalizing.
void EntityParticleRenderer::SetAxis(const Vec3& axis) {
  axis_ = (axis == Vec3()) ? kDefaultAxis : axis;
  axis_ = axis_.normalized();
  // Catches what the zero test lets through, such as a NaN component, which would otherwise spoil
  // every model's matrix.
  if (!std::isfinite(axis_.x) || !std::isfinite(axis_.y) || !std::isfinite(axis_.z)) axis_ = kDefaultAxis;
}

void EntityParticleRenderer::SetAnimName(const char* name) {
  const std::string next = name ? name : "";
  if (next != animName_) {
    // The old clip is switched off by name, so this has to run before animName_ is overwritten. An
    // empty new name therefore just stops the old clip, as applyAnimation starts nothing without a
    // name.
    for (Slot& s : slots_) s.model->SetAnimationEnable(animName_, false, animLoop_);
  }
  animName_ = next;
  animDirty_ = true;
  applyAnimation();
}

void EntityParticleRenderer::SetAnimLoop(bool loop) {
  animLoop_ = loop;
  // The loop flag travels with the enable call, so the clip must be enabled again for a change to
  // reach the models.
  animDirty_ = true;
  applyAnimation();
}

// Starts the named clip on all models if that is still pending. The flag is cleared only after
// success; CanRender calls this at each draw, which is how a clip named before its mesh has loaded
// starts later.
void EntityParticleRenderer::applyAnimation() {
  if (!animDirty_ || slots_.empty() || animName_.empty()) return;
  // The first model stands for all of them, since every slot is given the same mesh path.
  const Mesh* mesh = slots_.front().model->getMesh();
  // Until a skinned mesh has loaded there is nothing to animate: stays pending.
  if (!mesh || mesh->GetState() != Loaded || !mesh->HasSkeleton()) return;
  for (Slot& s : slots_) s.model->SetAnimationEnable(animName_, true, animLoop_);
  animDirty_ = false;
}

void EntityParticleRenderer::SetMeshName(const char* name) {
  meshName_ = name ? name : "";
  meshPath_ = SharedParticleDataMgr()->GetMeshDirectory() + meshName_;
  // The clip has to be enabled afresh on the new mesh.
  animDirty_ = true;
  if (inTemplate()) return;
  if (meshName_.empty()) {
    // No name to load: models without a mesh, so nothing draws.
    rebuild();
    return;
  }
  for (Slot& s : slots_) s.model->SetMesh(meshPath_.c_str());
  applyAnimation();
}

void EntityParticleRenderer::SetMaterialTexture(const char* name) {
  ParticleRenderer::SetMaterialTexture(name);
  // An empty name would only make the sprite registry fail on the directory.
  if (textureName_.empty()) return;
  for (Slot& s : slots_) s.model->SetMaterialTexture(fullTexturePath_.c_str());
}

void EntityParticleRenderer::SetMaterialType(int32_t type) {
  ParticleRenderer::SetMaterialType(type);
  for (Slot& s : slots_) s.model->SetMaterialType(type);
}

bool EntityParticleRenderer::SetAttribute(uint32_t key, const char* text) {
  static const uint32_t kMesh = hashString("mesh_name"), kAxis = hashString("entity_axis"),
                        kUCycle = hashString("u_cycle"), kVCycle = hashString("v_cycle"),
                        kOffsetU = hashString("offset_u"), kOffsetV = hashString("offset_v"),
                        kAnimLoop = hashString("anim_loop");
  using namespace ParticleHelper;
  if (key == kMesh) {
    // A template stores the bare name; Init builds the full path once there is a pool to fill.
    if (inTemplate()) meshName_ = text ? text : "";
    else SetMeshName(text);
  } else if (scroll_.index(key) >= 0) {
    scroll_.setText(key, text);  // the earlier value goes back to the pool
  } else if (key == kAxis) {
    SetAxis(ParseVec3(text, Vec3(1, 0, 0)));
  } else if (key == kUCycle) {
    SetULoop(ParseBool(text));
  } else if (key == kVCycle) {
    SetVLoop(ParseBool(text));
  } else if (key == kOffsetU) {
    SetOffsetU(ParseFloat(text));
  } else if (key == kOffsetV) {
    SetOffsetV(ParseFloat(text));
  } else if (key == kAnimLoop) {
    SetAnimLoop(ParseBool(text));
  } else {
    return ParticleRenderer::SetAttribute(key, text);
  }
  return true;
}

bool EntityParticleRenderer::SetDynAttrib(uint32_t key, DynamicAttributePtr& value) {
  return scroll_.setDyn(key, value);
}

bool EntityParticleRenderer::GetAttribute(const char* name, char* buffer, size_t size) {
  using namespace ParticleHelper;
  const uint32_t key = hashString(name ? name : "");
  if (key == hashString("mesh_name")) return WriteText(buffer, size, meshName_);
  if (key == hashString("entity_axis")) return WriteText(buffer, size, FormatVec3(axis_));
  if (key == hashString("u_cycle")) return WriteText(buffer, size, FormatBool(uLoop_));
  if (key == hashString("v_cycle")) return WriteText(buffer, size, FormatBool(vLoop_));
  if (key == hashString("offset_u")) return WriteText(buffer, size, FormatFloat(offsetU_));
  if (key == hashString("offset_v")) return WriteText(buffer, size, FormatFloat(offsetV_));
  if (key == hashString("anim_loop")) return WriteText(buffer, size, FormatBool(animLoop_));
  if (key == hashString("anim_name")) return WriteText(buffer, size, animName_);
  if (scroll_.get(name, buffer, size)) return true;
  return ParticleRenderer::GetAttribute(name, buffer, size);
}

// Values are skipped when they equal a fixed default: cycles when on, anim_loop when off, offsets
// at zero. If a field's initial value changes, the matching test here must change too, or a saved
// effect loads differently.
void EntityParticleRenderer::SaveScript(tinyxml2::XMLDocument& doc, tinyxml2::XMLElement* e) {
  using namespace ParticleHelper;
  ParticleRenderer::SaveScript(doc, e);
  if (!meshName_.empty()) saveProperty(doc, e, "mesh_name", meshName_);
  scroll_.save(doc, e);
  if (!(axis_ == kDefaultAxis)) saveProperty(doc, e, "entity_axis", FormatVec3(axis_));
  if (!uLoop_) saveProperty(doc, e, "u_cycle", FormatBool(uLoop_));
  if (!vLoop_) saveProperty(doc, e, "v_cycle", FormatBool(vLoop_));
  if (offsetU_ != 0) saveProperty(doc, e, "offset_u", FormatFloat(offsetU_));
  if (offsetV_ != 0) saveProperty(doc, e, "offset_v", FormatFloat(offsetV_));
  if (animLoop_) saveProperty(doc, e, "anim_loop", FormatBool(animLoop_));
}

void EntityParticleRenderer::CopyAttributesTo(ParticleRenderer& other) const {
  ParticleRenderer::CopyAttributesTo(other);
  auto* o = dynamic_cast<EntityParticleRenderer*>(&other);
  // A renderer of another kind receives the base attributes only.
  if (!o) return;
  if (o->inTemplate()) o->meshName_ = meshName_;
  else o->SetMeshName(meshName_.c_str());
  scroll_.copyTo(o->scroll_);
  o->SetAxis(axis_);
  o->SetULoop(uLoop_);
  o->SetVLoop(vLoop_);
  o->SetOffsetU(offsetU_);
  o->SetOffsetV(offsetV_);
  o->SetAnimLoop(animLoop_);
  o->SetAnimName(animName_.c_str());
}

// ---------------------------------------------------------------- the pool

void EntityParticleRenderer::NotifyParticleQuota(uint32_t n) {
  // A new quota rebuilds the whole pool, so an unchanged one must return early to spare the models
  // and their scroll state.
  if (n == particleQuota_) return;
  particleQuota_ = n;
  if (!inTemplate()) rebuild();
}

// Live particles are unbound first. Otherwise a particle still holding index 3 would find a valid
// slot 3 in the new pool that is not marked in use, and another particle could be given the same
// model.
void EntityParticleRenderer::rebuild() {
  releaseLiveSlots();
  Clear();
  Init();
}

// Appends particleQuota_ slots to those already there, so the pool must be empty beforehand to end
// up at the quota; rebuild clears it.
void EntityParticleRenderer::Init() {
  if (inTemplate()) return;
  meshPath_ = SharedParticleDataMgr()->GetMeshDirectory() + meshName_;
  animDirty_ = true;
  slots_.reserve(slots_.size() + particleQuota_);
  for (uint32_t i = 0; i < particleQuota_; ++i) {
    Slot s;
    s.model = std::make_unique<Ent3D>();
    if (!meshName_.empty()) s.model->SetMesh(meshPath_.c_str());
    slots_.push_back(std::move(s));
  }
  for (Slot& s : slots_) {
    if (!textureName_.empty()) s.model->SetMaterialTexture(fullTexturePath_.c_str());
    s.model->SetMaterialType(materialType_);
    s.model->setWrap(wrapMode(uLoop_), wrapMode(vLoop_));
  }
  applyAnimation();
  cursor_ = 0;
}

// Does not touch the particles, so indices they still hold go stale unless releaseLiveSlots ran
// before.
void EntityParticleRenderer::Clear() {
  slots_.clear();
  cursor_ = 0;
}

// ParticleExpired serves only to unbind here: the particles stay alive and can take a slot again
// in a later Draw.
void EntityParticleRenderer::releaseLiveSlots() {
  if (!technique_) return;
  for (Particle* p : technique_->GetActiveParticles())
    if (p && !p->isEmittedEmitter()) ParticleExpired(p);
}

size_t EntityParticleRenderer::GetSlotsInUse() const {
  size_t n = 0;
  for (const Slot& s : slots_) n += s.inUse;
  return n;
}

bool EntityParticleRenderer::CanRender() {
  if (slots_.empty()) return false;
  const Ent3D& first = *slots_.front().model;
  if (!first.getTexture() || !first.getMesh() || first.getMesh()->GetState() != Loaded) return false;
  applyAnimation();
  return true;
}

void EntityParticleRenderer::Recomplie() {
  for (Slot& s : slots_) s.model->setupVBO();
}

// ---------------------------------------------------------------- per particle

int32_t EntityParticleRenderer::takeFreeSlot() {
  // Searches round the ring from the cursor, each slot at most once. With 4 slots, cursor 2 and
  // slots 2 and 3 taken, it looks at 2, 3 and 0, returns 0 and leaves the cursor at 1. An empty
  // pool skips the loop, so there is no modulo by zero, and gives -1. The caller marks the slot as
  // used.
  const size_t n = slots_.size();
  if (cursor_ >= n) cursor_ = 0;
  for (size_t k = 0; k < n; ++k) {
    const size_t i = cursor_;
    cursor_ = (cursor_ + 1) % n;
    if (!slots_[i].inUse) return static_cast<int32_t>(i);
  }
  return -1;
}

void EntityParticleRenderer::Draw(ParticleList& active, const Mat4& modelView) {
  if (!CanRender()) return;
  const float tw = technique_ ? technique_->GetDefaultWidth() : 1;
  const float th = technique_ ? technique_->GetDefaultHeight() : 1;
  const float td = technique_ ? technique_->GetDefaultDepth() : 1;
  // A zero default size has no ratio: the models are not drawn.
  const bool sized = tw != 0 && th != 0 && td != 0;
  const bool local = !technique_ || technique_->IsLocal();
  Mat4 orientation;  // the technique's world rotation and scale, without its translation
  if (!local) {
    orientation = technique_->GetWorldMatrix();
    orientation.m[12] = orientation.m[13] = orientation.m[14] = 0;
  }
  // Draw is handed no time step, so the models get the one from the technique's last update.
  const float dt = technique_ ? technique_->GetLastDeltaTime() : 0;
  for (Particle* p : active) {
    if (!p || p->isEmittedEmitter()) continue;
    if (!validSlot(p->rendererSlot)) {
      const int32_t slot = takeFreeSlot();
      if (slot < 0) break;  // every model is taken: the rest wait
      p->rendererSlot = slot;
      // The scroll sums were zeroed when the slot was given back, so the plain offset is the right
      // start until the next update.
      slots_[static_cast<size_t>(slot)].model->setUVOffset(offsetU_, offsetV_);
    }
    Slot& s = slots_[static_cast<size_t>(p->rendererSlot)];
    // Set before the size check, so a particle keeps its slot even when nothing is drawn, and
    // before the next particle looks for a free one.
    s.inUse = true;
    if (!sized) continue;
    // The product below acts from right to left: turn about the axis, scale, technique
    // orientation, then translation. Scaling is a ratio to the default size, so a width of 20 with
    // a default of 10 doubles the model.
    const Mat4 turn = Mat4::rotation(axis_, p->rotation * kDegreesToRadians);
    const Mat4 size = Mat4::scale(p->width / tw, p->height / th, p->depth / td);
    // A world-space particle's position is already in the world: only the
    // model's orientation takes the technique's rotation, never its place.
    const Mat4 L = Mat4::translation(p->position.x, p->position.y, p->position.z) * orientation * size * turn;
    s.model->SetBlendColor(p->colour);
    if (s.model->PreDraw(dt)) s.model->Draw(modelView * L);
  }
}

// Scroll is summed step by step rather than computed as speed times age, so a speed that varies
// over life moves the texture without jumps. At a steady 0.5 with dt 0.1, four updates give 0.2;
// with an offset of 0.25 the model gets 0.45. An unset speed counts as 0, and particles without a
// slot do not scroll.
void EntityParticleRenderer::UpdateParticleSystem(ParticleList& active, float dt) {
  for (Particle* p : active) {
    if (!p || p->isEmittedEmitter() || !validSlot(p->rendererSlot)) continue;
    Slot& s = slots_[static_cast<size_t>(p->rendererSlot)];
    const float age = ParticleAffector::AgeFraction(*p);
    s.uScroll += (scroll_.has(kScrollU) ? scroll_.sample(kScrollU, age) : 0) * dt;
    s.vScroll += (scroll_.has(kScrollV) ? scroll_.sample(kScrollV, age) : 0) * dt;
    s.model->setUVOffset(s.uScroll + offsetU_, s.vScroll + offsetV_);
  }
}

void EntityParticleRenderer::ParticleExpired(Particle* particle) {
  if (!particle) return;
  if (validSlot(particle->rendererSlot)) {
    Slot& s = slots_[static_cast<size_t>(particle->rendererSlot)];
    s.inUse = false;
    s.uScroll = s.vScroll = 0;
    s.model->setUVOffset(0, 0);
  }
  // Cleared even when the index was out of range, so no stale index survives.
  particle->rendererSlot = -1;
}

void EntityParticleRenderer::ResetData() {
  // Particles still alive must not keep slots that become free here.
  releaseLiveSlots();
  cursor_ = 0;
  // Covers every slot, including those marked in use that no active particle led to, and resets
  // the models themselves.
  for (Slot& s : slots_) {
    s.inUse = false;
    s.uScroll = s.vScroll = 0;
    s.model->setUVOffset(0, 0);
    s.model->ResetData();
  }
}

bool EntityParticleRenderer::validate(const ParticleList& active) const {
  std::vector<uint8_t> held(slots_.size(), 0);
  for (const Particle* p : active) {
    if (!p || p->isEmittedEmitter() || p->rendererSlot == -1) continue;
    if (!validSlot(p->rendererSlot)) return false;
    uint8_t& h = held[static_cast<size_t>(p->rendererSlot)];
    if (h) return false;  // two particles on one model
    h = 1;
  }
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (!slots_[i].model) return false;
    // The flag must match the particles exactly: with three slots and particles on 0 and 2, only 0
    // and 2 may be marked. A slot left marked without a holder fails as well, since it would never
    // be handed out again.
    if (slots_[i].inUse != (held[i] != 0)) return false;
    if (!slots_[i].model->validate().empty()) return false;
  }
  if (inTemplate() && !slots_.empty()) return false;
  return slots_.empty() || cursor_ < slots_.size();
}

}  // namespace kiln
