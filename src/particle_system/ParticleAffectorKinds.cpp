/*
 * Changes particles frame by frame: colour, size, spin, texture frame, velocity and position, with
 * one affector class per kind of change. Settings arrive as text through SetAttribute, which
 * offers a key to the kind's own fields, then to its dynamic slots where it has them, then to the
 * base class; GetAttribute and SaveScript give the settings back, and CopyAttributesTo hands them
 * to another affector of the same kind. EffectParticle then edits one particle in place, often
 * with a value sampled at its age fraction. Some kinds need an earlier call: InitParticle for a
 * start angle or start frame, PreAffector for the suction target. RegisterAffectorKinds adds a
 * factory for each kind to the data manager.
 */
#include "particle_system/ParticleAffectorKinds.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/core/Quaternion.h"
#include "particle_system/ParticleDataManager.h"
#include "particle_system/ParticleEmitter.h"
#include "particle_system/ParticleFactories.h"
#include "particle_system/ParticleRandom.h"
#include "particle_system/ParticleTechnique.h"

namespace kiln {
namespace {

constexpr float kDegreesToRadians = 0.017453f;

// Tests the squared length, so one comparison covers several bad inputs: NaN fails l > 0, and an
// infinite component fails isfinite. Lengths whose square leaves the float range are refused too,
// for example 1e20 (overflows) or 1e-30 (underflows to 0).
bool finiteNonZero(const Vec3& v) {
  const float l = v.lengthSquared();
  return l > 0 && std::isfinite(l);
}

// Splits "a|b|c", skipping empty pieces.
template <class F>
void forEachPiece(const char* text, F&& f) {
  // A string_view must not be built from a null pointer, so null text becomes empty and the
  // callback is not called.
  std::string_view rest(text ? text : "");
  while (!rest.empty()) {
    const size_t bar = rest.find('|');
    // With no bar left, find gives npos and substr takes the whole rest. The copy into a
    // std::string gives the callback a terminated string; a string_view into the middle of the
    // text would run on past the bar.
    const std::string piece(rest.substr(0, bar));
    // A piece of nothing but white space counts as empty, so "a| |b" gives two calls.
    if (piece.find_first_not_of(" \t\r\n") != std::string::npos) f(piece.c_str());
    // An empty rest ends the loop, both after the last piece and after a trailing bar.
    rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
  }
}

}  // namespace

// ---------------------------------------------------------------- Colour

void ColourAffector::AddColour(float age, const Color4F& colour) {
  // Finds the first entry not younger than the new age. Inserting there keeps map_ sorted, which
  // the binary search in ColourAt depends on.
  auto it = std::lower_bound(map_.begin(), map_.end(), age, [](const auto& e, float a) { return e.first < a; });
  // The first colour given for an age wins. Keeping ages distinct also keeps ColourAt from
  // dividing by a zero gap between neighbours.
  if (it != map_.end() && it->first == age) return;
  map_.insert(it, {age, colour});
}

Color4F ColourAffector::ColourAt(float age) const {
  // With no entries the answer is opaque white.
  if (map_.empty()) return Color4F{1, 1, 1, 1};
  auto upper = std::upper_bound(map_.begin(), map_.end(), age, [](float a, const auto& e) { return a < e.first; });
  // Before the first entry there is nothing to step back to, so the first entry itself becomes the
  // lower one.
  auto lower = upper == map_.begin() ? upper : upper - 1;
  // At or past the last entry its colour holds. This also covers a map with a single entry, which
  // has no second one to blend with.
  if (lower + 1 == map_.end()) return lower->second;
  const auto& a = *lower;
  const auto& b = *(lower + 1);
  // Unclamped: an age below the first key extrapolates from the first two
  // entries (the renderer clamps when it turns colours into bytes).
  const float t = (age - a.first) / (b.first - a.first);
  return Color4F{a.second.r + (b.second.r - a.second.r) * t, a.second.g + (b.second.g - a.second.g) * t,
                 a.second.b + (b.second.b - a.second.b) * t, a.second.a + (b.second.a - a.second.a) * t};
}

// An empty map fits no particle. EffectParticle does not check for this itself and would overwrite
// the particle's colour with the white from ColourAt.
bool ColourAffector::IsFitParticle(Particle* p) { return !map_.empty() && ParticleAffector::IsFitParticle(p); }

void ColourAffector::EffectParticle(Particle* p, float dt) {
  (void)dt;
  // The colour is set outright from the age, not accumulated, so the result does not depend on the
  // frame time.
  p->colour = ColourAt(AgeFraction(*p));
}

// The cast is unchecked: other must be a ColourAffector. The same rule holds for CopyAttributesTo
// in the other kinds here.
void ColourAffector::CopyAttributesTo(ParticleAffector& other) const {
  ParticleAffector::CopyAttributesTo(other);
  static_cast<ColourAffector&>(other).map_ = map_;
}

// "time_colour" adds one entry to the map, while "time_colour_list" replaces the whole map. Both
// count as handled even when the text is null or malformed, so such a key is not passed on to the
// base class.
bool ColourAffector::SetAttribute(uint32_t key, const char* text) {
  static const uint32_t kOne = hashString("time_colour"), kList = hashString("time_colour_list");
  auto addEntry = [this](const char* entry) {
    char* rest = nullptr;
    // strtof leaves rest just behind the number, and what follows is parsed as the colour.
    const float age = std::strtof(entry, &rest);
    // strtof also accepts "nan" and "inf". A NaN age compares false with everything and would
    // break the order of map_.
    if (rest == entry || !std::isfinite(age)) return;  // no age: not an entry
    AddColour(age, ParticleHelper::ParseColour(rest, Color4F{1, 1, 1, 1}));
  };
  if (key == kOne) {
    if (text) addEntry(text);
  } else if (key == kList) {
    // Clearing comes first because AddColour ignores an age that is already there; old entries
    // would otherwise win over the new list. Null or blank text therefore empties the map.
    map_.clear();
    forEachPiece(text, addEntry);
  } else {
    return ParticleAffector::SetAttribute(key, text);
  }
  return true;
}

bool ColourAffector::GetAttribute(const char* name, char* buffer, size_t size) {
  // Just the list form can be read back here; "time_colour" goes on to the base class like an
  // unknown name.
  if (hashString(name ? name : "") != hashString("time_colour_list"))
    return ParticleAffector::GetAttribute(name, buffer, size);
  std::string list;
  for (const auto& e : map_) {
    if (!list.empty()) list += '|';
    // Age, space, colour, with bars between entries: the same form that SetAttribute splits and
    // parses for "time_colour_list".
    list += ParticleHelper::FormatFloat(e.first) + " " + ParticleHelper::FormatColour(e.second);
  }
  return ParticleHelper::WriteText(buffer, size, list);
}

void ColourAffector::SaveScript(tinyxml2::XMLDocument& doc, tinyxml2::XMLElement* e) {
  ParticleAffector::SaveScript(doc, e);
  // No property is written for an empty map.
  if (map_.empty()) return;
  char buffer[8192];
  GetAttribute("time_colour_list", buffer, sizeof buffer);
  saveProperty(doc, e, "time_colour_list", buffer);
}

// ---------------------------------------------------------------- LinearForce

namespace {
// The position of a name in this table is the slot number that dyn_.sample takes; the fallback
// table below runs parallel to it. The other kinds pair their tables in the same way.
const char* const kForceKeys[] = {"dyn_force"};
const float kForceFallback[] = {100};
}  // namespace

LinearForceAffector::LinearForceAffector(ParticleTechnique* t)
    : ParticleAffector("LinearForce", t), dyn_(kForceKeys, kForceFallback) {}

const KeyTable<LinearForceAffector>& LinearForceAffector::keys() {
  // These strings are what scripts contain, for loading as well as saving, so they must stay
  // exactly as spelled for existing scripts to be read.
  static const KeyField<LinearForceAffector> fields[] = {{"force_vector", &LinearForceAffector::forceVector_},
                                                         {"froce_app", &LinearForceAffector::application_}};
  static const KeyTable<LinearForceAffector> table(fields);
  return table;
}

// The force is the vector scaled by "dyn_force" at the particle's age. With vector (0, -1, 0), a
// value of 100 and a frame of 0.02, mode 1 adds (0, -2, 0) to the direction. The other mode
// ignores dt and goes halfway to the force on each call: (10, 0, 0) becomes (5, -50, 0), then
// (2.5, -75, 0).
void LinearForceAffector::EffectParticle(Particle* p, float dt) {
  const Vec3 force = forceVector_ * dyn_.sample(0, AgeFraction(*p));
  // A particle that ends within this frame feels the force just for the time it has left: with
  // 0.01 to live and a frame of 0.03, 0.01 is used.
  if (application_ == 1) p->direction += force * std::min(dt, p->timeToLive);
  else p->direction = (p->direction + force) * 0.5f;
}

void LinearForceAffector::CopyAttributesTo(ParticleAffector& other) const {
  ParticleAffector::CopyAttributesTo(other);
  auto& o = static_cast<LinearForceAffector&>(other);
  // Copies the fields listed in keys(). A new setting that is in neither the table nor dyn_ has to
  // be copied by hand here.
  keys().copy(*this, o);
  dyn_.copyTo(o.dyn_);
}

bool LinearForceAffector::SetAttribute(uint32_t key, const char* text) {
  // The first part to recognise the key ends the chain, so the kind's own names take precedence
  // over those of the base class.
  return keys().set(*this, key, text) || dyn_.setText(key, text) || ParticleAffector::SetAttribute(key, text);
}
bool LinearForceAffector::GetAttribute(const char* name, char* buffer, size_t size) {
  return keys().get(*this, name, buffer, size) || dyn_.get(name, buffer, size) ||
         ParticleAffector::GetAttribute(name, buffer, size);
}
// Unlike SetAttribute, this has no step to the base class: the answer is whatever the dynamic
// slots say about the key.
bool LinearForceAffector::SetDynAttrib(uint32_t key, DynamicAttributePtr& value) { return dyn_.setDyn(key, value); }
void LinearForceAffector::SaveScript(tinyxml2::XMLDocument& doc, tinyxml2::XMLElement* e) {
  ParticleAffector::SaveScript(doc, e);
  // The temporary supplies the default values to compare with. It has no technique, so
  // constructors of these kinds must accept null and must not use it.
  keys().save(*this, LinearForceAffector(nullptr), doc, e);
  dyn_.save(doc, e);
}

// ---------------------------------------------------------------- Randomiser

const KeyTable<RandomiserAffector>& RandomiserAffector::keys() {
  static const KeyField<RandomiserAffector> fields[] = {
      {"max_deviation", &RandomiserAffector::maxDeviation_},
      {"is_random_direction", &RandomiserAffector::randomDirection_}};
  static const KeyTable<RandomiserAffector> table(fields);
  return table;
}

// Each axis moves by up to its deviation times the technique's default size, per unit of time.
// With deviation 1, width 64, a draw of 0.75 and a frame of 0.02, x changes by 0.5 * 64 * 0.02 =
// 0.64. The technique is used unchecked, so this must not run on an affector built with null.
void RandomiserAffector::EffectParticle(Particle* p, float dt) {
  const float w = technique_->GetDefaultWidth(), h = technique_->GetDefaultHeight(), d = technique_->GetDefaultDepth();
  // Drawing into named variables fixes the order x, y, z. As arguments of one constructor call the
  // draws could be evaluated in any order, and a repeated random sequence could then give
  // different offsets.
  const float rx = ParticleRandom::unit(), ry = ParticleRandom::unit(), rz = ParticleRandom::unit();
  const Vec3 offset =
      Vec3(maxDeviation_.x * (2 * rx - 1) * w, maxDeviation_.y * (2 * ry - 1) * h, maxDeviation_.z * (2 * rz - 1) * d) *
      dt;
  // On the direction the jitter builds up into a drift of the velocity; on the position it shakes
  // the particle and leaves its velocity alone.
  if (randomDirection_) p->direction += offset;
  else p->position += offset;
}

void RandomiserAffector::CopyAttributesTo(ParticleAffector& other) const {
  ParticleAffector::CopyAttributesTo(other);
  keys().copy(*this, static_cast<RandomiserAffector&>(other));
}

bool RandomiserAffector::SetAttribute(uint32_t key, const char* text) {
  // Our own names for the three keys that set one component of the deviation.
  static const uint32_t kX = hashString("max_deviation_x"), kY = hashString("max_deviation_y"),
                        kZ = hashString("max_deviation_z");
  // These three names are for setting only: they are not in keys(), and SaveScript writes the
  // combined "max_deviation" instead.
  if (key == kX) maxDeviation_.x = ParticleHelper::ParseFloat(text);
  else if (key == kY) maxDeviation_.y = ParticleHelper::ParseFloat(text);
  else if (key == kZ) maxDeviation_.z = ParticleHelper::ParseFloat(text);
  else return keys().set(*this, key, text) || ParticleAffector::SetAttribute(key, text);
  return true;
}
bool RandomiserAffector::GetAttribute(const char* name, char* buffer, size_t size) {
  return keys().get(*this, name, buffer, size) || ParticleAffector::GetAttribute(name, buffer, size);
}
void RandomiserAffector::SaveScript(tinyxml2::XMLDocument& doc, tinyxml2::XMLElement* e) {
  ParticleAffector::SaveScript(doc, e);
  keys().save(*this, RandomiserAffector(nullptr), doc, e);
}

// ---------------------------------------------------------------- Rotation

namespace {
// Slot 0 is read once, in InitParticle, and slot 1 on each call of EffectParticle.
const char* const kRotationKeys[] = {"rot_start_angle", "rot_speed"};
const float kRotationFallback[] = {0, 0};

// Degrees kept in [0, 360) whatever the speed's sign (370 reads 10).
float wrapDegrees(float degrees) {
  // The common case (a small step past 360) without a division.
  if (degrees >= 0 && degrees < 360) return degrees;
  // One subtraction is enough below 720: 370 gives 10.
  if (degrees >= 360 && degrees < 720) return degrees - 360;
  // NaN fails both range tests above and ends here along with the infinities. Without this, fmod
  // would return NaN and the particle's rotation could not recover, since each frame adds to the
  // last.
  if (!std::isfinite(degrees)) return 0;
  // fmod keeps the sign of its input: -750 gives -30, which the next line turns into 330.
  float r = std::fmod(degrees, 360.0f);
  if (r < 0) r += 360;
  // A tiny negative rest such as -0.000001 plus 360 rounds to exactly 360 in a float, which lies
  // outside the range; it becomes 0.
  return r >= 360 ? 0 : r;
}
}  // namespace

RotationAffector::RotationAffector(ParticleTechnique* t)
    : ParticleAffector("Rotation", t), dyn_(kRotationKeys, kRotationFallback) {}

// Sets the angle that EffectParticle then turns further, so it has to run before the first frame.
// The old rotation is overwritten.
void RotationAffector::InitParticle(Particle* p) { p->rotation = wrapDegrees(dyn_.sample(0, AgeFraction(*p))); }

void RotationAffector::EffectParticle(Particle* p, float dt) {
  // Every kind of value is sampled at the age (a fixed one ignores it).
  const float speed = dyn_.sample(1, AgeFraction(*p));
  // The speed is in degrees per unit of time: 350 with speed 90 and a frame of 0.2 gives 368,
  // stored as 8. Wrapping on each call keeps the sum small, so small steps are not lost to float
  // rounding.
  p->rotation = wrapDegrees(p->rotation + speed * dt);
}

void RotationAffector::CopyAttributesTo(ParticleAffector& other) const {
  ParticleAffector::CopyAttributesTo(other);
  dyn_.copyTo(static_cast<RotationAffector&>(other).dyn_);
}
bool RotationAffector::SetAttribute(uint32_t key, const char* text) {
  return dyn_.setText(key, text) || ParticleAffector::SetAttribute(key, text);
}
bool RotationAffector::GetAttribute(const char* name, char* buffer, size_t size) {
  return dyn_.get(name, buffer, size) || ParticleAffector::GetAttribute(name, buffer, size);
}
bool RotationAffector::SetDynAttrib(uint32_t key, DynamicAttributePtr& value) { return dyn_.setDyn(key, value); }
void RotationAffector::SaveScript(tinyxml2::XMLDocument& doc, tinyxml2::XMLElement* e) {
  ParticleAffector::SaveScript(doc, e);
  dyn_.save(doc, e);
}

// ---------------------------------------------------------------- Scale

namespace {
// Slots 0 to 2 follow the order of dims in EffectParticle; slot 3 is used for all three sizes when
// "is_all_scale" is set.
const char* const kScaleKeys[] = {"scale_x", "scale_y", "scale_z", "scale_xyz"};
const float kScaleFallback[] = {64, 64, 64, 64};
}  // namespace

ScaleAffector::ScaleAffector(ParticleTechnique* t) : ParticleAffector("Scale", t), dyn_(kScaleKeys, kScaleFallback) {}

const KeyTable<ScaleAffector>& ScaleAffector::keys() {
  static const KeyField<ScaleAffector> fields[] = {{"is_all_scale", &ScaleAffector::allScale_},
                                                   {"scale_fixed", &ScaleAffector::fixed_}};
  static const KeyTable<ScaleAffector> table(fields);
  return table;
}

// Emitters that were themselves emitted as particles are left out, so their sizes stay as they
// are.
bool ScaleAffector::IsFitParticle(Particle* p) { return !p->isEmittedEmitter() && ParticleAffector::IsFitParticle(p); }

// In fixed mode the sampled value becomes the size. Otherwise it is a growth rate that is added,
// not multiplied: width 10 with value 64 and a frame of 0.5 gives 42.
void ScaleAffector::EffectParticle(Particle* p, float dt) {
  const float age = AgeFraction(*p);
  // Growth stops at the end of the particle's life, even in the middle of a frame.
  const float d = std::min(dt, p->timeToLive);
  float* dims[3] = {&p->width, &p->height, &p->depth};
  if (allScale_) {
    // Sampled once for all three sizes, so they get the same value even if two samples at one age
    // could differ.
    const float v = dyn_.sample(3, age);
    for (float* dim : dims) *dim = fixed_ ? v : *dim + v * d;
  } else {
    for (size_t i = 0; i < 3; ++i) {
      // A size without a value of its own is left alone; sampling its slot anyway would change a
      // size that the script never mentioned.
      if (!dyn_.has(i)) continue;
      const float v = dyn_.sample(i, age);
      *dims[i] = fixed_ ? v : *dims[i] + v * d;
    }
  }
  // Written as not greater than 0 so that NaN is reset to 0 as well as negative sizes from a
  // shrinking rate.
  for (float* dim : dims)
    if (!(*dim > 0)) *dim = 0;
}

void ScaleAffector::CopyAttributesTo(ParticleAffector& other) const {
  ParticleAffector::CopyAttributesTo(other);
  auto& o = static_cast<ScaleAffector&>(other);
  keys().copy(*this, o);
  dyn_.copyTo(o.dyn_);
}
bool ScaleAffector::SetAttribute(uint32_t key, const char* text) {
  return keys().set(*this, key, text) || dyn_.setText(key, text) || ParticleAffector::SetAttribute(key, text);
}
bool ScaleAffector::GetAttribute(const char* name, char* buffer, size_t size) {
  return keys().get(*this, name, buffer, size) || dyn_.get(name, buffer, size) ||
         ParticleAffector::GetAttribute(name, buffer, size);
}
bool ScaleAffector::SetDynAttrib(uint32_t key, DynamicAttributePtr& value) { return dyn_.setDyn(key, value); }
void ScaleAffector::SaveScript(tinyxml2::XMLDocument& doc, tinyxml2::XMLElement* e) {
  ParticleAffector::SaveScript(doc, e);
  keys().save(*this, ScaleAffector(nullptr), doc, e);
  dyn_.save(doc, e);
}

// ---------------------------------------------------------------- TextureAnimator

const KeyTable<TextureAnimatorAffector>& TextureAnimatorAffector::keys() {
  static const KeyField<TextureAnimatorAffector> fields[] = {
      {"row_num", &TextureAnimatorAffector::rows_},         {"col_num", &TextureAnimatorAffector::columns_},
      {"anim_num", &TextureAnimatorAffector::animNum_},     {"time_step", &TextureAnimatorAffector::timeStep_},
      {"amin_type", &TextureAnimatorAffector::animType_},   {"start_frame", &TextureAnimatorAffector::startFrame_},
      {"random_start", &TextureAnimatorAffector::randomStart_}};
  static const KeyTable<TextureAnimatorAffector> table(fields);
  return table;
}

int32_t TextureAnimatorAffector::FrameCount() const {
  // Multiplied in 64 bits because the product can exceed 32: 100000 rows by 100000 columns is
  // 10000000000, which is then clamped to INT32_MAX. Zero or negative grid numbers count as 1.
  const int64_t grid = static_cast<int64_t>(std::max(rows_, 1)) * std::max(columns_, 1);
  const int64_t count = countFromAnimNum_ ? animNum_ : grid;
  // The lower bound of 1 matters to FrameOf, which takes a remainder by this count.
  return static_cast<int32_t>(std::clamp<int64_t>(count, 1, INT32_MAX));
}

bool TextureAnimatorAffector::IsFitParticle(Particle* p) {
  return !p->isEmittedEmitter() && ParticleAffector::IsFitParticle(p);
}

// Picks the frame that FrameOf later counts from, so it has to run before the first
// EffectParticle.
void TextureAnimatorAffector::InitParticle(Particle* p) {
  const int32_t count = FrameCount();
  // The small subtraction keeps a draw of exactly 1 in range: with 8 frames 7.999999 is cut to 7,
  // the last frame. It is done in double because a float would round 64 - 0.000001 back to 64.
  p->startFrame = randomStart_ ? static_cast<int32_t>((static_cast<double>(count) - 0.000001) * ParticleRandom::unit())
                               : startFrame_;
}

// Counts whole time steps since birth and adds the start frame. With step 0.2, 4 frames and start
// frame 3, age 0.5 gives 2 steps and frame (2 + 3) % 4 = 1. Playing once, the steps stop at 3, so
// the animation ends on (3 + 3) % 4 = 2, the frame before the one it started on.
int32_t TextureAnimatorAffector::FrameOf(const Particle& p) const {
  const int64_t count = FrameCount();
  double n = 0;
  // A zero or negative step leaves n at 0, so the particle stays on its start frame and nothing is
  // divided by zero.
  if (timeStep_ > 0) n = std::trunc((p.totalTimeToLive - p.timeToLive) / timeStep_);
  // Covers a result that overflowed or is NaN, and a particle with more time to live than its
  // total.
  if (!std::isfinite(n) || n < 0) n = 0;
  // Converting a double too large for the integer type is undefined, so the count is capped before
  // the cast.
  if (n > 1e9) n = 1e9;
  int64_t frame = static_cast<int64_t>(n);
  if (animType_ == 1) frame = std::min<int64_t>(frame, count - 1);  // play once
  // A negative start frame counts as 0. The sum is done in 64 bits, so a large start frame cannot
  // overflow it.
  frame += std::max(p.startFrame, 0);
  frame %= count;
  return static_cast<int32_t>(frame < 0 ? frame + count : frame);
}

// Frames are numbered along the columns, row by row. In a grid of 2 rows by 4 columns, frame 5 is
// row 1, column 1, and texRect becomes 0.25, 0.5, 0.5, 1: column start, row start, column end, row
// end, as fractions of the texture.
void TextureAnimatorAffector::EffectParticle(Particle* p, float dt) {
  (void)dt;
  // Uses the same lower bound of 1 as FrameCount, so the divisions below never meet a zero.
  const int32_t columns = std::max(columns_, 1), rows = std::max(rows_, 1);
  const int32_t frame = FrameOf(*p);
  const int32_t i = frame / columns, j = frame % columns;
  p->texRect[0] = static_cast<float>(j) / static_cast<float>(columns);
  p->texRect[1] = static_cast<float>(i) / static_cast<float>(rows);
  p->texRect[2] = static_cast<float>(j + 1) / static_cast<float>(columns);
  p->texRect[3] = static_cast<float>(i + 1) / static_cast<float>(rows);
}

void TextureAnimatorAffector::CopyAttributesTo(ParticleAffector& other) const {
  ParticleAffector::CopyAttributesTo(other);
  auto& o = static_cast<TextureAnimatorAffector&>(other);
  keys().copy(*this, o);
  // This flag has no key, so the table copy misses it; without this line a copy could count its
  // frames from the grid instead of "anim_num".
  o.countFromAnimNum_ = countFromAnimNum_;
}

bool TextureAnimatorAffector::SetAttribute(uint32_t key, const char* text) {
  static const uint32_t kRows = hashString("row_num"), kColumns = hashString("col_num"),
                        kAnimNum = hashString("anim_num");
  // The value is stored first. Past this line the key is known to be in the table, and just the
  // choice of count source remains.
  if (!keys().set(*this, key, text)) return ParticleAffector::SetAttribute(key, text);
  // The frame count follows whichever of the grid and "anim_num" came last.
  if (key == kAnimNum) countFromAnimNum_ = true;
  else if (key == kRows || key == kColumns) countFromAnimNum_ = false;
  return true;
}
bool TextureAnimatorAffector::GetAttribute(const char* name, char* buffer, size_t size) {
  return keys().get(*this, name, buffer, size) || ParticleAffector::GetAttribute(name, buffer, size);
}
// The order of the properties carries meaning: on loading, SetAttribute lets the last of the grid
// and "anim_num" decide the frame count. A default value that decides must therefore be written
// out, and a grid that decides must be repeated after "anim_num". For 2 rows, 4 columns and an
// overruled "anim_num" of 5, the second "row_num" brings the count back from 5 to 8.
void TextureAnimatorAffector::SaveScript(tinyxml2::XMLDocument& doc, tinyxml2::XMLElement* e) {
  ParticleAffector::SaveScript(doc, e);
  // The grid first, then "anim_num" when it decides the count.
  TextureAnimatorAffector defaults(nullptr);
  keys().save(*this, defaults, doc, e);
  // The table save leaves out defaults. With a 2 by 4 grid and a deciding "anim_num" of 1, the
  // reloaded effect would otherwise show 8 frames instead of 1.
  if (countFromAnimNum_ && animNum_ == defaults.animNum_) saveProperty(doc, e, "anim_num", ParticleHelper::FormatInt(animNum_));
  // A grid given after "anim_num" decides the count: it comes last again.
  if (!countFromAnimNum_ && animNum_ != defaults.animNum_) saveProperty(doc, e, "row_num", ParticleHelper::FormatInt(rows_));
}

// ---------------------------------------------------------------- PathFollower

void PathFollowerAffector::EffectParticle(Particle* p, float dt) {
  (void)dt;
  // Without points the particle keeps its own position.
  if (spline_.GetNumPoints() == 0) return;
  // The spline point replaces the position outright, with no offset for the technique, so earlier
  // position changes in the frame are lost. The age fraction is capped at 1 to keep a particle
  // past its lifetime at the end of the path.
  p->position = spline_.Interpolate(std::min(AgeFraction(*p), 1.0f));
}

void PathFollowerAffector::CopyAttributesTo(ParticleAffector& other) const {
  ParticleAffector::CopyAttributesTo(other);
  auto& o = static_cast<PathFollowerAffector&>(other);
  // AddPoint appends, so without clearing, the copy would follow its old points and then the new
  // ones.
  o.spline_.Clear();
  for (size_t i = 0; i < spline_.GetNumPoints(); ++i) o.spline_.AddPoint(spline_.GetPoint(i));
}

bool PathFollowerAffector::SetAttribute(uint32_t key, const char* text) {
  if (key != hashString("pf_pos")) return ParticleAffector::SetAttribute(key, text);
  // Each "pf_pos" adds one point, so the order in the script is the order along the path, and
  // setting the key again extends the path instead of replacing it.
  spline_.AddPoint(ParticleHelper::ParseVec3(text));
  return true;
}
bool PathFollowerAffector::GetAttribute(const char* name, char* buffer, size_t size) {
  if (hashString(name ? name : "") != hashString("pf_pos")) return ParticleAffector::GetAttribute(name, buffer, size);
  std::string list;
  for (size_t i = 0; i < spline_.GetNumPoints(); ++i) {
    if (!list.empty()) list += '|';
    list += ParticleHelper::FormatVec3(spline_.GetPoint(i));
  }
  return ParticleHelper::WriteText(buffer, size, list);
}
void PathFollowerAffector::SaveScript(tinyxml2::XMLDocument& doc, tinyxml2::XMLElement* e) {
  ParticleAffector::SaveScript(doc, e);
  // One property per point, in path order, matches the single point that SetAttribute adds per
  // call.
  for (size_t i = 0; i < spline_.GetNumPoints(); ++i)
    saveProperty(doc, e, "pf_pos", ParticleHelper::FormatVec3(spline_.GetPoint(i)));
}

// ---------------------------------------------------------------- Elasticity

const KeyTable<ElasticityAffector>& ElasticityAffector::keys() {
  static const KeyField<ElasticityAffector> fields[] = {{"time_start", &ElasticityAffector::timeStart_},
                                                        {"offset_radius", &ElasticityAffector::offsetRadius_},
                                                        {"distance_factor", &ElasticityAffector::distanceFactor_},
                                                        {"reverse_limit", &ElasticityAffector::reverseLimit_},
                                                        {"reverse_factor", &ElasticityAffector::reverseFactor_}};
  static const KeyTable<ElasticityAffector> table(fields);
  return table;
}

void ElasticityAffector::EffectParticle(Particle* p, float dt) {
  // The difference is the particle's age in time units, not the age fraction used elsewhere, so
  // "time_start" means the same for short and long lives.
  if (p->totalTimeToLive - p->timeToLive < timeStart_) return;
  // As the effects were tuned: a local technique uses the position itself
  // (pointing away from the technique), a world one the way back to it.
  Vec3 v = technique_->IsLocal() ? p->position : technique_->GetWorldPosition() - p->position;
  const float rx = ParticleRandom::range(-1, 1), ry = ParticleRandom::range(-1, 1), rz = ParticleRandom::range(-1, 1);
  // Shifts the pull by up to "offset_radius" on each axis, drawn anew on each call, so particles
  // do not all aim at exactly one point.
  v += Vec3(rx, ry, rz) * offsetRadius_;
  const float length = v.length();
  if (!(length > 0) || !std::isfinite(length)) return;  // no way to pull
  const Vec3 n = v * (1.0f / length);
  // Slows a fast particle that is not moving along the pull, so it turns round sooner. With the
  // default limit 32 and factor 0.95, a speed of 40 drops to 38. The factor applies once per call
  // and is not scaled by dt.
  if (p->direction.length() > reverseLimit_ && p->direction.dot(n) <= 0) p->direction *= reverseFactor_;
  // The pull grows with the square of the distance: with the default factor 0.0075 it is 75 per
  // unit of time at distance 100 and 300 at distance 200.
  p->direction += n * (length * length * distanceFactor_ * dt);
}

void ElasticityAffector::CopyAttributesTo(ParticleAffector& other) const {
  ParticleAffector::CopyAttributesTo(other);
  keys().copy(*this, static_cast<ElasticityAffector&>(other));
}
bool ElasticityAffector::SetAttribute(uint32_t key, const char* text) {
  return keys().set(*this, key, text) || ParticleAffector::SetAttribute(key, text);
}
bool ElasticityAffector::GetAttribute(const char* name, char* buffer, size_t size) {
  return keys().get(*this, name, buffer, size) || ParticleAffector::GetAttribute(name, buffer, size);
}
void ElasticityAffector::SaveScript(tinyxml2::XMLDocument& doc, tinyxml2::XMLElement* e) {
  ParticleAffector::SaveScript(doc, e);
  keys().save(*this, ElasticityAffector(nullptr), doc, e);
}

// ---------------------------------------------------------------- Deflector

namespace {
const char* const kBounceKeys[] = {"plane_bounce"};
const float kBounceFallback[] = {1};
}  // namespace

DeflectorAffector::DeflectorAffector(ParticleTechnique* t)
    : ParticleAffector("Deflector", t), dyn_(kBounceKeys, kBounceFallback) {}

const KeyTable<DeflectorAffector>& DeflectorAffector::keys() {
  static const KeyField<DeflectorAffector> fields[] = {{"plane_point", &DeflectorAffector::planePoint_},
                                                       {"plane_normal", &DeflectorAffector::planeNormal_}};
  static const KeyTable<DeflectorAffector> table(fields);
  return table;
}

// Mirrors a step that would cross the plane. Take normal (0, 1, 0), a plane through the origin,
// height 1 and direction -100 with a frame of 0.02: the step is -2, f is 1 and e is -2, so the
// plane is met at t = 0.5. The remaining -1 is mirrored to 1, and a bounce of 0.5 leaves the
// particle at height 0.5 with direction +100.
void DeflectorAffector::EffectParticle(Particle* p, float dt) {
  const Vec3& n = planeNormal_;
  // Makes n.dot(x) + offset zero on the plane. As SetAttribute stores a unit normal, f below is
  // the true distance, and the mirroring formula needs that unit length too.
  const float offset = -n.dot(planePoint_);
  const Vec3 step = p->direction * dt;
  const float e = n.dot(step);
  const float f = n.dot(p->position) + offset;
  // From the positive side onto or through the plane; a step along the
  // plane (e = 0) does not cross it.
  if (step.length() < 0.000001f || f + e > 0 || f < -0.000001f || !(e < 0)) return;
  // A particle lying a hair behind the plane, within the tolerance above, gives a slightly
  // negative share of the step; clamping makes it bounce from where it is.
  const float t = std::clamp(f / -e, 0.0f, 1.0f);
  const Vec3 onPlane = p->position + step * t;
  const Vec3 rest = step * (1 - t);
  const float bounce = dyn_.sample(0, AgeFraction(*p));
  // The rest of the step, mirrored and scaled by the bounce, leaves the plane again.
  p->position = onPlane + (rest - n * (2 * rest.dot(n))) * bounce;
  // The direction is mirrored without the bounce factor, so its length is kept.
  p->direction = p->direction - n * (2 * p->direction.dot(n));
}

void DeflectorAffector::CopyAttributesTo(ParticleAffector& other) const {
  ParticleAffector::CopyAttributesTo(other);
  auto& o = static_cast<DeflectorAffector&>(other);
  keys().copy(*this, o);
  dyn_.copyTo(o.dyn_);
}
bool DeflectorAffector::SetAttribute(uint32_t key, const char* text) {
  // Caught before the key table, which would store the vector as given; EffectParticle relies on a
  // normal of length 1.
  if (key == hashString("plane_normal")) {
    // A zero normal keeps the one there was.
    const Vec3 n = ParticleHelper::ParseVec3(text, planeNormal_);
    // A refused vector still counts as handled, so the key does not travel on to the base class.
    if (finiteNonZero(n)) planeNormal_ = n.normalized();
    return true;
  }
  return keys().set(*this, key, text) || dyn_.setText(key, text) || ParticleAffector::SetAttribute(key, text);
}
bool DeflectorAffector::GetAttribute(const char* name, char* buffer, size_t size) {
  return keys().get(*this, name, buffer, size) || dyn_.get(name, buffer, size) ||
         ParticleAffector::GetAttribute(name, buffer, size);
}
bool DeflectorAffector::SetDynAttrib(uint32_t key, DynamicAttributePtr& value) { return dyn_.setDyn(key, value); }
void DeflectorAffector::SaveScript(tinyxml2::XMLDocument& doc, tinyxml2::XMLElement* e) {
  ParticleAffector::SaveScript(doc, e);
  keys().save(*this, DeflectorAffector(nullptr), doc, e);
  dyn_.save(doc, e);
}

// ---------------------------------------------------------------- Vortex

namespace {
const char* const kVortexKeys[] = {"vortex_rot_speed"};
const float kVortexFallback[] = {60};
}  // namespace

VortexAffector::VortexAffector(ParticleTechnique* t) : ParticleAffector("Vortex", t), dyn_(kVortexKeys, kVortexFallback) {}

const KeyTable<VortexAffector>& VortexAffector::keys() {
  static const KeyField<VortexAffector> fields[] = {{"vortex_vec", &VortexAffector::axis_}};
  static const KeyTable<VortexAffector> table(fields);
  return table;
}

// Turns the particle about the axis by the speed in degrees: speed 60 over a frame of 0.5 is 30
// degrees, or about 0.5236 radians.
void VortexAffector::EffectParticle(Particle* p, float dt) {
  const float speed = dyn_.sample(0, AgeFraction(*p));
  const Quaternion q = Quaternion::fromAxisAngle(axis_, speed * dt * kDegreesToRadians);
  if (technique_->IsLocal()) {
    // Positions in a local technique are relative to it, so the axis already passes through their
    // origin.
    p->position = q.rotate(p->position);
  } else {
    const Vec3& centre = technique_->GetWorldPosition();
    // In world space the axis has to pass through the technique, so its position is taken off
    // before the turn and added back after.
    p->position = centre + q.rotate(p->position - centre);
  }
  // The direction turns by the same angle, so the particle's own motion stays in step with the
  // swirl. It is not a place, so no centre is involved.
  p->direction = q.rotate(p->direction);
}

void VortexAffector::CopyAttributesTo(ParticleAffector& other) const {
  ParticleAffector::CopyAttributesTo(other);
  auto& o = static_cast<VortexAffector&>(other);
  keys().copy(*this, o);
  dyn_.copyTo(o.dyn_);
}
bool VortexAffector::SetAttribute(uint32_t key, const char* text) {
  if (key == hashString("vortex_vec")) {
    // A zero axis keeps the one there was.
    const Vec3 v = ParticleHelper::ParseVec3(text, axis_);
    if (finiteNonZero(v)) axis_ = v;
    return true;
  }
  // The key table is not asked here because its single entry, "vortex_vec", is dealt with above.
  return dyn_.setText(key, text) || ParticleAffector::SetAttribute(key, text);
}
bool VortexAffector::GetAttribute(const char* name, char* buffer, size_t size) {
  return keys().get(*this, name, buffer, size) || dyn_.get(name, buffer, size) ||
         ParticleAffector::GetAttribute(name, buffer, size);
}
bool VortexAffector::SetDynAttrib(uint32_t key, DynamicAttributePtr& value) { return dyn_.setDyn(key, value); }
void VortexAffector::SaveScript(tinyxml2::XMLDocument& doc, tinyxml2::XMLElement* e) {
  ParticleAffector::SaveScript(doc, e);
  keys().save(*this, VortexAffector(nullptr), doc, e);
  dyn_.save(doc, e);
}

// ---------------------------------------------------------------- Suction

namespace {
const char* const kSuctionKeys[] = {"suction_force"};
const float kSuctionFallback[] = {64};
}  // namespace

SuctionAffector::SuctionAffector(ParticleTechnique* t)
    : ParticleAffector("Suction", t), dyn_(kSuctionKeys, kSuctionFallback) {}

const KeyTable<SuctionAffector>& SuctionAffector::keys() {
  static const KeyField<SuctionAffector> fields[] = {{"suction_pos", &SuctionAffector::position_},
                                                     {"suction_cv", &SuctionAffector::collideVisible_},
                                                     {"suction_type", &SuctionAffector::type_}};
  static const KeyTable<SuctionAffector> table(fields);
  return table;
}

void SuctionAffector::PreAffector(float dt) {
  (void)dt;
  // EffectParticle aims at target_, not position_, so this has to run before the particles are
  // handled and again after the position changes. It also fills target_ in a fresh copy, since
  // CopyAttributesTo does not carry it over.
  target_ = position_;
}

// Pulls with the same strength at any distance, since the vector is divided by its length: with
// force 64 and a frame of 0.5 the pull is 32 long, whether the target is 100 or 500 away.
void SuctionAffector::EffectParticle(Particle* p, float dt) {
  const float force = dyn_.sample(0, AgeFraction(*p));
  const Vec3 v = target_ - p->position;
  const float length = v.length();
  // With "suction_cv" set, particles near the target are not ended and go on being pulled.
  if (length < 8 && !collideVisible_) {
    p->timeToLive = -1;  // reached the target: it expires next frame
    return;
  }
  // Reached at zero distance when "suction_cv" is set; the division by length below would then
  // give NaN.
  if (!(length > 0) || !std::isfinite(length)) return;  // on the target: no way to pull
  const Vec3 pull = v * (force * dt / length);
  // On the position the pull moves the particle for this frame alone; on the direction it adds up
  // from frame to frame as acceleration.
  if (type_ != 0) p->position += pull;
  else p->direction += pull;
}

void SuctionAffector::CopyAttributesTo(ParticleAffector& other) const {
  ParticleAffector::CopyAttributesTo(other);
  auto& o = static_cast<SuctionAffector&>(other);
  keys().copy(*this, o);
  dyn_.copyTo(o.dyn_);
}
bool SuctionAffector::SetAttribute(uint32_t key, const char* text) {
  return keys().set(*this, key, text) || dyn_.setText(key, text) || ParticleAffector::SetAttribute(key, text);
}
bool SuctionAffector::GetAttribute(const char* name, char* buffer, size_t size) {
  return keys().get(*this, name, buffer, size) || dyn_.get(name, buffer, size) ||
         ParticleAffector::GetAttribute(name, buffer, size);
}
bool SuctionAffector::SetDynAttrib(uint32_t key, DynamicAttributePtr& value) { return dyn_.setDyn(key, value); }
void SuctionAffector::SaveScript(tinyxml2::XMLDocument& doc, tinyxml2::XMLElement* e) {
  ParticleAffector::SaveScript(doc, e);
  keys().save(*this, SuctionAffector(nullptr), doc, e);
  dyn_.save(doc, e);
}

// ---------------------------------------------------------------- registration

void RegisterAffectorKinds(ParticleDataManager& m) {
  // Each name matches the one that the kind's constructor passes to ParticleAffector, and the two
  // must be changed together. A new kind needs its own line here, and the manager takes ownership
  // of the factory.
  m.AddAffectorFactory(std::make_unique<ParticleFactoryOf<ParticleAffector, ColourAffector>>("Colour"));
  m.AddAffectorFactory(std::make_unique<ParticleFactoryOf<ParticleAffector, LinearForceAffector>>("LinearForce"));
  m.AddAffectorFactory(std::make_unique<ParticleFactoryOf<ParticleAffector, RandomiserAffector>>("Randomiser"));
  m.AddAffectorFactory(std::make_unique<ParticleFactoryOf<ParticleAffector, RotationAffector>>("Rotation"));
  m.AddAffectorFactory(std::make_unique<ParticleFactoryOf<ParticleAffector, ScaleAffector>>("Scale"));
  m.AddAffectorFactory(
      std::make_unique<ParticleFactoryOf<ParticleAffector, TextureAnimatorAffector>>("TextureAnimator"));
  m.AddAffectorFactory(std::make_unique<ParticleFactoryOf<ParticleAffector, PathFollowerAffector>>("PathFollower"));
  m.AddAffectorFactory(std::make_unique<ParticleFactoryOf<ParticleAffector, ElasticityAffector>>("Elasticity"));
  m.AddAffectorFactory(std::make_unique<ParticleFactoryOf<ParticleAffector, DeflectorAffector>>("Deflector"));
  m.AddAffectorFactory(std::make_unique<ParticleFactoryOf<ParticleAffector, VortexAffector>>("Vortex"));
  m.AddAffectorFactory(std::make_unique<ParticleFactoryOf<ParticleAffector, SuctionAffector>>("Suction"));
}

}  // namespace kiln
