#include "particle_system/EmittedPSParticleRenderer.h"

#include <algorithm>

#include "app/StringHash.h"
#include "engine/core/Log.h"
#include "particle_system/MyParticleSystem.h"
#include "particle_system/ParticleHelper.h"
#include "particle_system/ParticleList.h"
#include "particle_system/ParticleTechnique.h"

namespace kiln {
namespace {

// The templates of the effects whose children are being made right now,
// outermost first: a child's copy is built inside Create, before it hangs
// in the tree, so its owners are only known from here. Main thread only.
std::vector<std::string> g_owners;
// Effects the outermost Init may still make under its top-level effect.
int32_t g_budget = 0;

// A child effect is externally driven and hangs under its owner system.
MyParticleSystem* ownerOf(MyParticleSystem* s) {
  if (!s || !s->IsExternallyDriven()) return nullptr;
  return dynamic_cast<MyParticleSystem*>(s->getParent());
}

int32_t countChildEffects(const Node* node) {
  int32_t n = 0;
  for (const Node* child : node->getChildren()) {
    auto* s = dynamic_cast<const MyParticleSystem*>(child);
    if (!s || !s->IsExternallyDriven()) continue;
    n += 1 + countChildEffects(s);
  }
  return n;
}

}  // namespace

EmittedPSParticleRenderer::EmittedPSParticleRenderer(ParticleTechnique* technique)
    : ParticleRenderer("EmittedPS", EmittedPS, technique) {}

EmittedPSParticleRenderer::~EmittedPSParticleRenderer() {
  // The technique may be going too: only the children are let go here.
  for (MyParticleSystem* child : children_) {
    if (child->getParent()) child->removeFromParent();
    child->release();
  }
}

MyParticleSystem* EmittedPSParticleRenderer::ownSystem() const {
  return technique_ ? technique_->GetParentSystem() : nullptr;
}

MyParticleSystem* EmittedPSParticleRenderer::ChildOf(const Particle* p) const {
  return p && validSlot(p->rendererSlot) ? children_[static_cast<size_t>(p->rendererSlot)] : nullptr;
}

void EmittedPSParticleRenderer::SetPSTemplate(const char* name) {
  const std::string text = name ? name : "";
  if (text == templateName_) return;
  // An effect never contains itself.
  if (MyParticleSystem* own = ownSystem(); own && text == own->GetTemplateName().c_str()) return;
  templateName_ = text;
  Clear();
  canRender_ = !templateName_.empty();
  refused_ = false;
  if (canRender_) Init();
}

bool EmittedPSParticleRenderer::mayNest(int32_t* budget) {
  // g_owners holds every owner of the children about to be made, this
  // effect last; a template among them would nest without end.
  for (const std::string& owner : g_owners) {
    if (owner != templateName_) continue;
    log("EmittedPS: template %s refused, it already owns this effect", templateName_.c_str());
    return false;
  }
  if (static_cast<int32_t>(g_owners.size()) > kMaxNesting) {
    log("EmittedPS: template %s refused, child effects nest at most %d deep", templateName_.c_str(), kMaxNesting);
    return false;
  }
  if (*budget <= 0) {
    log("EmittedPS: template %s refused, one effect holds at most %d child effects", templateName_.c_str(),
        kMaxEffects);
    return false;
  }
  return true;
}

void EmittedPSParticleRenderer::Init() {
  MyParticleSystem* system = ownSystem();
  if (!system || inTemplate() || templateName_.empty() || refused_) return;
  if (children_.size() >= particleQuota_) return;
  const bool outermost = g_owners.empty();
  size_t pushed = 0;
  if (outermost) {
    // Linked owners first (a refill of a child effect already in the tree),
    // outermost first, then the budget left under the top-level effect.
    std::vector<MyParticleSystem*> chain;
    for (MyParticleSystem* s = system; s; s = ownerOf(s)) chain.push_back(s);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) g_owners.emplace_back((*it)->GetTemplateName().c_str());
    pushed = chain.size();
    g_budget = kMaxEffects - countChildEffects(chain.back());
  } else {
    g_owners.emplace_back(system->GetTemplateName().c_str());
    pushed = 1;
  }
  while (children_.size() < particleQuota_) {
    if (!mayNest(&g_budget)) {
      refused_ = true;  // the refused level shows nothing, and no refill tries again
      break;
    }
    --g_budget;
    MyParticleSystem* child = MyParticleSystem::Create(templateName_.c_str());
    if (!child) break;  // even the empty effect is gone (after the purge)
    if (!(child->GetTemplateName() == templateName_.c_str())) {
      // An unknown template (Create has logged it): nothing to show, and no
      // pool of empty effects each logging again.
      refused_ = true;
      break;
    }
    system->addChild(child);
    child->unscheduleUpdate();  // the owner's update drives it
    child->SetExternallyDriven(true);
    child->SetCycle(system->IsCycle());  // a non-cycling child's loop time becomes its cycle total time
    child->SetEnabled(false);            // also hides it
    child->retain();
    children_.push_back(child);
    bound_.push_back(0);
  }
  g_owners.resize(g_owners.size() - pushed);
}

