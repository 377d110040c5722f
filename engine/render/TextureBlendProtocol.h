#pragma once
// What a drawable with one texture and one blend function offers: the
// particle render buffer and the 3D entity both implement it.
#include "engine/render/RenderTypes.h"

namespace kiln {

class Texture2D;

class TextureBlendProtocol {
 public:
  virtual void setBlendFunc(const BlendFunc& blend) = 0;
  virtual const BlendFunc& getBlendFunc() const = 0;
  virtual Texture2D* getTexture() const = 0;
  virtual void setTexture(Texture2D* texture) = 0;

 protected:
  ~TextureBlendProtocol() = default;  // never deleted through this interface
};

}  // namespace kiln
