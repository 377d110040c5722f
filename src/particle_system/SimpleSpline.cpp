/*
 * Runs a smooth curve through a list of points. Changing a point recalculates the tangents if
 * autoCalculate_ is set; otherwise RecalcTangents has to be called before interpolating. The
 * one-argument Interpolate picks the segment and hands it to the other, which blends points and
 * tangents.
 */
#include "particle_system/SimpleSpline.h"

#include <cmath>

namespace kiln {

void SimpleSpline::AddPoint(const Vec3& p) {
  points_.push_back(p);
  if (autoCalculate_) RecalcTangents();
}

void SimpleSpline::UpdatePoint(size_t index, const Vec3& p) {
  if (index >= points_.size()) return;
  points_[index] = p;
  if (autoCalculate_) RecalcTangents();
}

void SimpleSpline::Clear() {
  points_.clear();
  tangents_.clear();
}

Vec3 SimpleSpline::GetPoint(size_t index) const { return index < points_.size() ? points_[index] : Vec3(); }

void SimpleSpline::RecalcTangents() {
  const size_t n = points_.size();
  tangents_.assign(n, Vec3());
  // Fewer than two points have no neighbours to take a tangent from.
  if (n < 2) return;
  // Equal end points make a loop. The last point repeats the first, so the neighbour before point
  // 0 is n - 2.
  const bool closed = points_[0] == points_[n - 1];
  for (size_t i = 0; i < n; ++i) {
    if (i == 0) {
      tangents_[i] = closed ? (points_[1] - points_[n - 2]) * 0.5f : (points_[1] - points_[0]) * 0.5f;
    } else if (i == n - 1) {
      tangents_[i] = closed ? tangents_[0] : (points_[i] - points_[i - 1]) * 0.5f;
    } else {
      tangents_[i] = (points_[i + 1] - points_[i - 1]) * 0.5f;
    }
  }
}

Vec3 SimpleSpline::Interpolate(size_t index, float t) const {
  if (points_.empty()) return Vec3();
  if (index >= points_.size()) index = points_.size() - 1;
  if (t == 0 || index + 1 >= points_.size()) return points_[index];
  if (t == 1) return points_[index + 1];
  const float t2 = t * t, t3 = t2 * t;
  const Vec3& p0 = points_[index];
  const Vec3& p1 = points_[index + 1];
  const Vec3 m0 = index < tangents_.size() ? tangents_[index] : Vec3();
  const Vec3 m1 = index + 1 < tangents_.size() ? tangents_[index + 1] : Vec3();
  // Cubic Hermite weights: halfway they are 0.5 and 0.5 for the points, 0.125 and -0.125 for the
  // tangents.
  return p0 * (2 * t3 - 3 * t2 + 1) + p1 * (-2 * t3 + 3 * t2) + m0 * (t3 - 2 * t2 + t) + m1 * (t3 - t2);
}

Vec3 SimpleSpline::Interpolate(float t) const {
  if (points_.size() < 2) return points_.empty() ? Vec3() : points_[0];
  // With 5 points, t = 0.6 gives s = 2.4: segment 2, at 0.4.
  const float s = t * static_cast<float>(points_.size() - 1);
  const float segment = std::floor(s);
  // Catches negative t and NaN before the unsigned conversion.
  if (!(segment >= 0)) return points_[0];
  return Interpolate(static_cast<size_t>(segment), s - segment);
}

}  // namespace kiln