void EmittedPSParticleRenderer::Clear() {
  for (MyParticleSystem* child : children_) {
    if (child->getParent()) child->removeFromParent();
    child->release();
  }
  children_.clear();
  bound_.clear();
  cursor_ = 0;
  // Particles still alive hold indices into the pool that is gone.
  if (technique_)
    for (Particle* p : technique_->GetActiveParticles())
      if (!p->isEmittedEmitter()) p->rendererSlot = -1;
}

void EmittedPSParticleRenderer::NotifyParticleQuota(uint32_t n) {
  if (n == particleQuota_) return;
  particleQuota_ = n;
  if (!inTemplate()) Init();
}

void EmittedPSParticleRenderer::Draw(ParticleList& active, const Mat4& modelView) {
  (void)modelView;
  if (!canRender_ || inTemplate()) return;
  MyParticleSystem* owner = ownSystem();
  if (!owner || !technique_) return;
  // A pool emptied by leaving the scene fills again here.
  if (!refused_ && children_.size() < particleQuota_) Init();
  if (children_.empty()) return;
  const Mat4& w = technique_->GetWorldMatrix();
  const int32_t space = technique_->GetLocalSpaceValue();
  for (Particle* p : active) {
    if (!p || p->isEmittedEmitter()) continue;
    if (!validSlot(p->rendererSlot)) {
      p->rendererSlot = -1;
      const size_t n = children_.size();
      size_t i = 0;
      // Free children are the unbound ones (a hidden child may still be bound).
      while (i < n && bound_[(cursor_ + i) % n]) ++i;
      if (i == n) break;  // none free: the walk stops
      cursor_ = (cursor_ + i) % n;
      bound_[cursor_] = 1;
      p->rendererSlot = static_cast<int32_t>(cursor_);
      children_[cursor_]->SetEnabled(true);
    }
    MyParticleSystem* child = children_[static_cast<size_t>(p->rendererSlot)];
    child->setVisible(true);
    if (child->getGlobalZOrder() != owner->getGlobalZOrder()) child->setGlobalZOrder(owner->getGlobalZOrder());
    // The child's world transform is set outright, so the owner's own
    // transform is not applied a second time through the tree.
    Mat4 place;
    if (space == 0) {
      place = Mat4::translation(p->position.x, p->position.y, p->position.z);
    } else if (space == 1) {
      const Vec3 at = w.transformPoint(p->position);
      place = Mat4::translation(at.x, at.y, at.z);
    } else if (space == 2) {
      const Vec3 at = w.transformPoint(p->position);
      place = w;
      place.m[12] = at.x;
      place.m[13] = at.y;
      place.m[14] = at.z;
    } else {
      continue;  // not placed
    }
    const Mat4 own = Mat4::fromTranslationRotationScale(
        Vec3(), child->getRotationQuat(), Vec3(child->getScaleX(), child->getScaleY(), child->getScaleZ()));
    child->SetWorldTransform(place * own);
  }
}

void EmittedPSParticleRenderer::retireChild(size_t i) {
  MyParticleSystem* child = children_[i];
  child->ResetData();
  child->SetEnabled(false);
  bound_[i] = 0;
}

