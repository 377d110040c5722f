#pragma once
// PolySpriteUI: a SpriteUI that draws its picture on a polygon given in
// texture coordinates (a convex or concave outline cut into triangles by
// the caller). When the picture arrives the polygon is laid over the
// texture at its pixel size and the anchor point moves to the polygon's
// center (see getCenter). Drawn as one indexed triangle draw whose
// vertices and indices are copied into the command, so the node may go
// before the render thread runs it.
#include <cstdint>
#include <vector>

#include "csprite/SpriteUI.h"
#include "engine/render/RenderTypes.h"

namespace kiln {

class PolySpriteUI : public SpriteUI {
 public:
  static constexpr uint32_t kMinVertices = 3;
  static constexpr uint32_t kMaxVertices = 65536;  // indices are 16-bit

  // `n` texture coordinates (u, v pairs, v from the top row) and
  // (n - 2) x 3 indices. Null (logged) for fewer than 3 or more than 65536
  // points, an index that names no point, or a resource name that fails
  // at once. Autoreleased.
  static PolySpriteUI* create(const char* resName, const float* uv, uint32_t n, const uint32_t* indices);
  // Four points in picture coordinates (0..1, y up): the triangles (0, 1, 2)
  // and (0, 3, 2).
  static PolySpriteUI* create(const char* resName, const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d);
  // Any number of picture-coordinate points (y up), cut as a fan from the
  // first: (0, i, i + 1).
  static PolySpriteUI* createFan(const char* resName, const std::vector<Vec2>& points);

  PolySpriteUI() = default;
  ~PolySpriteUI() override;

  bool initWithUV(const float* uv, const uint32_t* indices, uint32_t n);
  void releasePoly();

  // The SpriteUI behaviour, then the polygon at the texture's pixel size
  // and the anchor point at its center.
  void OnTextureFinish(SpriteFrame* frame) override;
  // (0, 0) without polygon; otherwise halfway between the first point and
  // the lower left corner of the points' bounds.
  Vec2 getCenter() const;
  // The anchor point at `point` of the texture's size (kept for a texture
  // without size).
  void translate(const Vec2& point);

  void draw(Renderer& renderer, const Mat4& transform) override;

  uint32_t getVertexCount() const { return vertexCount_; }
  const std::vector<Vec2>& getPositions() const { return positions_; }
  const std::vector<Tex2F>& getTexCoords() const { return texCoords_; }
  const std::vector<uint16_t>& getIndices() const { return indices_; }

 private:
  uint32_t vertexCount_ = 0;
  std::vector<Vec2> positions_;   // content coordinates
  std::vector<Tex2F> texCoords_;
  std::vector<uint16_t> indices_;  // (n - 2) x 3
  std::vector<Color4B> colours_;   // opaque white
  std::vector<V3F_C4B_T2F> vertices_;  // the draw's copy (kept to spare allocations)
};

}  // namespace kiln
