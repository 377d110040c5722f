/*
 * Decides when an affector acts and on which particles, leaving the effect itself to derived
 * kinds. ProcessParticles advances a clock folded into the effect's cycle, and inside the activity
 * window it passes the particles that IsFitParticle accepts to EffectParticle. Exclusions are kept
 * as names in excluded_ and resolved to emitter pointers in excludedEmitters_, which has to be
 * refreshed whenever the names or the technique's emitters change.
 */
#include "particle_system/ParticleAffector.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "particle_system/MyParticleSystem.h"
#include "particle_system/ParticleEmitter.h"
#include "particle_system/ParticleHelper.h"
#include "particle_system/ParticleTechnique.h"

namespace kiln {

ParticleAffector::ParticleAffector(const char* typeName, ParticleTechnique* technique)
    : typeName_(typeName), technique_(technique) {}

ParticleAffector::~ParticleAffector() = default;

void ParticleAffector::AddEmitterToExclude(const char* name) {
  if (name && *name) excluded_.emplace_back(name);
  ResolveExcludedEmitters();
}

void ParticleAffector::RemoveEmitterToExclude(const char* name) {
  // Removes every entry with this name, since adding does not check for duplicates. A null name
  // becomes an empty one, which the list does not take in.
  excluded_.erase(std::remove(excluded_.begin(), excluded_.end(), Name(name ? name : "")), excluded_.end());
  ResolveExcludedEmitters();
}

void ParticleAffector::ResolveExcludedEmitters() {
  // Emptied even without a technique, so no pointer from an earlier resolve is left behind.
  excludedEmitters_.clear();
  if (!technique_) return;
  for (const Name& n : excluded_) technique_->CollectEmitters(n, excludedEmitters_);
}

bool ParticleAffector::IsFitParticle(Particle* p) {
  // Written as a negated comparison so that a NaN lifetime is rejected as well.
  if (!enabled_ || !(p->timeToLive > 0)) return false;
  // Particles whose emitter is gone have a null pointer and are therefore not excluded.
  if (p->emitter && !excludedEmitters_.empty()) {
    for (const ParticleEmitter* e : excludedEmitters_)
      if (e == p->emitter) return false;
  }
  return true;
}

void ParticleAffector::ProcessParticles(float dt) {
  // A disabled affector's clock stands still and resumes from the same point once it is enabled.
  if (!technique_ || !enabled_) return;
  const MyParticleSystem* system = technique_->GetParentSystem();
  const double total = system ? system->GetCycleTotalTime() : 3.0;
  if (total < 0.00001) {
    clock_ = 0;  // no cycle to fold into
  } else {
    const double c = clock_ + dt;
    // Keeps the remainder of the cycle: 2.9 plus a step of 0.3 in a cycle of 3 gives 3.2, which
    // folds to 0.2.
    clock_ = c - std::trunc(c / total) * total;
  }
  // The window is a pair of cycle fractions: 0.25 to 0.5 of a 4 second cycle is active from 1 to 2
  // seconds. With a cycle of exactly 0 both bounds are 0, so the affector stays active.
  if (clock_ < total * windowStart_ || clock_ > total * windowEnd_) return;
  PreAffector(dt);
  for (Particle* p : technique_->GetActiveParticles())
    if (IsFitParticle(p)) EffectParticle(p, dt);
}

void ParticleAffector::CopyAttributesTo(ParticleAffector& other) const {
  other.name_ = name_;
  other.enabled_ = enabled_;
  other.windowStart_ = windowStart_;
  other.windowEnd_ = windowEnd_;
  other.excluded_ = excluded_;
  // Only the names are copied; the pointers belong to this affector's technique, so the copy looks
  // them up in its own. The clock is not copied either.
  other.ResolveExcludedEmitters();
}

bool ParticleAffector::SetAttribute(uint32_t key, const char* text) {
  static const uint32_t kName = hashString("name"), kEnable = hashString("affect_enable"),
                        kStart = hashString("affect_start"), kEnd = hashString("affect_end"),
                        kExclude = hashString("exclude_emitter"), kExcludeList = hashString("exclude_list");
  using namespace ParticleHelper;
  if (key == kName) {
    name_ = text;
  } else if (key == kEnable) {
    enabled_ = ParseBool(text);
  } else if (key == kStart) {
    // Each bound is clamped against the other, which keeps 0 <= start <= end <= 1. The order of
    // changes matters: with the end at 0.5, a start of 0.6 is stored as 0.5.
    windowStart_ = std::clamp(ParseFloat(text), 0.0f, windowEnd_);
  } else if (key == kEnd) {
    windowEnd_ = std::clamp(ParseFloat(text), windowStart_, 1.0f);
  } else if (key == kExclude) {
    AddEmitterToExclude(text);
  } else if (key == kExcludeList) {
    // Replaces the whole list, while exclude_emitter adds one name to it.
    excluded_.clear();
    std::string_view rest(text ? text : "");
    while (!rest.empty()) {
      const size_t bar = rest.find('|');
      const std::string_view piece = rest.substr(0, bar);
      // Empty pieces are dropped, so "a||b|" gives just a and b.
      if (!piece.empty()) excluded_.emplace_back(piece);
      rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
    }
    ResolveExcludedEmitters();
  } else {
    return false;
  }
  return true;
}

bool ParticleAffector::GetAttribute(const char* name, char* buffer, size_t size) {
  using namespace ParticleHelper;
  const uint32_t key = hashString(name ? name : "");
  if (key == hashString("name")) return WriteText(buffer, size, name_.c_str());
  if (key == hashString("affect_enable")) return WriteText(buffer, size, FormatBool(enabled_));
  if (key == hashString("affect_start")) return WriteText(buffer, size, FormatFloat(windowStart_));
  if (key == hashString("affect_end")) return WriteText(buffer, size, FormatFloat(windowEnd_));
  if (key == hashString("exclude_list")) {
    std::string list;
    for (const Name& n : excluded_) {
      if (!list.empty()) list += '|';
      list += n.c_str();
    }
    return WriteText(buffer, size, list);
  }
  return false;
}

void ParticleAffector::SaveScript(tinyxml2::XMLDocument& doc, tinyxml2::XMLElement* e) {
  using namespace ParticleHelper;
  if (!name_.empty()) saveProperty(doc, e, "name", name_.c_str());
  if (!enabled_) saveProperty(doc, e, "affect_enable", "false");
  // Only values that differ from the defaults are written; a missing key leaves the full window of
  // 0 to 1.
  if (windowStart_ != 0) saveProperty(doc, e, "affect_start", FormatFloat(windowStart_));
  if (windowEnd_ != 1) saveProperty(doc, e, "affect_end", FormatFloat(windowEnd_));
  if (!excluded_.empty()) {
    char buffer[1024];
    GetAttribute("exclude_list", buffer, sizeof buffer);
    saveProperty(doc, e, "exclude_list", buffer);
  }
}

}  // namespace kiln
