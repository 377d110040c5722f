#pragma once
// Ent3D: one 3D model to draw — a mesh, skinned by its skeleton and moved by
// keyframe animations when the mesh names one, textured with the first
// texture of a sprite resource. Not a scene node: its owner calls PreDraw
// (animation and CPU skinning) and Draw (command records for the render
// thread) every frame with its own model-view matrix.
//
// The mesh, skeleton and sprite resource load through their registries at
// priority 2; the entity draws once all needed ones have arrived. A mesh
// whose vertices are not position (3 floats at 0), texture coordinates (2
// floats at 12) and an optional 4-byte colour (at 20) is not drawn (logged).
// Static vertices and all indices are copied into the command stream once;
// a skinned mesh sends its skinned copy with every drawn frame. Main thread.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Geometry.h"
#include "engine/core/Mat4.h"
#include "engine/render/TextureProtocol.h"
#include "resource/ResourceProtocol.h"

namespace kiln {

class AnimationStateSet;
class GLProgramState;
class Mesh;
class Renderer;
class ResCsprite;
class Skeleton;
class SkeletonInstance;
struct GLID;

// 1 blends additively; every other value blends by alpha.
enum MaterialType : int32_t { MaterialAlpha = 0, MaterialAdditive = 1 };

class Ent3D : public TextureProtocol, public ResourceProtocol {
 public:
  static constexpr uint8_t kLoadPriority = 2;
  static constexpr uint32_t kRepeat = 10497;       // GL_REPEAT
  static constexpr uint32_t kClampToEdge = 33071;  // GL_CLAMP_TO_EDGE
  static constexpr const char* kShaderBlend = "ShaderModelBlend";
  static constexpr const char* kShaderBlendNoColour = "ShaderModelBlendNC";

  // Draws through `renderer`, or the director's when null.
  explicit Ent3D(Renderer* renderer = nullptr);
  ~Ent3D() override;
  Ent3D(const Ent3D&) = delete;
  Ent3D& operator=(const Ent3D&) = delete;

  // ---- TextureProtocol (the texture is not retained; a new one resends the wrap modes)
  void setBlendFunc(const BlendFunc& blendFunc) override;
  const BlendFunc& getBlendFunc() const override { return blend_; }
  Texture2D* getTexture() const override { return texture_; }
  void setTexture(Texture2D* texture) override;
  virtual void SetBlendColor(const Color4F& color) { blendColor_ = color; }
  // ---- ResourceProtocol
  void setResource(ResObj* resource, void* param) override;

  // Drops the current mesh with its buffers, skeleton, instance, states and
  // bone matrices, then loads `name`. The wanted animations stay and start
  // again on the new skeleton. Returns the request id (0 when refused).
  uint32_t SetMesh(const char* name);
  // Drops the current sprite resource (and its texture), then loads `name`.
  void SetMaterialTexture(const char* name);
  void SetMaterialType(int32_t type);
  // Enable: the animation plays (now, or when the skeleton arrives) with the
  // loop flag; true. Disable: false when it was not wanted; else it stops.
  bool SetAnimationEnable(const std::string& name, bool enable, bool loop);
  // Every wanted animation back to time 0.
  void ResetData();
  // Advances and skins; false when the entity cannot be drawn this frame.
  bool PreDraw(float dt);
  void Draw(const Mat4& modelView);
  // After the graphics context was made again: gives back the old buffers
  // and uploads the static data into new ones.
  void setupVBO();

  // Wrap modes (kRepeat or kClampToEdge), sent with the next Draw.
  void setWrap(uint32_t wrapS, uint32_t wrapT);
  void setUVOffset(float u, float v) { uvOffset_[0] = u; uvOffset_[1] = v; }
  float getUVOffsetU() const { return uvOffset_[0]; }
  float getUVOffsetV() const { return uvOffset_[1]; }
  uint32_t getWrapS() const { return wrapS_; }
  uint32_t getWrapT() const { return wrapT_; }

  // ---- the steps (public for the owner and tests)
  void LoadMeshCompleted(Mesh* mesh);
  void LoadSkeletonCompleted(Skeleton* skeleton);
  void ReleaseSkeleton();
  void CreateBufferVBO();
  void InitShaderProgram();
  void SetShaderProgram(GLProgramState* state);
  void UpdateEnabledAnimations(float dt);

  // ---- reading
  Mesh* getMesh() const { return mesh_; }
  Skeleton* getSkeleton() const { return skeleton_; }
  ResCsprite* getMaterial() const { return material_; }
  SkeletonInstance* getSkeletonInstance() const { return instance_.get(); }
  AnimationStateSet* getAnimationStateSet() const { return states_.get(); }
  const std::map<std::string, bool>& getEnabledAnimations() const { return enabledAnimations_; }
  GLProgramState* getProgramState() const { return programState_; }
  GLID* getVertexBuffer() const { return vertexBuffer_; }
  GLID* getIndexBuffer() const { return indexBuffer_; }
  const Color4F& getBlendColor() const { return blendColor_; }
  uint32_t getBoneCount() const { return static_cast<uint32_t>(boneMatrices_.size()); }
  const Mat4* getBoneMatrices() const { return boneMatrices_.data(); }
  bool textureParametersDirty() const { return textureParamsDirty_; }
  uint32_t meshRequestId() const { return meshRequestId_; }
  uint32_t skeletonRequestId() const { return skeletonRequestId_; }
  uint32_t materialRequestId() const { return materialRequestId_; }

  // Whether a mesh's layout can be drawn; `why` says what is wrong.
  static bool drawableLayout(const Mesh& mesh, std::string* why);

  // "" when the buffers, instance, states and matrices agree, else what is wrong.
  std::string validate() const;

 private:
  Renderer* renderer() const;
  void releaseMesh();
  void releaseMaterial();
  void destroyBuffers();
  void dropAnimationData();

  Renderer* renderer_;
  uint32_t meshRequestId_ = 0;
  uint32_t skeletonRequestId_ = 0;
  uint32_t materialRequestId_ = 0;
  Texture2D* texture_ = nullptr;
  Color4F blendColor_{1, 1, 1, 1};
  float uvOffset_[2] = {0, 0};
  BlendFunc blend_{0x302, 0x303};
  Mesh* mesh_ = nullptr;            // retained
  Skeleton* skeleton_ = nullptr;    // retained
  ResCsprite* material_ = nullptr;  // retained
  std::vector<Mat4> boneMatrices_;
  GLProgramState* programState_ = nullptr;  // retained
  GLID* vertexBuffer_ = nullptr;
  GLID* indexBuffer_ = nullptr;
  uint32_t indexCount_ = 0;
  int blendColorUniform_ = -1;
  int uvOffsetUniform_ = -1;
  bool textureParamsDirty_ = true;
  uint32_t wrapS_ = kRepeat, wrapT_ = kRepeat;
  bool meshDrawable_ = false;
  std::unique_ptr<SkeletonInstance> instance_;
  std::unique_ptr<AnimationStateSet> states_;
  std::map<std::string, bool> enabledAnimations_;
};

}  // namespace kiln
