/*
 * Provides points, sizes, rectangles and colours as plain floats with memberwise, exact
 * comparison. Rect builds its edges from origin and size, and its tests assume that width and
 * height aren't negative.
 */
#pragma once
// Plain value types shared by the engine and the system.
#include <algorithm>

namespace kiln {

struct Vec2 {
  float x = 0, y = 0;
  Vec2() = default;
  Vec2(float x_, float y_) : x(x_), y(y_) {}
  bool operator==(const Vec2&) const = default;
};

struct Size {
  float width = 0, height = 0;
  Size() = default;
  Size(float w, float h) : width(w), height(h) {}
  bool operator==(const Size&) const = default;
};

struct Rect {
  Vec2 origin;
  Size size;
  Rect() = default;
  Rect(float x, float y, float w, float h) : origin(x, y), size(w, h) {}
  float getMinX() const { return origin.x; }
  float getMinY() const { return origin.y; }
  float getMaxX() const { return origin.x + size.width; }
  float getMaxY() const { return origin.y + size.height; }
  // All four edges count as inside, so a point on a border shared by two rectangles is in both.
  bool containsPoint(const Vec2& p) const {
    return p.x >= getMinX() && p.x <= getMaxX() && p.y >= getMinY() && p.y <= getMaxY();
  }
  // Rectangles that merely touch intersect: x from 0 to 10 meets x from 10 to 15.
  bool intersectsRect(const Rect& r) const {
    return !(getMaxX() < r.getMinX() || r.getMaxX() < getMinX() || getMaxY() < r.getMinY() ||
             r.getMaxY() < getMinY());
  }
  bool operator==(const Rect&) const = default;
};

struct Color4F {
  // Defaults to opaque black.
  float r = 0, g = 0, b = 0, a = 1;
  bool operator==(const Color4F&) const = default;
};

}  // namespace kiln
