#pragma once
// "Billboard": each visual particle as a textured quad, facing the camera
// (type 0, "point") or oriented by the common or the particle's direction
// (types 1 ... 4), anchored at one of nine origins (3 x row + column, 4 the
// centre) and turned by the particle's rotation. The quads go to the render
// buffer's vertex array and are drawn with one drawQuads per draw.
//
// The type, origin and rotation-type names other than "point", "center" and
// "vertex" are known by their hash only: the tables below map the hash of
// the written name to its value.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/Mat4.h"
#include "particle_system/ParticleRenderer.h"
#include "particle_system/ParticleRenderBuffer.h"

namespace kiln {

class BillboardParticleRenderer : public ParticleRenderer {
 public:
  explicit BillboardParticleRenderer(ParticleTechnique* technique);
  ~BillboardParticleRenderer() override;

  // The value a name's hash selects, or -1 for a name the table lacks.
  static int32_t BillboardTypeForHash(uint32_t hash);
  static int32_t BillboardOriginForHash(uint32_t hash);
  static int32_t RotationTypeForHash(uint32_t hash);

  // By name (hashed) and, the seam of the hash tables, by the name's hash.
  void SetBillboardType(const char* name);
  void SetBillboardTypeByHash(uint32_t hash, const char* name);
  void SetBillboardOrigin(const char* name);
  void SetBillboardOriginByHash(uint32_t hash, const char* name);
  void SetRotationType(const char* name);
  void SetRotationTypeByHash(uint32_t hash, const char* name);
  void SetCommonDirection(const Vec3& v) { commonDir_ = v; }
  void SetCommonUpDirection(const Vec3& v) { commonUp_ = v; }

  int32_t GetBillboardType() const { return billboardType_; }
  const std::string& GetBillboardTypeName() const { return typeName_; }
  int32_t GetBillboardOrigin() const { return origin_; }
  const std::string& GetBillboardOriginName() const { return originName_; }
  int32_t GetRotationType() const { return rotationType_; }
  const std::string& GetRotationTypeName() const { return rotationName_; }
  const Vec3& GetCommonDirection() const { return commonDir_; }
  const Vec3& GetCommonUpDirection() const { return commonUp_; }
  ParticleRenderBuffer* GetBuffer() const { return buffer_.get(); }
  // Vertices and indices of the last draw.
  uint32_t GetVertexCount() const { return vertexCount_; }
  uint32_t GetIndexCount() const { return indexCount_; }

  // ---- ParticleRenderer
  bool SetAttribute(uint32_t keyHash, const char* text) override;
  bool GetAttribute(const char* name, char* buffer, size_t size) override;
  void SaveScript(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* element) override;
  void CopyAttributesTo(ParticleRenderer& other) const override;
  void Draw(ParticleList& active, const Mat4& modelView) override;
  void NotifyParticleQuota(uint32_t n) override;
  void SetMaterialTexture(const char* name) override;
  void SetMaterialType(int32_t type) override;
  void Recomplie() override;

 private:
  void computeAxes(const Particle* p);
  void computeOffsets(float w, float h);
  void inject(const Particle& p, V3F_C4B_T2F* out);

  int32_t billboardType_ = 0;
  std::string typeName_ = "point";
  int32_t origin_ = 4;
  std::string originName_ = "center";
  int32_t rotationType_ = 0;
  std::string rotationName_ = "vertex";
  Vec3 commonDir_{0, 0, 1};
  Vec3 commonUp_{0, -1, 0};
  Vec3 currentDir_{0, 0, 1};
  Vec3 currentUp_{0, -1, 0};
  // The camera's transform (the inverse of the view) as last derived, and
  // that transform in the space the vertices are built in.
  Mat4 cameraBase_;
  Mat4 camera_;
  Vec3 cameraZ_;
  Vec3 axisX_, axisY_;
  float left_ = 0, right_ = 0, top_ = 0, bottom_ = 0;
  uint32_t vertexCount_ = 0, indexCount_ = 0;
  std::unique_ptr<ParticleRenderBuffer> buffer_;  // none in templates
};

}  // namespace kiln