void EmittedPSParticleRenderer::ParticleExpired(Particle* p) {
  if (!p) return;
  if (validSlot(p->rendererSlot)) retireChild(static_cast<size_t>(p->rendererSlot));
  p->rendererSlot = -1;
}

void EmittedPSParticleRenderer::ResetData() {
  cursor_ = 0;
  for (size_t i = 0; i < children_.size(); ++i) retireChild(i);
}

void EmittedPSParticleRenderer::setVisible(bool flag) {
  if (flag) return;
  for (MyParticleSystem* child : children_)
    if (child->isVisible()) child->setVisible(false);
}

void EmittedPSParticleRenderer::setPSScale(const Vec3& scale) {
  scale_ = scale;
  for (MyParticleSystem* child : children_) {
    child->setScaleX(scale.x);
    child->setScaleY(scale.y);
  }
}

void EmittedPSParticleRenderer::SetZRotation(float angle) {
  angle_ = angle;
  for (MyParticleSystem* child : children_) child->SetZRotation(angle);
}

// ---------------------------------------------------------------- attributes

bool EmittedPSParticleRenderer::SetAttribute(uint32_t key, const char* text) {
  static const uint32_t kTemplate = hashString("ps_template"), kScale = hashString("ps_scale"),
                        kAngle = hashString("ps_angle");
  using namespace ParticleHelper;
  if (key == kTemplate) {
    if (inTemplate()) templateName_ = text ? text : "";
    else SetPSTemplate(text);
  } else if (key == kScale) {
    setPSScale(ParseVec3(text, Vec3(1, 1, 1)));
  } else if (key == kAngle) {
    SetZRotation(ParseFloat(text));
  } else {
    return ParticleRenderer::SetAttribute(key, text);
  }
  return true;
}

bool EmittedPSParticleRenderer::GetAttribute(const char* name, char* buffer, size_t size) {
  using namespace ParticleHelper;
  const uint32_t key = hashString(name ? name : "");
  if (key == hashString("ps_template")) return WriteText(buffer, size, templateName_);
  if (key == hashString("ps_scale")) return WriteText(buffer, size, FormatVec3(scale_));
  if (key == hashString("ps_angle")) return WriteText(buffer, size, FormatFloat(angle_));
  return ParticleRenderer::GetAttribute(name, buffer, size);
}

void EmittedPSParticleRenderer::SaveScript(tinyxml2::XMLDocument& doc, tinyxml2::XMLElement* e) {
  using namespace ParticleHelper;
  ParticleRenderer::SaveScript(doc, e);
  if (!templateName_.empty()) saveProperty(doc, e, "ps_template", templateName_);
  if (!(scale_ == Vec3(1, 1, 1))) saveProperty(doc, e, "ps_scale", FormatVec3(scale_));
  if (angle_ != 0) saveProperty(doc, e, "ps_angle", FormatFloat(angle_));
}

void EmittedPSParticleRenderer::CopyAttributesTo(ParticleRenderer& other) const {
  ParticleRenderer::CopyAttributesTo(other);
  // Scale and angle stay with the template.
  if (auto* o = dynamic_cast<EmittedPSParticleRenderer*>(&other)) o->SetPSTemplate(templateName_.c_str());
}

// ---------------------------------------------------------------- invariants

bool EmittedPSParticleRenderer::validate(const ParticleList& active) const {
  if (bound_.size() != children_.size()) return false;
  std::vector<uint8_t> holders(children_.size(), 0);
  for (const Particle* p : active) {
    if (!p || p->isEmittedEmitter()) continue;
    if (p->rendererSlot == -1) continue;
    if (!validSlot(p->rendererSlot)) return false;
    const size_t i = static_cast<size_t>(p->rendererSlot);
    if (!bound_[i] || holders[i]++) return false;
  }
  MyParticleSystem* own = ownSystem();
  for (size_t i = 0; i < children_.size(); ++i) {
    if (bound_[i] && !holders[i]) return false;
    const MyParticleSystem* child = children_[i];
    if (!child->IsExternallyDriven() || child->getParent() != own || !child->validate()) return false;
  }
  return true;
}

}  // namespace kiln
