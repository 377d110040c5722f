/*
 * Draws a sprite's picture on an indexed triangle mesh instead of a rectangle. The create
 * functions reduce their input to texture coordinates and indices, which initWithUV checks and
 * copies. The positions depend on the picture's size, so they are worked out when OnTextureFinish
 * runs, which also moves the anchor point. draw then joins positions, colours and texture
 * coordinates into vertices. A vertexCount_ of 0 means there is no polygon, and layout and drawing
 * both stop on it.
 */
#include "csprite/PolySpriteUI.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/render/GLProgramState.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture2D.h"

namespace kiln {
namespace {
constexpr uint32_t kTriangles = 4;  // GL_TRIANGLES
}  // namespace

// The polygon also has to be in place before the request because OnTextureFinish lays out nothing
// while there are no points.
PolySpriteUI* PolySpriteUI::create(const char* resName, const float* uv, uint32_t n, const uint32_t* indices) {
  auto* sprite = new PolySpriteUI;
  // The polygon first: a refused polygon makes no request.
  const bool ok = sprite->init() && sprite->initWithUV(uv, indices, n) && sprite->initWithResFile(resName);
  return static_cast<PolySpriteUI*>(finish(sprite, ok));
}

PolySpriteUI* PolySpriteUI::create(const char* resName, const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d) {
  // Picture y runs upwards and v downwards, hence the flip: the lower left corner (0, 0) becomes
  // (0, 1).
  const float uv[] = {a.x, 1 - a.y, b.x, 1 - b.y, c.x, 1 - c.y, d.x, 1 - d.y};
  const uint32_t indices[] = {0, 1, 2, 0, 3, 2};
  return create(resName, uv, 4, indices);
}

PolySpriteUI* PolySpriteUI::createFan(const char* resName, const std::vector<Vec2>& points) {
  if (points.size() < kMinVertices || points.size() > kMaxVertices) {
    log("PolySpriteUI: a polygon of %zu points cannot be drawn", points.size());
    return nullptr;
  }
  std::vector<float> uv;
  for (const Vec2& p : points) {
    uv.push_back(p.x);
    uv.push_back(1 - p.y);
  }
  std::vector<uint32_t> indices;
  // Gives the n - 2 triangles that initWithUV expects: five points yield (0, 1, 2), (0, 2, 3) and
  // (0, 3, 4).
  for (uint32_t i = 1; i + 1 < points.size(); ++i) indices.insert(indices.end(), {0, i, i + 1});
  return create(resName, uv.data(), static_cast<uint32_t>(points.size()), indices.data());
}

PolySpriteUI::~PolySpriteUI() { releasePoly(); }

// The caller must supply 2n floats and (n - 2) x 3 indices, as the array lengths cannot be checked
// here. The old polygon goes first, so a refusal leaves the node without one.
bool PolySpriteUI::initWithUV(const float* uv, const uint32_t* indices, uint32_t n) {
  releasePoly();
  if (!uv || !indices || n < kMinVertices || n > kMaxVertices) {
    log("PolySpriteUI: a polygon of %u points cannot be drawn", n);
    return false;
  }
  const size_t indexCount = (static_cast<size_t>(n) - 2) * 3;
  // Every index is tested before anything is stored. With n at most 65536, an index that passes is
  // at most 65535 and survives the cast to 16 bits below.
  for (size_t i = 0; i < indexCount; ++i) {
    if (indices[i] >= n) {
      log("PolySpriteUI: index %u names no point of the %u", indices[i], n);
      return false;
    }
  }
  // Placeholders until a picture arrives and OnTextureFinish computes the real positions.
  positions_.assign(n, Vec2());
  texCoords_.resize(n);
  for (uint32_t i = 0; i < n; ++i) texCoords_[i] = Tex2F{uv[2 * i], uv[2 * i + 1]};
  indices_.resize(indexCount);
  for (size_t i = 0; i < indexCount; ++i) indices_[i] = static_cast<uint16_t>(indices[i]);
  colours_.assign(n, Color4B(255, 255, 255, 255));
  vertexCount_ = n;
  return true;
}

void PolySpriteUI::releasePoly() {
  vertexCount_ = 0;
  positions_.clear();
  texCoords_.clear();
  indices_.clear();
  colours_.clear();
}

void PolySpriteUI::OnTextureFinish(SpriteFrame* frame) {
  // Holds a reference across the base call, so the members used afterwards still exist if that
  // call leads to the node being released elsewhere.
  RefPtr<PolySpriteUI> keep(this);
  SpriteUI::OnTextureFinish(frame);
  Texture2D* texture = getTexture();
  if (!texture || vertexCount_ == 0) return;
  // Turns v back to y upwards: on a 200 x 100 texture, (0.5, 0.25) is placed at (100, 75).
  const Size size = texture->getContentSize();
  for (uint32_t i = 0; i < vertexCount_; ++i)
    positions_[i] = Vec2(texCoords_[i].u * size.width, (1 - texCoords_[i].v) * size.height);
  translate(getCenter());
}

// The result depends on which point comes first: a 100 x 60 rectangle at the origin gives (50, 30)
// when it starts at the upper right corner and (0, 0) when it starts at the lower left.
Vec2 PolySpriteUI::getCenter() const {
  if (vertexCount_ == 0) return Vec2();
  float minX = positions_[0].x, minY = positions_[0].y;
  for (const Vec2& p : positions_) {
    minX = std::min(minX, p.x);
    minY = std::min(minY, p.y);
  }
  return Vec2((minX + positions_[0].x) / 2, (minY + positions_[0].y) / 2);
}

// Takes content coordinates and stores them as a fraction: (50, 30) on a 200 x 100 texture becomes
// (0.25, 0.3).
void PolySpriteUI::translate(const Vec2& point) {
  Texture2D* texture = getTexture();
  if (!texture) return;
  const Size size = texture->getContentSize();
  // A texture without area would make the anchor point not a number.
  if (!(size.width > 0) || !(size.height > 0)) return;
  setAnchorPoint(Vec2(point.x / size.width, point.y / size.height));
}

void PolySpriteUI::draw(Renderer& renderer, const Mat4& transform) {
  Texture2D* texture = getTexture();
  if (vertexCount_ == 0 || !texture || isPictureCleared()) return;
  GLProgramState* state = getGLProgramState();
  if (!state) {
    log("No shader program set for this node");
    return;
  }
  // Rebuilt on each draw from three arrays that initWithUV keeps at the same length, vertexCount_.
  vertices_.resize(vertexCount_);
  for (uint32_t i = 0; i < vertexCount_; ++i)
    vertices_[i] = V3F_C4B_T2F{Vec3(positions_[i].x, positions_[i].y, 0), colours_[i], texCoords_[i]};
  if (state->hasUniforms())
    renderer.setMaterialProperties(state, state->getUniformBytes(), state->getUniformByteCount());
  Texture2D* alpha = texture->getAlphaTexture();
  renderer.drawDynVBO(texture->getHandle(), state, getBlendFunc(), transform, alpha ? alpha->getHandle() : nullptr,
                      vertexCount_, vertices_.data(), indices_.data(), static_cast<uint32_t>(indices_.size()), nullptr,
                      kTriangles);
}

}  // namespace kiln
