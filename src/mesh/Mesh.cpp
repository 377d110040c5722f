/*
 * Keeps one model's merged vertex bytes, 16-bit indices and bone weights, and skins the positions
 * on the CPU. PresentImpl hands the raw file bytes to a MeshSerializer, which fills the object.
 * The stride and index size must be set before AllocateBuffers, which sizes the memory from them,
 * and weights come last because they are checked against the vertex count. AnimateVertices only
 * reads that state, and Clear brings the object back to empty.
 */
#include "mesh/Mesh.h"

#include <cstring>

#include "engine/core/Log.h"
#include "mesh/MeshSerializer.h"
#include "resource/ByteBuffer.h"

namespace kiln {

Mesh::Mesh(const char* name, uint32_t handle, ResObjManager* manager) : ResObj(name, handle, manager) {}

Mesh::~Mesh() = default;

void Mesh::PresentImpl() {
  if (data_) {
    ByteBuffer bytes(data_, size_);
    MeshSerializer serializer;
    if (!serializer.importMesh(bytes, this)) {
      log("mesh %s not read: %s", GetName(), serializer.error().c_str());
    } else if (HasSkeleton() && !HasSkinnablePosition()) {
      log("mesh %s: no three-float position at offset 0, it is not skinned", GetName());
    }
  } else {
    log("mesh %s not read: no data", GetName());
  }
  // Runs on every path, after the import has copied what the mesh keeps into its own vectors.
  FreeBuffer();
}

void Mesh::DepresentImpl() { Clear(); }

void Mesh::Clear() {
  elements_.clear();
  vertexSize_ = 0;
  vertexCount_ = 0;
  vertexMemory_ = {};
  indexSize_ = 0;
  indexCount_ = 0;
  indexMemory_ = {};
  boneWeights_ = {};
  skeletonName_ = "";
  hasColour_ = false;
}

void Mesh::AddVertexElement(const VertexElement& element) {
  elements_.push_back(element);
  if (element.semantic == VES_DIFFUSE) hasColour_ = true;
}

uint16_t Mesh::GetVertexSize(uint16_t source) const {
  uint32_t size = 0;
  for (const VertexElement& e : elements_)
    if (e.source == source) size += e.size();
  return static_cast<uint16_t>(size);
}

const VertexElement* Mesh::GetVertexElement(uint32_t semantic, uint8_t index) const {
  for (const VertexElement& e : elements_)
    if (e.semantic == semantic && e.index == index) return &e;
  return nullptr;
}

uint16_t Mesh::GetIndex(uint32_t i) const {
  // The fallback 0 is also a valid index, so a caller has to stay below GetIndexCount itself.
  if (indexSize_ != 2 || i >= indexCount_) return 0;
  return loadLE16(indexMemory_.data() + size_t{i} * 2);
}

void Mesh::AllocateBuffers(uint32_t vertexCount, uint32_t indexCount) {
  vertexCount_ = vertexCount;
  indexCount_ = indexCount;
  // Uses the stride set beforehand: 100 vertices of 32 bytes give 3200 bytes, while a stride still
  // at 0 would give none.
  vertexMemory_.assign(size_t{vertexCount} * vertexSize_, 0);
  indexMemory_.assign(size_t{indexCount} * indexSize_, 0);
}

void Mesh::AddBoneAssignment(uint32_t vertex, uint32_t bone, float weight) {
  // vertexCount_ is 0 until AllocateBuffers, so weights added earlier are dropped.
  if (vertex >= vertexCount_) return;
  if (boneWeights_.size() <= vertex) boneWeights_.resize(size_t{vertex} + 1);
  addBoneSlot(boneWeights_[vertex], bone, weight);
}

bool Mesh::HasSkinnablePosition() const {
  const VertexElement* position = GetVertexElement(VES_POSITION, 0);
  return position && position->type == VET_FLOAT3 && position->offset == 0 && position->source == 0 &&
         vertexSize_ >= 12;
}

bool Mesh::AnimateVertices(const Mat4* matrices, uint32_t boneCount, void* out, uint32_t outSize) const {
  if (outSize != vertexMemory_.size() || !HasSkinnablePosition()) return false;
  const uint8_t* in = vertexMemory_.data();
  uint8_t* dst = static_cast<uint8_t*>(out);
  const size_t stride = vertexSize_;
  // The records may stop short of the last vertex, as they grow only up to the highest weighted
  // one.
  const size_t weighted = boneWeights_.size() < vertexCount_ ? boneWeights_.size() : vertexCount_;
  for (size_t v = 0; v < weighted; ++v) {
    const VertexBoneWeights& slots = boneWeights_[v];
    float p[3];
    std::memcpy(p, in + v * stride, sizeof p);
    float sum[3] = {0, 0, 0};
    bool moved = false;
    for (int i = 0; i < 4; ++i) {
      const uint32_t bone = slots.bones[i];
      const float w = slots.weights[i];
      // Written as a negated test so that a NaN weight also ends the sum.
      if (bone >= boneCount || !(w > kMinBoneWeight)) break;  // slots fill front first
      const float* m = matrices[bone].m;
      // Matrix columns are stored one after another, with the translation in m[12] to m[14].
      // Weights are not normalised: bones that put x at 4 and 8 with weights 0.75 and 0.25 give 3
      // + 2 = 5.
      sum[0] += w * (m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12]);
      sum[1] += w * (m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13]);
      sum[2] += w * (m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]);
      moved = true;
    }
    if (moved) std::memcpy(dst + v * stride, sum, sizeof sum);
  }
  return true;
}

std::string Mesh::validate() const {
  if (vertexMemory_.size() != size_t{vertexCount_} * vertexSize_) return "vertex memory size";
  if (indexMemory_.size() != size_t{indexCount_} * indexSize_) return "index memory size";
  if (indexSize_ != 0 && indexSize_ != 2) return "index size";
  uint32_t stride = 0;
  for (const VertexElement& e : elements_) {
    if (e.source != 0 && vertexCount_) return "element not interleaved";
    stride += e.size();
  }
  if (vertexCount_ && stride != vertexSize_) return "vertex size differs from the elements";
  // With no vertices any index fails, since even 0 is not below 0.
  for (uint32_t i = 0; i < indexCount_; ++i)
    if (GetIndex(i) >= vertexCount_) return "index out of range";
  if (boneWeights_.size() > vertexCount_) return "weights past the vertices";
  return "";
}

}  // namespace kiln
