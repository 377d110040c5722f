#pragma once
// Vertex layout vocabulary of the mesh file format. The numbers of both
// enumerations are those stored in the files.
#include <cstdint>

namespace kiln {

enum VertexElementType : uint32_t {
  VET_FLOAT1 = 0,
  VET_FLOAT2 = 1,
  VET_FLOAT3 = 2,
  VET_FLOAT4 = 3,
  VET_COLOUR = 4,
  VET_SHORT1 = 5,
  VET_SHORT2 = 6,
  VET_SHORT3 = 7,
  VET_SHORT4 = 8,
  VET_UBYTE4 = 9,
  VET_COLOUR_ARGB = 10,
  VET_COLOUR_ABGR = 11,
};

enum VertexElementSemantic : uint32_t {
  VES_POSITION = 1,
  VES_BLEND_WEIGHTS = 2,
  VES_BLEND_INDICES = 3,
  VES_NORMAL = 4,
  VES_DIFFUSE = 5,
  VES_SPECULAR = 6,
  VES_TEXTURE_COORDINATES = 7,
  VES_BINORMAL = 8,
  VES_TANGENT = 9,
};

// Bytes of one value of the type; an unknown type counts as 0.
inline uint32_t vertexElementTypeSize(uint32_t type) {
  static const uint8_t kSizes[] = {4, 8, 12, 16, 4, 2, 4, 6, 8, 4, 4, 4};
  return type < sizeof kSizes ? kSizes[type] : 0;
}

struct VertexElement {
  uint16_t source = 0;
  uint16_t offset = 0;
  uint32_t type = VET_FLOAT3;
  uint32_t semantic = VES_POSITION;
  uint8_t index = 0;

  uint32_t size() const { return vertexElementTypeSize(type); }
  bool operator==(const VertexElement&) const = default;
};

// Up to four bones moving one vertex; a slot with weight 0 is free.
struct VertexBoneWeights {
  uint32_t bones[4] = {0, 0, 0, 0};
  float weights[4] = {0, 0, 0, 0};
};

// A weight at or below this does not count.
constexpr float kMinBoneWeight = 1e-6f;

// Puts (bone, weight) into the first free slot of `slots`, unless an earlier
// slot already holds that bone or all four are taken.
inline void addBoneSlot(VertexBoneWeights& slots, uint32_t bone, float weight) {
  for (int i = 0; i < 4; ++i) {
    if (slots.weights[i] < kMinBoneWeight) {
      slots.bones[i] = bone;
      slots.weights[i] = weight;
      return;
    }
    if (slots.bones[i] == bone && slots.weights[i] > kMinBoneWeight) return;
  }
}

}  // namespace kiln
