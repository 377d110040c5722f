#pragma once
// Plain keys and dynamic values of the emitter and affector kinds, kept as
// tables so that setting, reading back, copying and writing a script stay
// in step for every key of a kind.
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>

#include <tinyxml2.h>

#include "app/StringHash.h"
#include "engine/core/Mat4.h"
#include "particle_system/DynamicAttribute.h"
#include "particle_system/ParticleAttribute.h"
#include "particle_system/ParticleDataManager.h"
#include "particle_system/ParticleHelper.h"

namespace kiln {

// One plain key of kind T: its name and the member it sets.
template <class T>
struct KeyField {
  const char* key;
  std::variant<float T::*, int32_t T::*, bool T::*, Vec3 T::*> member;
};

template <class T>
class KeyTable {
 public:
  template <size_t N>
  explicit KeyTable(const KeyField<T> (&fields)[N]) : fields_(fields), count_(N) {}

  // The field of `key`, or null.
  const KeyField<T>* find(uint32_t key) const {
    for (size_t i = 0; i < count_; ++i)
      if (hashString(fields_[i].key) == key) return &fields_[i];
    return nullptr;
  }

  bool set(T& object, uint32_t key, const char* text) const {
    const KeyField<T>* f = find(key);
    if (!f) return false;
    using namespace ParticleHelper;
    std::visit(
        [&](auto member) {
          using V = std::remove_reference_t<decltype(object.*member)>;
          if constexpr (std::is_same_v<V, float>) object.*member = ParseFloat(text);
          else if constexpr (std::is_same_v<V, int32_t>) object.*member = ParseInt(text);
          else if constexpr (std::is_same_v<V, bool>) object.*member = ParseBool(text);
          else object.*member = ParseVec3(text, object.*member);
        },
        f->member);
    return true;
  }

  std::string text(const T& object, const KeyField<T>& f) const {
    using namespace ParticleHelper;
    return std::visit(
        [&](auto member) -> std::string {
          using V = std::remove_cv_t<std::remove_reference_t<decltype(object.*member)>>;
          if constexpr (std::is_same_v<V, float>) return FormatFloat(object.*member);
          else if constexpr (std::is_same_v<V, int32_t>) return FormatInt(object.*member);
          else if constexpr (std::is_same_v<V, bool>) return FormatBool(object.*member);
          else return FormatVec3(object.*member);
        },
        f.member);
  }

  bool get(const T& object, const char* name, char* buffer, size_t size) const {
    const KeyField<T>* f = find(hashString(name ? name : ""));
    return f && ParticleHelper::WriteText(buffer, size, text(object, *f));
  }

  void copy(const T& from, T& to) const {
    for (size_t i = 0; i < count_; ++i)
      std::visit([&](auto member) { to.*member = from.*member; }, fields_[i].member);
  }

  // Writes the keys whose value differs from `defaults`.
  void save(const T& object, const T& defaults, tinyxml2::XMLDocument& doc, tinyxml2::XMLElement* e) const {
    for (size_t i = 0; i < count_; ++i) {
      const KeyField<T>& f = fields_[i];
      const bool same = std::visit([&](auto member) { return object.*member == defaults.*member; }, f.member);
      if (!same) saveProperty(doc, e, f.key, text(object, f));
    }
  }

 private:
  const KeyField<T>* fields_;
  size_t count_;
};

// Dynamic values by key, each with the number used while it is unset.
template <size_t N>
class DynSlots {
 public:
  DynSlots(const char* const (&keys)[N], const float (&fallbacks)[N]) : keys_(keys), fallbacks_(fallbacks) {}

  int index(uint32_t key) const {
    for (size_t i = 0; i < N; ++i)
      if (hashString(keys_[i]) == key) return static_cast<int>(i);
    return -1;
  }
  bool has(size_t i) const { return slots_[i] != nullptr; }
  bool isCurve(size_t i) const { return slots_[i] && slots_[i]->kind() == DynamicAttribute::Curved; }
  float sample(size_t i, float x) const {
    const DynamicAttribute* v = slots_[i].get();
    if (!v) return fallbacks_[i];
    // A fixed value needs no call per particle.
    return v->kind() == DynamicAttribute::Fixed ? v->value() : slots_[i]->GetValue(x);
  }

  // The text form of a dynamic value under one of the keys.
  bool setText(uint32_t key, const char* text) {
    const int i = index(key);
    if (i < 0) return false;
    slots_[i] = ParticleHelper::ParseDynamicText(text);
    return true;
  }
  bool setDyn(uint32_t key, DynamicAttributePtr& value) {
    const int i = index(key);
    if (i < 0) return false;
    slots_[i] = std::move(value);
    return true;
  }
  bool get(const char* name, char* buffer, size_t size) const {
    const int i = index(hashString(name ? name : ""));
    if (i < 0) return false;
    return ParticleHelper::WriteText(buffer, size,
                                     slots_[i] ? ParticleHelper::FormatDynamic(*slots_[i])
                                               : ParticleHelper::FormatFloat(fallbacks_[i]));
  }
  void copyTo(DynSlots& other) const {
    for (size_t i = 0; i < N; ++i) {
      other.slots_[i].reset();
      if (!slots_[i]) continue;
      other.slots_[i] = SharedParticleDataMgr()->CreateDynamicAttribute(slots_[i]->kind());
      slots_[i]->CopyAttributesTo(*other.slots_[i]);
    }
  }
  void save(tinyxml2::XMLDocument& doc, tinyxml2::XMLElement* e) const {
    for (size_t i = 0; i < N; ++i)
      if (slots_[i]) saveDynamic(doc, e, keys_[i], *slots_[i]);
  }

 private:
  const char* const* keys_;
  const float* fallbacks_;
  DynamicAttributePtr slots_[N];
};

}  // namespace kiln
