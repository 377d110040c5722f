/*
 * Places newly emitted particles on or in a shape, and for circles and spheres can also aim them
 * outwards. Kinds with settings of their own list them in a static key table used for setting,
 * reading, copying and saving; keys they do not know go on to ParticleEmitter. Setting and copying
 * also refresh values derived from the fields, such as half-axes, an orientation or a running
 * point. The position step of circle and sphere stores the latest point for the direction step, so
 * position must come first for each particle.
 */
#include "particle_system/ParticleEmitterKinds.h"

#include <cmath>
#include <string>
#include <string_view>

#include "particle_system/ParticleDataManager.h"
#include "particle_system/ParticleFactories.h"
#include "particle_system/ParticleKeyTable.h"
#include "particle_system/ParticleRandom.h"

namespace kiln {
namespace {

constexpr float kDegreesToRadians = 0.017453f;

// The rotation taking (0, 1, 0) to `normal` (unit). Opposite normals turn
// 180 degrees about X, where the shortest arc has no axis.
Quaternion rotationFromUp(const Vec3& normal) {
  const Vec3 up(0, 1, 0);
  const float d = up.dot(normal);
  // This close to up (about 0.08 degrees) the cross product below is almost zero and gives no
  // usable axis.
  if (d > 0.999999f) return Quaternion();
  if (d < -0.999999f) return Quaternion::fromAxisAngle(Vec3(1, 0, 0), 3.14159265f);
  // Both vectors have length one, so d is the cosine of the angle. A normal of (1, 0, 0) gives d =
  // 0, axis (0, 0, -1) and a quarter turn.
  return Quaternion::fromAxisAngle(up.cross(normal), std::acos(d));
}

// The draws sit in named variables because C++ leaves the evaluation order of call arguments open;
// this way x, y and z take their random numbers in a fixed order.
Vec3 symmetric3() {
  const float x = ParticleRandom::range(-1, 1);
  const float y = ParticleRandom::range(-1, 1);
  const float z = ParticleRandom::range(-1, 1);
  return Vec3(x, y, z);
}

}  // namespace

// ---------------------------------------------------------------- Box

BoxEmitter::BoxEmitter(ParticleTechnique* t) : ParticleEmitter("Box", t) { updateHalfAxes(); }

const KeyTable<BoxEmitter>& BoxEmitter::keys() {
  static const KeyField<BoxEmitter> fields[] = {{"size", &BoxEmitter::size_}, {"box_dir", &BoxEmitter::boxDirection_}};
  static const KeyTable<BoxEmitter> table(fields);
  return table;
}

// Must run after either field changes, or particles keep filling the old box. With a unit
// direction, a size of (10, 4, 2) gives half-axes of length 5, 2 and 1.
void BoxEmitter::updateHalfAxes() {
  const Vec3 up = PerpendicularUp(boxDirection_);
  halfAxes_[0] = up.cross(boxDirection_) * (size_.x * 0.5f);
  halfAxes_[1] = up * (size_.y * 0.5f);
  halfAxes_[2] = boxDirection_ * (size_.z * 0.5f);
}

// One independent factor from -1 to 1 per half-axis reaches any point of the box: half-lengths 5,
// 2, 1 with factors 0.5, -1, 0 give 2.5 along the first axis and -2 along the second.
void BoxEmitter::InitParticlePos(Particle* p) {
  Vec3 offset;
  for (const Vec3& axis : halfAxes_) offset += axis * ParticleRandom::range(-1, 1);
  p->position = emitterPosition_ + offset;
}

// The cast is unchecked, so the caller must pass another BoxEmitter. The table holds only size and
// direction, hence the half-axes are rebuilt on the target.
void BoxEmitter::CopyAttributesTo(ParticleEmitter& other) const {
  ParticleEmitter::CopyAttributesTo(other);
  auto& o = static_cast<BoxEmitter&>(other);
  keys().copy(*this, o);
  o.updateHalfAxes();
}

bool BoxEmitter::SetAttribute(uint32_t key, const char* text) {
  // Our own names for the three keys that set one side of the size.
  static const uint32_t kWidth = hashString("box_width"), kHeight = hashString("box_height"),
                        kDepth = hashString("box_depth"), kDir = hashString("box_dir");
  if (key == kWidth) size_.x = ParticleHelper::ParseFloat(text);
  else if (key == kHeight) size_.y = ParticleHelper::ParseFloat(text);
  else if (key == kDepth) size_.z = ParticleHelper::ParseFloat(text);
  else if (key == kDir) {
    // A zero box direction keeps the one there was.
    const Vec3 d = ParticleHelper::ParseVec3(text, boxDirection_);
    // The half-axes need a unit direction, so 0 0 5 is stored as (0, 0, 1). A vector with a NaN,
    // or whose squared length overflows, also leaves the previous direction in place.
    if (d.lengthSquared() > 0 && std::isfinite(d.lengthSquared())) boxDirection_ = d.normalized();
  } else if (!keys().set(*this, key, text)) return ParticleEmitter::SetAttribute(key, text);
  updateHalfAxes();
  return true;
}

bool BoxEmitter::GetAttribute(const char* name, char* buffer, size_t size) {
  return keys().get(*this, name, buffer, size) || ParticleEmitter::GetAttribute(name, buffer, size);
}

void BoxEmitter::SaveScript(tinyxml2::XMLDocument& doc, tinyxml2::XMLElement* e) {
  ParticleEmitter::SaveScript(doc, e);
  // The temporary emitter carries the default field values. It is built with a null technique, so
  // the constructors must accept one.
  keys().save(*this, BoxEmitter(nullptr), doc, e);
}

// ---------------------------------------------------------------- Circle

CircleEmitter::CircleEmitter(ParticleTechnique* t) : ParticleEmitter("Circle", t) { updateOrientation(); }

const KeyTable<CircleEmitter>& CircleEmitter::keys() {
  // circle_angle names the same field that InitParticlePos advances, so when stepping, a read,
  // copy or save takes the angle reached so far.
  static const KeyField<CircleEmitter> fields[] = {
      {"circle_x_radius", &CircleEmitter::xRadius_}, {"circle_z_radius", &CircleEmitter::zRadius_},
      {"circle_step", &CircleEmitter::step_},        {"circle_angle", &CircleEmitter::angle_},
      {"circle_random", &CircleEmitter::random_},    {"circle_normal", &CircleEmitter::normal_},
      {"circle_auto_dir", &CircleEmitter::autoDirection_}, {"axis_type", &CircleEmitter::axisType_}};
  static const KeyTable<CircleEmitter> table(fields);
  return table;
}

// Must run after each change of normal_, which has to be a unit vector here.
void CircleEmitter::updateOrientation() { orientation_ = rotationFromUp(normal_); }

void CircleEmitter::InitParticlePos(Particle* p) {
  float angle;
  if (random_) {
    angle = ParticleRandom::unit() * 360;
  } else {
    // The step comes before use: from 0 with a step of 10 the first particle sits at 10 degrees,
    // and the one after 360 at 370 - 360 = 10. One subtraction is enough for steps from 0 to 360.
    angle_ += step_;
    if (angle_ > 360) angle_ -= 360;
    angle = angle_;
  }
  const float a = std::cos(angle * kDegreesToRadians) * xRadius_;
  const float b = std::sin(angle * kDegreesToRadians) * zRadius_;
  // The point is kept as it was before the turn, for InitParticleDirection. Type 2 uses the XY
  // plane, 1 the XZ plane and any other value YZ; with the default radii and type, 90 degrees
  // gives about (0, 32, 0).
  if (axisType_ == 2) lastLocal_ = Vec3(a, b, 0);
  else if (axisType_ == 1) lastLocal_ = Vec3(a, 0, b);
  else lastLocal_ = Vec3(0, a, b);
  p->position = emitterPosition_ + orientation_.rotate(lastLocal_);
}

void CircleEmitter::InitParticleDirection(Particle* p) {
  // A point at the centre (zero radii) has no outward direction: the base one.
  if (autoDirection_ && lastLocal_.lengthSquared() > 0) {
    // This is the line from the centre through the start point, so on an ellipse it is generally
    // not at right angles to the curve.
    p->direction = orientation_.rotate(lastLocal_.normalized());
    return;
  }
  ParticleEmitter::InitParticleDirection(p);
}

void CircleEmitter::CopyAttributesTo(ParticleEmitter& other) const {
  ParticleEmitter::CopyAttributesTo(other);
  auto& o = static_cast<CircleEmitter&>(other);
  keys().copy(*this, o);
  o.updateOrientation();
}

bool CircleEmitter::SetAttribute(uint32_t key, const char* text) {
  // Our own name for the key that sets both radii.
  static const uint32_t kRadius = hashString("circle_radius"), kNormal = hashString("circle_normal");
  if (key == kRadius) {
    xRadius_ = zRadius_ = ParticleHelper::ParseFloat(text);
  } else if (key == kNormal) {
    // A zero normal keeps the one there was.
    const Vec3 n = ParticleHelper::ParseVec3(text, normal_);
    // The acos in rotationFromUp relies on a unit vector. Numbers missing from the text keep their
    // current components, as normal_ is the fallback.
    if (n.lengthSquared() > 0 && std::isfinite(n.lengthSquared())) normal_ = n.normalized();
    updateOrientation();
  } else if (!keys().set(*this, key, text)) {
    return ParticleEmitter::SetAttribute(key, text);
  }
  return true;
}

bool CircleEmitter::GetAttribute(const char* name, char* buffer, size_t size) {
  return keys().get(*this, name, buffer, size) || ParticleEmitter::GetAttribute(name, buffer, size);
}

void CircleEmitter::SaveScript(tinyxml2::XMLDocument& doc, tinyxml2::XMLElement* e) {
  ParticleEmitter::SaveScript(doc, e);
  keys().save(*this, CircleEmitter(nullptr), doc, e);
}

// ---------------------------------------------------------------- Line

LineEmitter::LineEmitter(ParticleTechnique* t) : ParticleEmitter("Line", t) {}

const KeyTable<LineEmitter>& LineEmitter::keys() {
  static const KeyField<LineEmitter> fields[] = {{"start_point", &LineEmitter::startPoint_},
                                                 {"line_direction", &LineEmitter::lineDirection_},
                                                 {"increment", &LineEmitter::increment_},
                                                 {"is_randomized", &LineEmitter::randomized_}};
  static const KeyTable<LineEmitter> table(fields);
  return table;
}

void LineEmitter::InitParticlePos(Particle* p) {
  if (randomized_) {
    p->position = emitterPosition_ + startPoint_ + lineDirection_ * ParticleRandom::unit();
    return;
  }
  // A zero line direction has no unit: the running point stays at the start.
  const Vec3 unit = lineDirection_.normalized();
  // The point moves before it is used, so a line of 10 with an increment of 5 yields 5, 10, 5, 10
  // and not the start itself.
  running_ += unit * increment_;
  p->position = emitterPosition_ + running_;
  // The point used may lie past the end (4, 8, 12 on a line of 10); it
  // starts over once it has reached or passed the end, or fallen behind
  // the start (a negative increment).
  const Vec3 end = startPoint_ + lineDirection_;
  const Vec3 toEnd = running_ - end;
  // The tolerance absorbs rounding from repeated additions; without it a point a hair short of the
  // end would take one more full step beyond it.
  const bool reached = toEnd.length() <= 0.001f;
  const bool passed = !reached && toEnd.dot(unit) > 0;
  // With an increment of -1 on a nonzero line each particle lands 1 before the start, since the
  // point is put back after every use.
  const bool behind = (running_ - startPoint_).dot(unit) < -0.001f;
  if (reached || passed || behind || lineDirection_.lengthSquared() == 0) running_ = startPoint_;
}

void LineEmitter::CopyAttributesTo(ParticleEmitter& other) const {
  ParticleEmitter::CopyAttributesTo(other);
  auto& o = static_cast<LineEmitter&>(other);
  keys().copy(*this, o);
  o.running_ = o.startPoint_;
}

bool LineEmitter::SetAttribute(uint32_t key, const char* text) {
  if (!keys().set(*this, key, text)) return ParticleEmitter::SetAttribute(key, text);
  // A running point left from the old line may lie off the new one, so any key of this class
  // restarts the walk. Base keys have returned above and leave it alone.
  running_ = startPoint_;
  return true;
}

bool LineEmitter::GetAttribute(const char* name, char* buffer, size_t size) {
  return keys().get(*this, name, buffer, size) || ParticleEmitter::GetAttribute(name, buffer, size);
}

void LineEmitter::SaveScript(tinyxml2::XMLDocument& doc, tinyxml2::XMLElement* e) {
  ParticleEmitter::SaveScript(doc, e);
  keys().save(*this, LineEmitter(nullptr), doc, e);
}

// ---------------------------------------------------------------- Position

const KeyTable<PositionEmitter>& PositionEmitter::keys() {
  static const KeyField<PositionEmitter> fields[] = {{"pos_random", &PositionEmitter::random_}};
  static const KeyTable<PositionEmitter> table(fields);
  return table;
}

void PositionEmitter::InitParticlePos(Particle* p) {
  // With no positions listed the particle starts at the emitter (rather
  // than wherever its pooled record was last).
  if (positions_.empty()) {
    p->position = emitterPosition_;
    return;
  }
  size_t index;
  if (random_) {
    // A factor of 0.6 over 4 positions gives 2.4, so index 2. The clamp below covers a product
    // equal to the size, which would read past the end.
    index = static_cast<size_t>(ParticleRandom::unit() * static_cast<float>(positions_.size()));
    if (index >= positions_.size()) index = positions_.size() - 1;
  } else {
    // Wrapping before use lets next_ rest at the size: if another position is appended meanwhile,
    // that one comes next instead of the first.
    if (next_ >= positions_.size()) next_ = 0;
    index = next_++;
  }
  p->position = emitterPosition_ + positions_[index];
}

void PositionEmitter::CopyAttributesTo(ParticleEmitter& other) const {
  ParticleEmitter::CopyAttributesTo(other);
  auto& o = static_cast<PositionEmitter&>(other);
  keys().copy(*this, o);
  o.positions_ = positions_;
  o.next_ = 0;
}

bool PositionEmitter::SetAttribute(uint32_t key, const char* text) {
  static const uint32_t kPosition = hashString("position"), kList = hashString("position_list");
  if (key == kPosition) {
    // Here "position" adds an offset instead of moving the emitter.
    positions_.push_back(ParticleHelper::ParseVec3(text));
  } else if (key == kList) {
    // The text replaces the whole list, and null or empty text leaves it empty. Blank pieces are
    // skipped, so 1 2 3||4 5 6 gives two positions.
    positions_.clear();
    std::string_view rest(text ? text : "");
    while (!rest.empty()) {
      const size_t bar = rest.find('|');
      const std::string piece(rest.substr(0, bar));
      if (piece.find_first_not_of(" \t\r\n") != std::string::npos)
        positions_.push_back(ParticleHelper::ParseVec3(piece.c_str()));
      rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
    }
    next_ = 0;
  } else if (!keys().set(*this, key, text)) {
    return ParticleEmitter::SetAttribute(key, text);
  }
  return true;
}

bool PositionEmitter::GetAttribute(const char* name, char* buffer, size_t size) {
  // positions_ is outside the key table, so its text is built here in the bar-separated form that
  // SetAttribute reads back.
  if (hashString(name ? name : "") == hashString("position_list")) {
    std::string list;
    for (const Vec3& v : positions_) {
      if (!list.empty()) list += '|';
      list += ParticleHelper::FormatVec3(v);
    }
    return ParticleHelper::WriteText(buffer, size, list);
  }
  return keys().get(*this, name, buffer, size) || ParticleEmitter::GetAttribute(name, buffer, size);
}

void PositionEmitter::SaveScript(tinyxml2::XMLDocument& doc, tinyxml2::XMLElement* e) {
  ParticleEmitter::SaveScript(doc, e);
  keys().save(*this, PositionEmitter(nullptr), doc, e);
  if (!positions_.empty()) {
    char buffer[8192];
    GetAttribute("position_list", buffer, sizeof buffer);
    saveProperty(doc, e, "position_list", buffer);
  }
}

// ---------------------------------------------------------------- Sphere

const KeyTable<SphereEmitter>& SphereEmitter::keys() {
  static const KeyField<SphereEmitter> fields[] = {{"sphere_radius", &SphereEmitter::radius_},
                                                   {"sphere_aotu_dir", &SphereEmitter::autoDirection_}};
  static const KeyTable<SphereEmitter> table(fields);
  return table;
}

void SphereEmitter::InitParticlePos(Particle* p) {
  // A (practically never) zero vector has no direction: drawn again.
  Vec3 v = symmetric3();
  // The bound is on the squared length, so it means shorter than 1e-6. The cap of 16 redraws
  // guarantees an end; (1, 0, 0) then steps in so that lastRadial_ keeps unit length.
  for (int tries = 0; v.lengthSquared() < 1e-12f && tries < 16; ++tries) v = symmetric3();
  lastRadial_ = v.lengthSquared() < 1e-12f ? Vec3(1, 0, 0) : v.normalized();
  p->position = emitterPosition_ + lastRadial_ * radius_;
}

void SphereEmitter::InitParticleDirection(Particle* p) {
  if (!autoDirection_) {
    ParticleEmitter::InitParticleDirection(p);
    return;
  }
  // Outwards, turned by the whole angle value (no extra random factor).
  const float angle = sample(Angle);
  // lastRadial_ was set by InitParticlePos and must still belong to this particle.
  p->direction = angle == 0 ? lastRadial_ : Deviate(lastRadial_, PerpendicularUp(lastRadial_), angle);
}

void SphereEmitter::CopyAttributesTo(ParticleEmitter& other) const {
  ParticleEmitter::CopyAttributesTo(other);
  keys().copy(*this, static_cast<SphereEmitter&>(other));
}

bool SphereEmitter::SetAttribute(uint32_t key, const char* text) {
  return keys().set(*this, key, text) || ParticleEmitter::SetAttribute(key, text);
}

bool SphereEmitter::GetAttribute(const char* name, char* buffer, size_t size) {
  return keys().get(*this, name, buffer, size) || ParticleEmitter::GetAttribute(name, buffer, size);
}

void SphereEmitter::SaveScript(tinyxml2::XMLDocument& doc, tinyxml2::XMLElement* e) {
  ParticleEmitter::SaveScript(doc, e);
  keys().save(*this, SphereEmitter(nullptr), doc, e);
}

// ---------------------------------------------------------------- registration

void RegisterEmitterKinds(ParticleDataManager& m) {
  // Each name repeats the one the kind's constructor passes to ParticleEmitter; keep the two
  // equal. The factories store only the pointer, so it must be a string that lasts, such as a
  // literal.
  m.AddEmitterFactory(std::make_unique<ParticleFactoryOf<ParticleEmitter, CircleEmitter>>("Circle"));
  m.AddEmitterFactory(std::make_unique<ParticleFactoryOf<ParticleEmitter, BoxEmitter>>("Box"));
  m.AddEmitterFactory(std::make_unique<ParticleFactoryOf<ParticleEmitter, PointEmitter>>("Point"));
  m.AddEmitterFactory(std::make_unique<ParticleFactoryOf<ParticleEmitter, LineEmitter>>("Line"));
  m.AddEmitterFactory(std::make_unique<ParticleFactoryOf<ParticleEmitter, PositionEmitter>>("Position"));
  m.AddEmitterFactory(std::make_unique<ParticleFactoryOf<ParticleEmitter, SphereEmitter>>("Sphere"));
}

}  // namespace kiln
