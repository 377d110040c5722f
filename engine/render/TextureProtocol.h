#pragma once
// What a drawable with a texture and a blend function offers its owner: the
// 3D entity and the particle renderers implement it, so effect code can set
// both without knowing the drawable's kind.
#include "engine/render/RenderTypes.h"

namespace kiln {

class Texture2D;

class BlendProtocol {
 public:
  virtual ~BlendProtocol() = default;
  virtual void setBlendFunc(const BlendFunc& blendFunc) = 0;
  virtual const BlendFunc& getBlendFunc() const = 0;
};

class TextureProtocol : public BlendProtocol {
 public:
  // The texture is not retained by the drawable unless its kind says so.
  virtual Texture2D* getTexture() const = 0;
  virtual void setTexture(Texture2D* texture) = 0;
};

}  // namespace kiln
