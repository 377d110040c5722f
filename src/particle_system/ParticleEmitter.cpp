/*
 * Decides how many particles an emitter wants each frame and gives each new particle its start
 * values. GetEmissionCount advances the emitter clock and turns the rate into a whole count;
 * InitParticle then fills a particle step by step. Dynamic values are sampled at the parent
 * system's cycle phase, with fixed fallbacks for unset slots. Script properties arrive by key hash
 * and are written back by SaveScript, and CopyAttributesTo carries them to another emitter.
 */
#include "particle_system/ParticleEmitter.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Quaternion.h"
#include "particle_system/MyParticleSystem.h"
#include "particle_system/ParticleDataManager.h"
#include "particle_system/ParticleHelper.h"
#include "particle_system/ParticleRandom.h"
#include "particle_system/ParticleTechnique.h"

namespace kiln {
namespace {

constexpr float kDegreesToRadians = 0.017453f;
// Both tables are indexed by DynSlot and must keep its order and length. For example, AllSize is
// 5, which selects "all_xyz" and the fallback 64.
const char* const kDynKeys[] = {"live_time", "angle", "width", "height", "depth", "all_xyz", "velocity"};
const float kDynFallback[] = {3, 20, 64, 64, 64, 64, 30};

int32_t saturatedCount(double v) {
  // Written as a negated test so that NaN also gives 0. The upper bound keeps the cast within
  // range; other values lose their fraction, so 2.7 gives 2.
  if (!(v > 0)) return 0;
  return v >= 65535 ? 65535 : static_cast<int32_t>(v);
}

}  // namespace

Vec3 ParticleEmitter::PerpendicularUp(const Vec3& direction) {
  Vec3 up = direction.cross(Vec3(1, 0, 0));
  // A direction along X has no cross product with X, so Y is used instead: (1, 0, 0) then gives
  // (0, 0, 1).
  if (up.lengthSquared() < 0.000001f) up = direction.cross(Vec3(0, 1, 0));
  return up.normalized();
}

Vec3 ParticleEmitter::Deviate(const Vec3& direction, const Vec3& up, float degrees) {
  // Spinning `up` around `direction` picks a random side, and tilting about that axis then gives
  // the angle. The tilt is exactly `degrees` only while `up` is perpendicular to `direction`.
  const Quaternion spin = Quaternion::fromAxisAngle(direction, ParticleRandom::unit() * 6.2831853f);
  const Vec3 axis = spin.rotate(up);
  return Quaternion::fromAxisAngle(axis, degrees * kDegreesToRadians).rotate(direction);
}

ParticleEmitter::ParticleEmitter(const char* typeName, ParticleTechnique* technique)
    : typeName_(typeName), technique_(technique) {
  // The emission window starts out as the parent system's whole cycle, or 3 when there is no
  // technique or system.
  cycleEnd_ = cycleTotalTime();
}

ParticleEmitter::~ParticleEmitter() = default;

float ParticleEmitter::cycleTotalTime() const {
  const MyParticleSystem* system = technique_ ? technique_->GetParentSystem() : nullptr;
  return system ? system->GetCycleTotalTime() : 3.0f;
}

float ParticleEmitter::cyclePhase() const {
  const MyParticleSystem* system = technique_ ? technique_->GetParentSystem() : nullptr;
  return system ? system->GetCyclePhase() : 0.0f;
}

float ParticleEmitter::sample(DynSlot slot) const {
  return dyn_[slot] ? dyn_[slot]->GetValue(cyclePhase()) : kDynFallback[slot];
}

void ParticleEmitter::SetCycleTime(float start, float end) {
  // The bounds are kept in order because GetEmissionCount tests start <= clock <= end, which a
  // reversed window could never meet.
  if (start > end) std::swap(start, end);
  cycleStart_ = start;
  cycleEnd_ = end;
}

void ParticleEmitter::SetParticleDirection(const Vec3& direction) {
  // A zero direction keeps the one there was.
  if (direction.lengthSquared() > 0) emitterDirection_ = direction.normalized();
  // Recomputed with each direction so that it stays perpendicular, as Deviate needs.
  up_ = PerpendicularUp(emitterDirection_);
}

int32_t ParticleEmitter::GetEmissionCount(float dt) {
  lastCount_ = 0;
  if (!enabled) return 0;
  const float total = cycleTotalTime();
  // With a cycle of 3, a frame of 7.5 drops two whole cycles and advances the clock by 1.5.
  double step = dt;
  // A frame longer than a cycle folds into it (not with a zero cycle).
  if (total >= 0.00001f) step -= std::trunc(step / total) * total;
  clock_ += step;
  // Force emit is a single burst: once the clock reaches the window start, the rate itself is the
  // count (a rate of 10 gives 10 particles at once), and the emitter switches itself off until it
  // is enabled again, as ResetData does.
  if (forceEmit_) {
    if (clock_ >= cycleStart_) {
      lastCount_ = saturatedCount(emissionRate_);
      enabled = false;
    }
    return lastCount_;
  }
  if (total < 0.00001f) return 0;
  if (cycleStart_ <= clock_ && clock_ <= cycleEnd_) {
    // The part of a particle that is left over is carried to the next emitting frame, so low rates
    // are not lost to rounding. At rate 10 and a step of 0.25, the first frame has 2.5, emits 2
    // and keeps 0.5; the next has 3.0 and emits 3.
    const double v = fraction_ + step * emissionRate_;
    lastCount_ = saturatedCount(v);
    fraction_ = v > 0 ? static_cast<float>(v - lastCount_) : 0;
  }
  if (clock_ > total) {
    // Time past the end is dropped, not carried: with a cycle of 3, a clock of 3.1 restarts at 0.
    // The fractional count is kept.
    if (isCycle_) clock_ = 0;
    else enabled = false;
  }
  return lastCount_;
}

void ParticleEmitter::InitParticle(Particle* p) {
  p->emitter = this;
  p->liveForever = liveForever_;
  p->texRect[0] = 0;
  p->texRect[1] = 0;
  p->texRect[2] = 1;
  p->texRect[3] = 1;
  p->rendererSlot = -1;
  p->rotation = 0;
  p->enabled = true;
  InitParticlePos(p);
  // Direction has to come before velocity, which scales the direction vector in place.
  InitParticleDirection(p);
  InitParticleVelocity(p);
  InitParticleColor(p);
  InitParticleLiveTime(p);
  InitParticleDimensions(p);
}

void ParticleEmitter::InitParticlePos(Particle* p) { p->position = emitterPosition_; }

void ParticleEmitter::InitParticleDirection(Particle* p) {
  // The sampled angle is an upper setting scaled by a random factor, so particles spread inside
  // the cone as well as on its edge.
  const float angle = sample(Angle) * ParticleRandom::unit();
  if (angle == 0) {
    p->direction = emitterDirection_;
    return;
  }
  p->direction = Deviate(emitterDirection_, up_, angle);
}

void ParticleEmitter::InitParticleVelocity(Particle* p) {
  const MyParticleSystem* system = technique_ ? technique_->GetParentSystem() : nullptr;
  // Speed is stored as the length of the direction vector: a velocity of 30 with a speed scale of
  // 2 gives a unit direction the length 60.
  p->direction *= sample(Velocity) * (system ? system->GetSpeedScale() : 1.0f);
}

void ParticleEmitter::InitParticleColor(Particle* p) {
  if (startColour_ == endColour_) {
    p->colour = startColour_;
    return;
  }
  // Each channel draws its own random number, so the result need not lie on the line between the
  // two colours. From red to blue, draws of 0.2 for r and 0.9 for b give r 0.8 with b 0.9.
  p->colour.r = startColour_.r + (endColour_.r - startColour_.r) * ParticleRandom::unit();
  p->colour.g = startColour_.g + (endColour_.g - startColour_.g) * ParticleRandom::unit();
  p->colour.b = startColour_.b + (endColour_.b - startColour_.b) * ParticleRandom::unit();
  p->colour.a = startColour_.a + (endColour_.a - startColour_.a) * ParticleRandom::unit();
}

void ParticleEmitter::InitParticleLiveTime(Particle* p) { p->timeToLive = p->totalTimeToLive = sample(LiveTime); }

void ParticleEmitter::InitParticleDimensions(Particle* p) {
  // One sample serves all three sizes here, which keeps them equal even if the dynamic value
  // varies between samples; the separate keys below are sampled one by one.
  if (useAllSize_) {
    p->width = p->height = p->depth = sample(AllSize);
    return;
  }
  p->width = sample(Width);
  p->height = sample(Height);
  p->depth = sample(Depth);
}

void ParticleEmitter::ResetData() {
  enabled = true;
  clock_ = 0;
  fraction_ = 0;
  lastCount_ = 0;
}

void ParticleEmitter::CopyAttributesTo(ParticleEmitter& other) const {
  other.name_ = name_;
  other.emittedName_ = emittedName_;
  other.emitterDirection_ = emitterDirection_;
  other.up_ = up_;
  other.emitterPosition_ = emitterPosition_;
  other.emissionRate_ = emissionRate_;
  other.cycleStart_ = cycleStart_;
  other.cycleEnd_ = cycleEnd_;
  other.isCycle_ = isCycle_;
  other.forceEmit_ = forceEmit_;
  other.liveForever_ = liveForever_;
  other.useAllSize_ = useAllSize_;
  other.startColour_ = startColour_;
  other.endColour_ = endColour_;
  other.enabled = enabled;
  // Dynamic values are cloned, because each emitter owns its own. A slot unset here also becomes
  // unset in `other`, which then uses the fallback. `other` must be a different emitter, since its
  // slot is cleared before this one is read.
  for (int i = 0; i < kDynSlots; ++i) {
    other.dyn_[i].reset();
    if (dyn_[i]) {
      other.dyn_[i] = SharedParticleDataMgr()->CreateDynamicAttribute(dyn_[i]->kind());
      dyn_[i]->CopyAttributesTo(*other.dyn_[i]);
    }
  }
}

bool ParticleEmitter::SetAttribute(uint32_t key, const char* text) {
  static const uint32_t kName = hashString("name"), kDirection = hashString("direction"),
                        kPosition = hashString("position"), kCycleTime = hashString("cycle_time"),
                        kRate = hashString("emission_rate"), kForce = hashString("force_emit"),
                        kLiveForever = hashString("live_forever"), kEmittedName = hashString("emitted_name"),
                        kStartColour = hashString("start_color"), kEndColour = hashString("end_color"),
                        kIsCycle = hashString("is_cycle"), kUseAllSize = hashString("use_all_size"),
                        // Our own names for three keys older scripts reach by hash only.
                        kCycleEnd = hashString("cycle_end"), kCycleStart = hashString("cycle_start"),
                        kColour = hashString("color");
  using namespace ParticleHelper;
  if (key == kName) {
    name_ = text;
  } else if (key == kDirection) {
    SetParticleDirection(ParseVec3(text, Vec3(1, 0, 0)));
  } else if (key == kPosition) {
    emitterPosition_ = ParseVec3(text, emitterPosition_);
  } else if (key == kCycleTime) {
    const Vec2 window = ParseVec2(text, Vec2(0, 1));
    SetCycleTime(window.x, window.y);
  } else if (key == kRate) {
    emissionRate_ = ParseFloat(text);
  } else if (key == kForce) {
    forceEmit_ = ParseBool(text);
  } else if (key == kLiveForever) {
    liveForever_ = ParseBool(text);
  } else if (key == kEmittedName) {
    emittedName_ = text;
  } else if (key == kStartColour) {
    startColour_ = ParseColour(text, startColour_);
  } else if (key == kEndColour) {
    endColour_ = ParseColour(text, endColour_);
  } else if (key == kIsCycle) {
    isCycle_ = ParseBool(text);
    // An emitter that does not cycle turns itself off when its cycle ends, so asking for cycling
    // also has to turn it on again. Setting false leaves `enabled` alone and lets the current
    // cycle run out.
    if (isCycle_) enabled = true;
  } else if (key == kUseAllSize) {
    useAllSize_ = ParseBool(text);
  } else if (key == kCycleEnd) {
    // Only one bound changes, against the other's current value, and SetCycleTime may swap them:
    // with a window of 0 to 3, a cycle_start of 5 gives 3 to 5.
    SetCycleTime(cycleStart_, ParseFloat(text));
  } else if (key == kCycleStart) {
    SetCycleTime(ParseFloat(text), cycleEnd_);
  } else if (key == kColour) {
    // Equal start and end colours make InitParticleColor skip its random mix.
    startColour_ = endColour_ = ParseColour(text, startColour_);
  } else {
    for (int i = 0; i < kDynSlots; ++i) {
      if (key == hashString(kDynKeys[i])) {
        dyn_[i] = ParseDynamicText(text);
        return true;
      }
    }
    return false;
  }
  return true;
}

bool ParticleEmitter::SetDynAttrib(uint32_t key, DynamicAttributePtr& value) {
  for (int i = 0; i < kDynSlots; ++i) {
    if (key == hashString(kDynKeys[i])) {
      dyn_[i] = std::move(value);
      return true;
    }
  }
  return false;
}

bool ParticleEmitter::GetAttribute(const char* name, char* buffer, size_t size) {
  using namespace ParticleHelper;
  const uint32_t key = hashString(name ? name : "");
  if (key == hashString("name")) return WriteText(buffer, size, name_.c_str());
  if (key == hashString("emitted_name")) return WriteText(buffer, size, emittedName_.c_str());
  if (key == hashString("emission_rate")) return WriteText(buffer, size, FormatFloat(emissionRate_));
  if (key == hashString("position")) return WriteText(buffer, size, FormatVec3(emitterPosition_));
  if (key == hashString("direction")) return WriteText(buffer, size, FormatVec3(emitterDirection_));
  if (key == hashString("cycle_time")) return WriteText(buffer, size, FormatVec2(Vec2(cycleStart_, cycleEnd_)));
  if (key == hashString("force_emit")) return WriteText(buffer, size, FormatBool(forceEmit_));
  if (key == hashString("live_forever")) return WriteText(buffer, size, FormatBool(liveForever_));
  // An unset slot reads as the fallback that sampling would use, so live_time answers 3.
  for (int i = 0; i < kDynSlots; ++i)
    if (key == hashString(kDynKeys[i]))
      return WriteText(buffer, size, dyn_[i] ? FormatDynamic(*dyn_[i]) : FormatFloat(kDynFallback[i]));
  return false;
}

void ParticleEmitter::SaveScript(tinyxml2::XMLDocument& doc, tinyxml2::XMLElement* e) {
  using namespace ParticleHelper;
  if (!name_.empty()) saveProperty(doc, e, "name", name_.c_str());
  if (!(emitterDirection_ == Vec3(1, 0, 0))) saveProperty(doc, e, "direction", FormatVec3(emitterDirection_));
  if (!(emitterPosition_ == Vec3())) saveProperty(doc, e, "position", FormatVec3(emitterPosition_));
  // Written unconditionally, because the initial window depends on the parent system's cycle and
  // there is no fixed default to compare with. The constants in the other tests must match the
  // member initialisers in the header, or a changed property would be left out of the script.
  saveProperty(doc, e, "cycle_time", FormatVec2(Vec2(cycleStart_, cycleEnd_)));
  if (emissionRate_ != 10) saveProperty(doc, e, "emission_rate", FormatFloat(emissionRate_));
  if (forceEmit_) saveProperty(doc, e, "force_emit", "true");
  if (liveForever_) saveProperty(doc, e, "live_forever", "true");
  if (!emittedName_.empty()) saveProperty(doc, e, "emitted_name", emittedName_.c_str());
  if (!(startColour_ == Color4F{1, 1, 1, 1})) saveProperty(doc, e, "start_color", FormatColour(startColour_));
  if (!(endColour_ == Color4F{1, 1, 1, 1})) saveProperty(doc, e, "end_color", FormatColour(endColour_));
  if (!isCycle_) saveProperty(doc, e, "is_cycle", "false");
  if (useAllSize_) saveProperty(doc, e, "use_all_size", "true");
  for (int i = 0; i < kDynSlots; ++i)
    if (dyn_[i]) saveDynamic(doc, e, kDynKeys[i], *dyn_[i]);
}

}  // namespace kiln
