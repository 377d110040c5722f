/*
 * Yields a float for a given x in one of four ways: a fixed value, a random one between two
 * limits, a point on a curve, or x itself. Curves need their points in ascending x, which
 * SortPoints and AddPointList establish. Sampling a curve changes the object: it moves a cursor
 * and may build a cached spline, and both depend on the current points.
 */
#include "particle_system/DynamicAttribute.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "app/StringHash.h"
#include "particle_system/ParticleDataManager.h"
#include "particle_system/ParticleRandom.h"
#include "particle_system/SimpleSpline.h"

namespace kiln {

bool& DynamicAttribute::linearOnly() {
  // On by default, so Spline curves are sampled as straight segments until this shared switch is
  // turned off.
  static bool on = true;
  return on;
}

DynamicAttribute::DynamicAttribute(Kind kind) : kind_(kind) {}
DynamicAttribute::~DynamicAttribute() = default;

void DynamicAttribute::Reset(Kind kind) {
  kind_ = kind;
  value_ = min_ = max_ = 0;
  points_.clear();
  interpolation_ = Linear;
  cursor_ = 0;
  lastX_ = 0;
  xRange_ = 0;
  spline_.reset();
}

void DynamicAttribute::SetInterpolationType(int32_t type) {
  interpolation_ = type == Spline ? Spline : Linear;
  spline_.reset();
}

float DynamicAttribute::GetValue(float x) {
  switch (kind_) {
    case Fixed: return value_;
    case Random: return min_ + (max_ - min_) * ParticleRandom::unit();
    case Curved: return sampleCurve(x);
    default: return x;
  }
}

float DynamicAttribute::sampleCurve(float x) {
  const size_t n = points_.size();
  if (n == 0) return 0;
  if (n == 1) return points_[0].y;  // no segment to follow
  if (interpolation_ == Spline && !linearOnly()) {
    if (!spline_) buildSpline();
    const float t = xRange_ > 0 ? (x - points_[0].x) / xRange_ : 0;
    return spline_->Interpolate(std::clamp(t, 0.0f, 1.0f)).y;
  }
  // cursor_ is the first point beyond x, so a rising x resumes from it; an equal, smaller or NaN x
  // searches from the start.
  if (!(x > lastX_)) cursor_ = 0;
  lastX_ = x;
  while (cursor_ < n && !(x < points_[cursor_].x)) ++cursor_;
  if (cursor_ >= n) {
    cursor_ = n - 1;
    return points_[n - 1].y;
  }
  // Below the first point the first segment is extended.
  const size_t i = cursor_ == 0 ? 0 : cursor_ - 1;
  // For points (0, 0), (10, 5), (20, 1) and x = 15, cursor_ is 2, so a is the second point and the
  // result is 5 - 4 * 5 / 10 = 3.
  const Vec2& a = points_[i];
  const Vec2& b = points_[i + 1];
  const float width = b.x - a.x;
  if (!(width != 0)) return a.y;
  return a.y + (b.y - a.y) * (x - a.x) / width;
}

void DynamicAttribute::buildSpline() {
  spline_ = std::make_unique<SimpleSpline>();
  spline_->SetAutoCalculate(false);
  for (const Vec2& p : points_) spline_->AddPoint(Vec3(p.x, p.y, 0));
  spline_->RecalcTangents();
}

void DynamicAttribute::SortPoints() {
  // Stable, so points with equal x keep their order and can form a jump: with (5, 0) before (5,
  // 1), x = 5 gives 1.
  std::stable_sort(points_.begin(), points_.end(), [](const Vec2& a, const Vec2& b) { return a.x < b.x; });
  xRange_ = points_.empty() ? 0 : points_.back().x - points_.front().x;
  cursor_ = 0;
  lastX_ = 0;
  spline_.reset();
}

void DynamicAttribute::AddPointList(const char* text) {
  std::string_view rest(text ? text : "");
  while (!rest.empty()) {
    const size_t bar = rest.find('|');
    const std::string_view piece = rest.substr(0, bar);
    rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
    if (piece.empty()) continue;
    char buffer[128];
    // sscanf needs a terminated string, which a piece of a string_view is not. Pieces are cut at
    // 127 characters, and a missing number stays 0.
    const size_t n = std::min(piece.size(), sizeof buffer - 1);
    std::memcpy(buffer, piece.data(), n);
    buffer[n] = '\0';
    float x = 0, y = 0;
    std::sscanf(buffer, "%f %f", &x, &y);
    points_.push_back(Vec2(x, y));
  }
  SortPoints();
}

bool DynamicAttribute::SetAttribute(uint32_t keyHash, const char* text) {
  static const uint32_t kValue = hashString("value"), kMin = hashString("min"), kMax = hashString("max"),
                        kPoints = hashString("points"), kPointList = hashString("point_list");
  if (!text) text = "";
  if (keyHash == kValue) {
    value_ = static_cast<float>(std::strtod(text, nullptr));
  } else if (keyHash == kMin) {
    min_ = static_cast<float>(std::strtod(text, nullptr));
  } else if (keyHash == kMax) {
    max_ = static_cast<float>(std::strtod(text, nullptr));
  } else if (keyHash == kPoints) {
    float x = 0, y = 0;
    std::sscanf(text, "%f %f", &x, &y);
    // Appended without sorting: points must arrive in ascending x or be put in order with
    // SortPoints.
    points_.push_back(Vec2(x, y));
    xRange_ = points_.back().x - points_.front().x;
    spline_.reset();
  } else if (keyHash == kPointList) {
    AddPointList(text);
  } else {
    return false;
  }
  return true;
}

void DynamicAttribute::CopyAttributesTo(DynamicAttribute& other) const {
  // Also clears the copy's cursor and spline. other must be a different object, as Reset empties
  // the points before they are copied.
  other.Reset(kind_);
  other.value_ = value_;
  other.min_ = min_;
  other.max_ = max_;
  other.points_ = points_;
  other.interpolation_ = interpolation_;
  other.xRange_ = xRange_;
}

void DynamicAttributeReturn::operator()(DynamicAttribute* value) const { ParticleDataManager::ReturnDynamicAttribute(value); }

}  // namespace kiln
