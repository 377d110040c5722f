#pragma once
// A cubic Hermite spline through a list of points, tangents from the
// neighbours (closed when the first and last points are equal). Shared by
// curved particle values, the path follower and keyframe animation.
#include <cstddef>
#include <vector>

#include "engine/core/Mat4.h"

namespace kiln {

class SimpleSpline {
 public:
  void AddPoint(const Vec3& p);
  // Out-of-range indices are ignored.
  void UpdatePoint(size_t index, const Vec3& p);
  void Clear();
  // (0, 0, 0) for an index out of range.
  Vec3 GetPoint(size_t index) const;
  size_t GetNumPoints() const { return points_.size(); }
  // Over the whole spline, t in [0, 1].
  Vec3 Interpolate(float t) const;
  // Within segment `index`, t in [0, 1].
  Vec3 Interpolate(size_t index, float t) const;
  void SetAutoCalculate(bool flag) { autoCalculate_ = flag; }
  void RecalcTangents();

 private:
  std::vector<Vec3> points_;
  std::vector<Vec3> tangents_;
  bool autoCalculate_ = true;
};

}  // namespace kiln
