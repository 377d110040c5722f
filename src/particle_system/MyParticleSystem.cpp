/*
 * Builds particle effects from named templates and runs them as scene nodes. Create finds or
 * parses a template and copies it through CopyFrom; from then on update advances the clock and
 * steps the techniques, while visit stores the world matrix and draws them. The effect owns one
 * reference to each entry of techniques_, and each technique must point back to it. elapsed_
 * drives both the end of play in update and GetCyclePhase, and turning cycling off ties loopTime_
 * to the cycle length. The attribute functions read and write the same fields as script text.
 */
#include "particle_system/MyParticleSystem.h"

#include <cmath>
#include <cstdio>
#include <string>

#include <tinyxml2.h>

#include "engine/app/Director.h"
#include "engine/core/Log.h"
#include "engine/render/Renderer.h"
#include "engine/script/LuaEngine.h"
#include "engine/script/LuaStack.h"
#include "map/GameScene.h"
#include "particle_system/ParticleDataManager.h"
#include "particle_system/ParticleHelper.h"
#include "particle_system/ParticleRenderer.h"
#include "particle_system/ParticleTechnique.h"
#include "update/SafePath.h"

namespace kiln {
namespace {

// Null when there is no Lua engine, as can happen during shutdown; callers then skip the script
// call and only drop their handler id.
LuaStack* liveStack() { return LuaEngine::hasInstance() ? LuaEngine::getInstance()->getLuaStack() : nullptr; }

// A name from a script or a map file becomes part of a path: no ".."
// component and no leading "/" (subfolders are fine).
bool usableEffectName(const char* name) { return name && *name && IsSafeRelativePath(name); }

}  // namespace

MyParticleSystem* MyParticleSystem::Create(const char* name, Node* scene, int32_t group) {
  // After the director's purge the templates are gone for good; a late
  // call must not bring the manager back.
  if (!ParticleDataManager::hasInstance() && Director::hasInstance() && Director::getInstance()->isPurged()) {
    log("Create MyParticleSystem Error %s", name ? name : "");
    return nullptr;
  }
  ParticleDataManager* manager = SharedParticleDataMgr();
  MyParticleSystem* source = nullptr;
  if (usableEffectName(name)) {
    source = manager->GetTemplate(name);
    // The script is parsed only when no template of that name is held yet. Nothing is put between
    // directory and name, so the directory has to end in its own separator: "fx/" and "fire/spark"
    // give "fx/fire/spark.xml".
    if (!source) {
      char path[1024];
      std::snprintf(path, sizeof path, "%s%s.xml", manager->GetScriptDirectory().c_str(), name);
      source = manager->ParseScript(path, name);
    }
  }
  // A refused name and a failed parse both end here. The effect made from the empty template
  // carries that template's name, not the requested one.
  if (!source) {
    log("Create MyParticleSystem Error %s", name ? name : "");
    source = manager->GetTemplate(ParticleDataManager::kEmptyTemplateName);
    if (!source) return nullptr;
  }
  auto* effect = new MyParticleSystem(source->GetTemplateName().c_str());
  // The autorelease pool holds the only reference until a scene takes the effect; a caller that
  // passes no scene has to retain it or attach it.
  effect->autorelease();
  effect->SetRenderGroupID(group);
  effect->CopyFrom(*source);
  if (scene) attachToScene(effect, scene, group);
  // This follows CopyFrom, which would overwrite it. Whatever the template says, a created effect
  // plays once: with a cycle length of 3 it ends when elapsed_ reaches 3, unless SetCycle or
  // SetTimeOut is called later.
  effect->isCycle_ = false;
  effect->loopTime_ = effect->cycleTotalTime_;
  return effect;
}

void MyParticleSystem::attachToScene(MyParticleSystem* effect, Node* scene, int32_t group) {
  // A game scene takes the effect through its render group; every other
  // node holds it as a child at z = group.
  if (auto* game = dynamic_cast<GameScene*>(scene)) {
    // The return keeps the effect from also becoming a plain child, which would give it two places
    // in the scene.
    game->addToRenderGroup(effect, group);
    return;
  }
  scene->addChild(effect, group);
}

Mat4 MyParticleSystem::GetCurCameraTransform() {
  if (!Director::hasInstance() || !Director::getInstance()->getRenderer()) return Mat4();
  return Director::getInstance()->getRenderer()->getViewMatrix();
}

MyParticleSystem::MyParticleSystem(const char* templateName) : templateName_(templateName) {}

MyParticleSystem::~MyParticleSystem() {
  releaseHandler();
  destroyTechniques();
}

void MyParticleSystem::releaseHandler() {
  // 0 stands for no handler. The id is cleared even without a Lua stack, so a second call does
  // nothing.
  if (!playEndHandler_) return;
  if (LuaStack* stack = liveStack()) stack->removeScriptHandler(playEndHandler_);
  playEndHandler_ = 0;
}

void MyParticleSystem::destroyTechniques() {
  std::vector<ParticleTechnique*> old;
  // The list is emptied before the first release, so code reached from a technique's destructor
  // finds no half-destroyed technique in techniques_.
  old.swap(techniques_);
  for (ParticleTechnique* t : old) t->release();
}

ParticleTechnique* MyParticleSystem::CreateTechnique() {
  auto* t = new ParticleTechnique(this);
  techniques_.push_back(t);
  return t;
}

ParticleTechnique* MyParticleSystem::GetTechnique(size_t index) const {
  return index < techniques_.size() ? techniques_[index] : nullptr;
}

void MyParticleSystem::DestoryTechnique(size_t index) {
  if (index >= techniques_.size()) return;
  ParticleTechnique* t = techniques_[index];
  // Taken out of the list before the release, so the list never holds a pointer that may be dead.
  // Later techniques move down by one index.
  techniques_.erase(techniques_.begin() + static_cast<ptrdiff_t>(index));
  t->release();
}

void MyParticleSystem::CopyFrom(const MyParticleSystem& source) {
  destroyTechniques();
  // Each technique is created with this effect as its parent and then filled from the source, so
  // the two effects share no technique objects.
  for (ParticleTechnique* t : source.techniques_) t->CopyAttributesTo(*CreateTechnique());
  templateName_ = source.templateName_;
  loopTime_ = source.loopTime_;
  isCycle_ = source.isCycle_;
  // A cycling source hands over its own loopTime_. For a source that plays once the cycle length
  // replaces it, so a time given to it with SetTimeOut is not inherited.
  if (!isCycle_) loopTime_ = source.cycleTotalTime_;
  setScaleX(source.getScaleX());
  setScaleY(source.getScaleY());
  setScaleZ(source.getScaleZ());
  cycleTotalTime_ = source.cycleTotalTime_;
  bound_ = source.bound_;
  speedScale_ = source.speedScale_;
  timeScale_ = source.timeScale_;
  elapsed_ = 0;
  // Templates are not scheduled, so the template flag has to be set before the copy is made.
  if (!isTemplate_ && Director::hasInstance()) scheduleUpdate();
}

float MyParticleSystem::GetCyclePhase() const {
  // Guards the division: an effect with no usable cycle length stays at phase 0.
  if (cycleTotalTime_ < 0.00001f) return 0;
  // With 7.5 seconds elapsed and a cycle of 3, q is 2.5 and the phase 0.5. The division is done in
  // double, and only the fraction is narrowed to float.
  const double q = elapsed_ / cycleTotalTime_;
  return static_cast<float>(q - std::floor(q));
}

// ---------------------------------------------------------------- script-visible

void MyParticleSystem::SetCycle(bool cycle) {
  isCycle_ = cycle;
  // Overwrites any earlier SetTimeOut, so a custom play time has to be set after cycling is turned
  // off.
  if (!cycle) loopTime_ = cycleTotalTime_;
}

void MyParticleSystem::SetEnabled(bool enabled) {
  enabled_ = enabled;
  setVisible(enabled);
  // Enabling restarts the clock even if the effect was already running; disabling leaves the
  // elapsed time readable.
  if (enabled) elapsed_ = 0;
}

void MyParticleSystem::SetStopEmitted(bool stop) {
  for (ParticleTechnique* t : techniques_) t->SetStopEmitting(stop);
}

void MyParticleSystem::SetParticleSystemScale(float x, float y, float z) {
  setScaleX(x);
  setScaleY(y);
  setScaleZ(z);
  transformDirty_ = true;
}

void MyParticleSystem::SetZRotation(float radians) {
  SetRotation(Quaternion::fromAxisAngle(Vec3(0, 0, 1), radians));
}

void MyParticleSystem::SetRotation(const Quaternion& q) {
  setRotationQuat(q);
  transformDirty_ = true;
}

void MyParticleSystem::SetPlayEndListener(int handler) {
  // Without this test, setting the same handler again would remove it from the Lua stack and then
  // store the dead id.
  if (handler == playEndHandler_) return;
  releaseHandler();
  playEndHandler_ = handler;
}

void MyParticleSystem::ResetData() {
  for (ParticleTechnique* t : techniques_) t->ResetData();
  // A zero clock and the enabled flag let an effect that has ended play again. The play-end
  // handler is kept, so it is called at the end of the new run too.
  elapsed_ = 0;
  enabled_ = true;
  setVisible(true);
  transformDirty_ = true;
  // Mirroring is undone while the size stays: a scale of (-2, 1, 1) becomes (2, 1, 1).
  setScaleX(std::fabs(getScaleX()));
  setScaleY(std::fabs(getScaleY()));
  setScaleZ(std::fabs(getScaleZ()));
  if (!externallyDriven_ && !isTemplate_ && Director::hasInstance()) {
    unscheduleUpdate();
    scheduleUpdate();
  }
}

void MyParticleSystem::SetWorldTransform(const Mat4& m) {
  externalWorld_ = m;
  // worldMatrix_ is set as well as externalWorld_, so an update that runs before the next visit
  // already sees the new place.
  worldMatrix_ = m;
  transformDirty_ = false;
}

void MyParticleSystem::SetLocalSpace(bool local) {
  for (ParticleTechnique* t : techniques_) t->NotityLocalSpace(local);
}

void MyParticleSystem::setVisible(bool visible) {
  // Compared before the base call, which changes what isVisible returns. The renderers are told
  // only of real changes.
  const bool changed = visible != isVisible();
  Node::setVisible(visible);
  if (!changed) return;
  for (ParticleTechnique* t : techniques_)
    if (ParticleRenderer* r = t->GetRender()) r->setVisible(visible);
}

void MyParticleSystem::onEnter() {
  Node::onEnter();
  for (ParticleTechnique* t : techniques_) t->onEnter();
}

void MyParticleSystem::onExit() {
  // Techniques first: the emitted-effect renderer removes its children
  // while this node still counts as running, so they leave the scene too.
  std::vector<ParticleTechnique*> techniques = techniques_;
  // The copied list and the extra references keep the loop valid and each technique alive even if
  // an onExit drops one from the effect.
  for (ParticleTechnique* t : techniques) t->retain();
  for (ParticleTechnique* t : techniques) t->onExit();
  for (ParticleTechnique* t : techniques) t->release();
  Node::onExit();
}

// ---------------------------------------------------------------- frame

void MyParticleSystem::update(float dt) {
  if (!enabled_) return;
  // Play time runs in scaled seconds: with a time scale of 2, a loop time of 3 is over after 1.5
  // real seconds. Techniques and children get the same scaled step.
  const float scaled = dt * timeScale_;
  elapsed_ += scaled;
  if (!isCycle_ && elapsed_ >= loopTime_) {
    // The ended state is complete before the handler runs, so a handler that calls ResetData or
    // SetEnabled restarts the effect and nothing here undoes it.
    enabled_ = false;
    setVisible(false);
    const int handler = playEndHandler_;
    if (handler) {
      // The handler may remove or release this effect: it stays alive for
      // the call and nothing of it is touched afterwards.
      retain();
      if (LuaStack* stack = liveStack()) stack->executeFunctionByHandler(handler, 0);
      release();
    }
    return;
  }
  // This comes after the clock, so a hidden effect still ages and can end, while its particles
  // stand still.
  if (!isVisible()) return;
  // Before the first visit the node's own transform chain places the
  // effect, so a world-space technique does not emit at the origin.
  if (!visited_ && !externallyDriven_) worldMatrix_ = getNodeToWorldTransform();
  // The index and the size read on each pass stay valid if a technique's update appends another
  // one, where an iterator might not.
  for (size_t i = 0; i < techniques_.size(); ++i) techniques_[i]->Update(scaled);
  if (!children_.empty()) {
    // Children may be removed during their own updates, so the loop walks a retained copy.
    std::vector<Node*> children = children_;
    for (Node* child : children) child->retain();
    for (Node* child : children) child->update(scaled);
    for (Node* child : children) child->release();
  }
}

void MyParticleSystem::visit(Renderer& renderer, const Mat4& parentTransform) {
  if (!isVisible()) return;
  // A node turned away here keeps its last world matrix. If it has never got past this point,
  // visited_ stays false and update goes on placing it by its node chain.
  if (!cullAndPick(renderer)) return;
  const Mat4 transform = externallyDriven_ ? externalWorld_ : parentTransform * getNodeToParentTransform();
  worldMatrix_ = transform;
  visited_ = true;
  transformDirty_ = false;
  // Techniques draw before the children and get the same matrix, which for an externally driven
  // effect ignores the parent's transform.
  for (ParticleTechnique* t : techniques_) t->visit(renderer, transform);
  sortAllChildren();
  for (Node* child : children_) child->visit(renderer, transform);
}

// ---------------------------------------------------------------- keys

bool MyParticleSystem::SetAttribute(uint32_t key, const char* text) {
  static const uint32_t kIsCycle = hashString("is_cycle"), kCycleTotal = hashString("cycle_total_time"),
                        kScale = hashString("ps_scale"), kTemplate = hashString("template_name"),
                        kSpeed = hashString("scale_speed"), kTime = hashString("scale_time"),
                        kBound = hashString("bound");
  using namespace ParticleHelper;
  if (!text) text = "";
  if (key == kIsCycle) {
    isCycle_ = ParseBool(text);
    // Done here and under cycle_total_time, so the order of the two keys does not matter: "false"
    // and 5 give a loop time of 5 either way.
    if (!isCycle_) loopTime_ = cycleTotalTime_;
  } else if (key == kCycleTotal) {
    cycleTotalTime_ = ParseFloat(text);
    if (!isCycle_) loopTime_ = cycleTotalTime_;
  } else if (key == kScale) {
    const Vec3 s = ParseVec3(text, Vec3(getScaleX(), getScaleY(), getScaleZ()));
    SetParticleSystemScale(s.x, s.y, s.z);
  } else if (key == kTemplate) {
    templateName_ = text;
  } else if (key == kSpeed) {
    // The floors here and for scale_time keep both factors above zero, so "0" slows the effect to
    // almost nothing but does not stop its clock.
    speedScale_ = std::fmax(ParseFloat(text), 0.0001f);
  } else if (key == kTime) {
    timeScale_ = std::fmax(ParseFloat(text), 0.00001f);
  } else if (key == kBound) {
    bound_ = ParseRect(text);
  } else {
    return false;
  }
  return true;
}

bool MyParticleSystem::GetAttribute(const char* name, char* buffer, size_t size) {
  using namespace ParticleHelper;
  const uint32_t key = hashString(name ? name : "");
  if (key == hashString("is_cycle")) return WriteText(buffer, size, FormatBool(isCycle_));
  if (key == hashString("cycle_total_time")) return WriteText(buffer, size, FormatFloat(cycleTotalTime_));
  if (key == hashString("ps_scale"))
    return WriteText(buffer, size, FormatVec3(Vec3(getScaleX(), getScaleY(), getScaleZ())));
  if (key == hashString("template_name")) return WriteText(buffer, size, templateName_.c_str());
  if (key == hashString("scale_speed")) return WriteText(buffer, size, FormatFloat(speedScale_));
  if (key == hashString("scale_time")) return WriteText(buffer, size, FormatFloat(timeScale_));
  if (key == hashString("bound")) return WriteText(buffer, size, FormatRect(bound_));
  // The lists gather what the techniques' renderers name, "|"-separated.
  const char* part = nullptr;
  if (key == hashString("texture_list")) part = "texture_name";
  else if (key == hashString("mesh_list")) part = "mesh_name";
  else if (key == hashString("emitted_ps_list")) part = "ps_template";
  else if (key != hashString("tech_name_list")) return false;
  std::string list;
  char value[512];
  for (ParticleTechnique* t : techniques_) {
    if (part) {
      ParticleRenderer* r = t->GetRender();
      // Cleared for every technique, so one renderer's value cannot show up again for the next.
      // Techniques without a value are skipped: "a.png", none and "b.png" give "a.png|b.png", so
      // positions in the list are not technique indices.
      value[0] = '\0';
      if (!r || !r->GetAttribute(part, value, sizeof value) || !value[0]) continue;
      if (!list.empty()) list += '|';
      list += value;
    } else {
      if (!list.empty()) list += '|';
      list += t->GetTechniqueName().c_str();
    }
  }
  return WriteText(buffer, size, list);
}

// Writes only what differs from the member initialisers in the header, since an absent key leaves
// those in place on loading. A changed default there needs the same change here.
void MyParticleSystem::SaveScript(tinyxml2::XMLDocument& doc, tinyxml2::XMLElement* e) {
  using namespace ParticleHelper;
  if (!isCycle_) e->SetAttribute("is_cycle", "false");
  if (cycleTotalTime_ != 3) saveProperty(doc, e, "cycle_total_time", FormatFloat(cycleTotalTime_));
  if (getScaleX() != 1 || getScaleY() != 1 || getScaleZ() != 1)
    saveProperty(doc, e, "ps_scale", FormatVec3(Vec3(getScaleX(), getScaleY(), getScaleZ())));
  if (speedScale_ != 1) saveProperty(doc, e, "scale_speed", FormatFloat(speedScale_));
  if (timeScale_ != 1) saveProperty(doc, e, "scale_time", FormatFloat(timeScale_));
  if (!(bound_.origin.x == -32 && bound_.origin.y == -32 && bound_.size.width == 64 && bound_.size.height == 64))
    saveProperty(doc, e, "bound", FormatRect(bound_));
  for (ParticleTechnique* t : techniques_) {
    tinyxml2::XMLElement* x = doc.NewElement("Technique");
    t->SaveScript(doc, x);
    e->InsertEndChild(x);
  }
}

bool MyParticleSystem::validate() const {
  // The back pointer is checked too, because techniques reach the cycle time and scales through
  // their parent.
  for (const ParticleTechnique* t : techniques_)
    if (!t->validate() || t->GetParentSystem() != this) return false;
  return true;
}

}  // namespace kiln
