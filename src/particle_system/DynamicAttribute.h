#pragma once
// A particle value that varies over an effect's cycle or a particle's life:
// fixed, random in a range (a fresh number on every sample) or a curve
// through (x, y) control points with x in [0, 1]. Values are recycled
// through the data manager's pool; DynamicAttributePtr returns its value
// there (or deletes it once the manager is gone).
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Geometry.h"

namespace kiln {

class SimpleSpline;

class DynamicAttribute {
 public:
  enum Kind : int32_t { None = 0, Fixed = 1, Random = 2, Curved = 3 };
  enum Interpolation : int32_t { Linear = 0, Spline = 1 };

  // Curves are sampled piecewise-linearly while this is set (it is by default).
  static bool& linearOnly();

  explicit DynamicAttribute(Kind kind = None);
  ~DynamicAttribute();
  DynamicAttribute(const DynamicAttribute&) = delete;
  DynamicAttribute& operator=(const DynamicAttribute&) = delete;

  float GetValue(float x);
  // "value", "min", "max", "points" (one "x y") and "point_list" ("x y|x y...").
  bool SetAttribute(uint32_t keyHash, const char* text);
  void SetInterpolationType(int32_t type);
  void Reset(Kind kind);
  void CopyAttributesTo(DynamicAttribute& other) const;

  Kind kind() const { return kind_; }
  int32_t interpolation() const { return interpolation_; }
  float value() const { return value_; }
  float minValue() const { return min_; }
  float maxValue() const { return max_; }
  const std::vector<Vec2>& points() const { return points_; }
  void SetValue(float v) { value_ = v; }
  void SetRange(float low, float high) { min_ = low; max_ = high; }
  void AddPoint(float x, float y) { points_.push_back(Vec2(x, y)); }
  // Appends the "|"-separated points of `text`, then sorts all points by x.
  void AddPointList(const char* text);
  void SortPoints();

 private:
  float sampleCurve(float x);
  void buildSpline();

  Kind kind_;
  float value_ = 0;
  float min_ = 0, max_ = 0;
  std::vector<Vec2> points_;
  int32_t interpolation_ = Linear;
  size_t cursor_ = 0;
  float lastX_ = 0;
  float xRange_ = 0;
  std::unique_ptr<SimpleSpline> spline_;
};

// Returns a value to the data manager's pool.
struct DynamicAttributeReturn {
  void operator()(DynamicAttribute* value) const;
};
using DynamicAttributePtr = std::unique_ptr<DynamicAttribute, DynamicAttributeReturn>;

}  // namespace kiln
