#pragma once
// MeshSerializer: reads a mesh file into a Mesh. Sub-meshes are staged one
// SubMeshData each while the chunks are walked, then merged (FinishLoad)
// into the mesh's one interleaved vertex buffer and one index buffer.
//
// Every chunk is read inside the chunk that encloses it: a length below the
// header's 6 bytes or running past the enclosing data ends the walk. Each
// reader returns at the first id it does not know, stepping back over that
// header so the enclosing reader sees it. A structural fault (an index out
// of its sub-mesh, a vertex buffer that does not match the declaration, a
// declared source without data, 32-bit indices, more than 65536 vertices)
// fails the import and leaves the mesh empty; error() names the fault.
#include <cstdint>
#include <string>
#include <vector>

#include "mesh/MeshTypes.h"
#include "mesh/Serializer.h"

namespace kiln {

class Mesh;

enum MeshChunkId : uint16_t {
  M_HEADER = 0x1000,
  M_MESH = 0x3000,
  M_SUBMESH = 0x4000,
  M_SUBMESH_OPERATION = 0x4010,
  M_SUBMESH_BONE_ASSIGNMENT = 0x4100,
  M_GEOMETRY = 0x5000,
  M_GEOMETRY_VERTEX_DECLARATION = 0x5100,
  M_GEOMETRY_VERTEX_ELEMENT = 0x5110,
  M_GEOMETRY_VERTEX_BUFFER = 0x5200,
  M_GEOMETRY_VERTEX_BUFFER_DATA = 0x5210,
  M_MESH_SKELETON_LINK = 0x6000,
  M_MESH_BONE_ASSIGNMENT = 0x7000,
  M_MESH_BOUNDS = 0x9000,
  M_SUBMESH_NAME_TABLE = 0xA000,
};

// One sub-mesh while loading.
struct SubMeshData {
  struct SourceBuffer {
    uint16_t source = 0;
    uint16_t vertexSize = 0;
    std::vector<uint8_t> bytes;  // vertexCount * vertexSize
  };
  std::vector<SourceBuffer> buffers;
  uint32_t vertexCount = 0;
  bool hasGeometry = false;
  std::vector<uint16_t> indices;
  // Indexed by sub-mesh vertex; empty until the first assignment.
  std::vector<VertexBoneWeights> boneAssignments;

  const SourceBuffer* buffer(uint16_t source) const;
};

class MeshSerializer : public Serializer {
 public:
  static constexpr const char* kVersion = "[MeshSerializer_v1.41]";
  static constexpr uint32_t kMaxVertices = 65536;

  MeshSerializer() { version_ = kVersion; }

  // Reads a whole file into `mesh` (cleared first). False, with the mesh
  // empty and error() set, when the file is refused.
  bool importMesh(ByteBuffer& buffer, Mesh* mesh);
  const std::string& error() const { return error_; }
  // Bone assignments dropped because their vertex lies outside the sub-mesh.
  uint32_t skippedAssignments() const { return skippedAssignments_; }

  // The chunk readers; `end` is the end of the enclosing data.
  void readMesh(ByteBuffer& buffer, Mesh* mesh, uint32_t end);
  void readSubMesh(ByteBuffer& buffer, Mesh* mesh, uint32_t end);
  void readSubMeshBoneAssignment(ByteBuffer& buffer, SubMeshData& sub, uint32_t end);
  void readGeometry(ByteBuffer& buffer, Mesh* mesh, SubMeshData& sub, uint32_t end);
  void readGeometryVertexDeclaration(ByteBuffer& buffer, Mesh* mesh, uint32_t end);
  void readGeometryVertexBuffer(ByteBuffer& buffer, Mesh* mesh, SubMeshData& sub, uint32_t end);
  void readSkeletonLink(ByteBuffer& buffer, Mesh* mesh, uint32_t end);
  // Merges the staged sub-meshes into the mesh; false on a structural fault.
  bool FinishLoad(Mesh* mesh);

 private:
  // A chunk header inside [position, end): false at the end (nothing read)
  // or, ending the walk, when its length does not fit. `chunkEnd` is where
  // the chunk's content stops.
  bool readChunkIn(ByteBuffer& buffer, uint32_t end, uint16_t& id, uint32_t& chunkEnd);
  // Records the first fault and ends the walk.
  void fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool walking() const { return !stopped_ && error_.empty(); }
  static bool readU32Within(ByteBuffer& buffer, uint32_t end, uint32_t& v) {
    return buffer.position() <= end && end - buffer.position() >= 4 && buffer.readU32(v);
  }

  std::vector<SubMeshData> staging_;
  std::string error_;
  bool stopped_ = false;
  uint32_t skippedAssignments_ = 0;
};

}  // namespace kiln
