#pragma once
// A rectangle of the node's content size: one colour, or a texture tinted by
// the colour. The plainest drawing node; scripts make it as "QuadNode".
#include "engine/render/RenderTypes.h"
#include "engine/scene/Node.h"

namespace kiln {

class Texture2D;

class QuadNode : public Node {
 public:
  // Autoreleased; anchored at its centre.
  static QuadNode* create(float width, float height);
  ~QuadNode() override;

  void setColor(int r, int g, int b, int a);
  const Color4B& getColor() const { return color_; }
  // Retained; null draws the colour alone.
  void setTexture(Texture2D* texture);
  Texture2D* getTexture() const { return texture_; }
  void setBlendFunc(const BlendFunc& blend) { blend_ = blend; }
  const BlendFunc& getBlendFunc() const { return blend_; }

  void draw(Renderer& renderer, const Mat4& transform) override;

 private:
  QuadNode() = default;
  Color4B color_;
  Texture2D* texture_ = nullptr;
  BlendFunc blend_ = BlendFunc::alphaNonPremultiplied();
};

}  // namespace kiln
