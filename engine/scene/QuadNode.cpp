/*
 * Draws a rectangle as one quad sized by the node's content size. The colour goes into all four
 * vertices, and whether a texture is set decides both the shader program and the handle given to
 * the renderer. The quad is rebuilt on each draw, so setters only store their values.
 */
#include "engine/scene/QuadNode.h"

#include <algorithm>

#include "engine/render/GLProgramCache.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture2D.h"

namespace kiln {
namespace {
// Clamps instead of wrapping: 300 becomes 255 and -5 becomes 0.
uint8_t channel(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }
}  // namespace

QuadNode* QuadNode::create(float width, float height) {
  auto* node = new QuadNode;
  // A negative side becomes 0, which draw skips.
  node->setContentSize(Size(std::max(width, 0.0f), std::max(height, 0.0f)));
  node->setAnchorPoint(Vec2(0.5f, 0.5f));
  node->autorelease();
  return node;
}

QuadNode::~QuadNode() {
  if (texture_) texture_->release();
}

void QuadNode::setColor(int r, int g, int b, int a) { color_ = Color4B(channel(r), channel(g), channel(b), channel(a)); }

void QuadNode::setTexture(Texture2D* texture) {
  if (texture == texture_) return;
  // The new texture is retained before the old one is released, and the slot changes last.
  if (texture) texture->retain();
  if (texture_) texture_->release();
  texture_ = texture;
}

void QuadNode::draw(Renderer& renderer, const Mat4& transform) {
  const float w = contentSize_.width, h = contentSize_.height;
  if (w <= 0 || h <= 0) return;
  // Texture rows start at the top of the picture: v = 0 is the top edge.
  V3F_C4B_T2F_Quad quad;
  // Positions grow upwards from the node's lower-left corner while v grows downwards, so the top
  // vertices at y = h take v = 0.
  quad.tl = {{0, h, 0}, color_, {0, 0}};
  quad.bl = {{0, 0, 0}, color_, {0, 1}};
  quad.tr = {{w, h, 0}, color_, {1, 0}};
  quad.br = {{w, 0, 0}, color_, {1, 1}};
  GLProgramCache* cache = GLProgramCache::getInstance();
  GLProgramState* state = cache->getGLProgramState(texture_ ? GLProgramCache::SHADER_NAME_POSITION_TEXTURE_COLOR
                                                            : GLProgramCache::SHADER_NAME_POSITION_COLOR);
  renderer.drawQuads(texture_ ? texture_->getHandle() : nullptr, state, blend_, transform, nullptr, 1, &quad, true);
}

}  // namespace kiln
