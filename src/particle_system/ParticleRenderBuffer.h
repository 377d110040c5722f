#pragma once
// The vertex store and material of the billboard and ribbon renderers: the
// texture (the first frame of a packed sprite's first animation), the
// program and blend of the material type, and the submission of the
// vertices to the renderer's command stream.
//
// Material types 0 and 1 draw premultiplied with (GL_ONE,
// GL_ONE_MINUS_SRC_ALPHA) through "ShaderAddBlend" (or "_ETC" for a texture
// with combined alpha); the program's "u_alpha" goes from ordinary blending
// (1, type 0) to pure addition (0) by the renderer's add power ratio (type 1).
// Higher types keep (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA) and choose no
// program. Main thread only.
#include <cstdint>
#include <vector>

#include "engine/core/Mat4.h"
#include "engine/render/RenderTypes.h"
#include "engine/render/TextureProtocol.h"
#include "resource/ResourceProtocol.h"

namespace kiln {

struct GLID;
class GLProgramState;
class Renderer;
class ResObj;
class Texture2D;

class ParticleRenderBuffer : public TextureProtocol, public ResourceProtocol {
 public:
  static constexpr BlendFunc kDefaultBlend{0x302, 0x303};  // GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA

  explicit ParticleRenderBuffer(bool dynamicIndices);
  virtual ~ParticleRenderBuffer();
  ParticleRenderBuffer(const ParticleRenderBuffer&) = delete;
  ParticleRenderBuffer& operator=(const ParticleRenderBuffer&) = delete;

  // New capacities: the arrays are reallocated zero-filled and the graphics
  // buffers of setupVBO are given back.
  void NotitySizeChange(uint32_t vertices, uint32_t indices);
  // Cancels a pending load, lets go of the held sprite and asks the
  // packed-sprite registry for `path`.
  void SetTexturePath(const char* path);
  void SetMaterialType(int32_t type);
  int32_t GetMaterialType() const { return materialType_; }

  // ---- ResourceProtocol: the sprite's texture once it is loaded
  void setResource(ResObj* res, void* extra) override;
  // ---- TextureProtocol
  void setBlendFunc(const BlendFunc& blend) override { blend_ = blend; }
  const BlendFunc& getBlendFunc() const override { return blend_; }
  Texture2D* getTexture() const override { return texture_; }
  void setTexture(Texture2D* texture) override;

  // Two buffer objects holding the arrays (made through the renderer's
  // command stream; drawing does not use them).
  void setupVBO();
  // Draws `vertexCount` vertices as quads (copied into the command) or as
  // indexed triangles; nothing without a program or beyond the capacities.
  void DrawBuffer(uint32_t vertexCount, uint32_t indexCount, const Mat4& modelView, float power, bool asQuads);

  V3F_C4B_T2F* vertices() { return vertices_.data(); }
  uint16_t* indices() { return indices_.data(); }
  uint32_t vertexCapacity() const { return vertexCapacity_; }
  uint32_t indexCapacity() const { return indexCapacity_; }
  bool hasDynamicIndices() const { return dynamicIndices_; }
  float textureScaleU() const { return scaleU_; }
  float textureScaleV() const { return scaleV_; }
  GLProgramState* getProgramState() const { return programState_; }
  // The index of the program's "u_alpha", or -1 while no such program is in use.
  int powerUniform() const { return powerUniform_; }
  ResObj* heldResource() const { return resource_; }
  uint32_t pendingLoad() const { return listenerId_; }

  // The renderer drawing goes to: the director's.
  static Renderer* renderer();

 private:
  void UpdateMaterialType();
  void releaseResource();
  void releaseBuffers();

  bool dynamicIndices_;
  Texture2D* texture_ = nullptr;             // retained
  GLProgramState* programState_ = nullptr;   // retained
  BlendFunc blend_ = kDefaultBlend;
  std::vector<V3F_C4B_T2F> vertices_;
  std::vector<uint16_t> indices_;
  uint32_t vertexCapacity_ = 0, indexCapacity_ = 0;
  int32_t materialType_ = 0;
  int powerUniform_ = -1;
  ResObj* resource_ = nullptr;  // retained
  uint32_t listenerId_ = 0;
  float scaleU_ = 1, scaleV_ = 1;
  GLID* vertexBuffer_ = nullptr;
  GLID* indexBuffer_ = nullptr;
};

}  // namespace kiln
