#pragma once
// Mesh: the resource kind of a 3D model. All sub-meshes of a file are merged
// into one interleaved vertex buffer (source 0) and one 16-bit index buffer;
// per-vertex bone weights skin it on the CPU (AnimateVertices) with the
// matrices of the skeleton named by the file's link.
//
// The file is parsed when the object is presented (main thread). A file the
// reader refuses leaves the mesh empty but Loaded, with one log line.
#include <cstdint>
#include <vector>

#include "app/StackString.h"
#include "engine/core/Mat4.h"
#include "mesh/MeshTypes.h"
#include "resource/ResObj.h"

namespace kiln {

class Mesh : public ResObj {
 public:
  Mesh(const char* name, uint32_t handle, ResObjManager* manager);
  ~Mesh() override;

  void PresentImpl() override;
  void DepresentImpl() override;

  // Sum of the type sizes of the elements of `source`.
  uint16_t GetVertexSize(uint16_t source) const;
  // The first element of that semantic and index, or null.
  const VertexElement* GetVertexElement(uint32_t semantic, uint8_t index = 0) const;
  bool HasSkeleton() const { return !skeletonName_.empty(); }

  // Adds one (bone, weight) slot to the vertex's record, growing the records
  // to cover it. A vertex outside the vertex memory is refused.
  void AddBoneAssignment(uint32_t vertex, uint32_t bone, float weight);
  // Room for weight records up to `vertices` (no records are added).
  void ReserveBoneWeights(uint32_t vertices) { boneWeights_.reserve(vertices); }

  // CPU skinning into `out` (a copy of the vertex memory, same stride): the
  // position (three floats at offset 0) of every weighted vertex becomes the
  // weighted sum of its bones' matrices applied to it. Vertices with no slot
  // that counts are left as they are in `out`. False when `outSize` is not
  // the vertex memory's size or the layout has no such position.
  bool AnimateVertices(const Mat4* boneMatrices, uint32_t boneCount, void* out, uint32_t outSize) const;
  // Whether AnimateVertices can run: a three-float position at offset 0.
  bool HasSkinnablePosition() const;

  // Empties the content (what DepresentImpl does).
  void Clear();

  // ---- fields (the reader fills them)
  const std::vector<VertexElement>& GetVertexElements() const { return elements_; }
  std::vector<VertexElement>& MutableVertexElements() { return elements_; }
  // Appends an element; a diffuse colour sets the colour flag.
  void AddVertexElement(const VertexElement& element);
  uint16_t GetVertexStride() const { return vertexSize_; }
  void SetVertexStride(uint16_t size) { vertexSize_ = size; }
  uint32_t GetVertexCount() const { return vertexCount_; }
  const uint8_t* GetVertexMemory() const { return vertexMemory_.data(); }
  uint32_t GetVertexMemorySize() const { return static_cast<uint32_t>(vertexMemory_.size()); }
  uint16_t GetIndexSize() const { return indexSize_; }
  void SetIndexSize(uint16_t size) { indexSize_ = size; }
  uint32_t GetIndexCount() const { return indexCount_; }
  const uint8_t* GetIndexMemory() const { return indexMemory_.data(); }
  uint32_t GetIndexMemorySize() const { return static_cast<uint32_t>(indexMemory_.size()); }
  uint16_t GetIndex(uint32_t i) const;
  const std::vector<VertexBoneWeights>& GetBoneWeights() const { return boneWeights_; }
  const char* GetSkeletonName() const { return skeletonName_.c_str(); }
  void SetSkeletonName(const char* name) { skeletonName_ = name; }
  bool HasColour() const { return hasColour_; }

  // Allocates zeroed vertex and index memory for the counts.
  void AllocateBuffers(uint32_t vertexCount, uint32_t indexCount);
  uint8_t* MutableVertexMemory() { return vertexMemory_.data(); }
  uint8_t* MutableIndexMemory() { return indexMemory_.data(); }

  // "" when the buffers, elements and weights agree, else what is wrong.
  std::string validate() const;

 private:
  std::vector<VertexElement> elements_;
  uint16_t vertexSize_ = 0;
  uint32_t vertexCount_ = 0;
  std::vector<uint8_t> vertexMemory_;
  uint16_t indexSize_ = 0;
  uint32_t indexCount_ = 0;
  std::vector<uint8_t> indexMemory_;
  std::vector<VertexBoneWeights> boneWeights_;
  StackStringT<char, 256> skeletonName_;
  bool hasColour_ = false;
};

}  // namespace kiln
