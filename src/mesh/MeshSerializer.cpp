/*
 * Walks the nested chunks of a mesh file and merges its sub-meshes into one Mesh. Control runs
 * from importMesh through readMesh to the nested readers, each bounded by the end of its enclosing
 * chunk, and finishes in FinishLoad. The vertex declaration goes straight into the mesh and must
 * precede the vertex buffers checked against it, while vertices, indices and weights wait in
 * staging_ until the totals are known. The readers share error_ and stopped_: once either is set,
 * readChunkIn answers false and the loops unwind.
 */
#include "mesh/MeshSerializer.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "mesh/Mesh.h"
#include "update/SafePath.h"

namespace kiln {

// Null doubles as the test for a source not seen yet. The pointer goes stale when another buffer
// is appended.
const SubMeshData::SourceBuffer* SubMeshData::buffer(uint16_t source) const {
  for (const SourceBuffer& b : buffers)
    if (b.source == source) return &b;
  return nullptr;
}

void MeshSerializer::fail(const char* format, ...) {
  stopped_ = true;
  // Later calls keep the first message but still stop the walk.
  if (!error_.empty()) return;
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  error_ = text;
}

bool MeshSerializer::readChunkIn(ByteBuffer& buffer, uint32_t end, uint16_t& id, uint32_t& chunkEnd) {
  if (!walking()) return false;
  const uint32_t start = buffer.position();
  // start is compared first because the subtraction is unsigned and would wrap once a reader has
  // run past end.
  if (start > end || end - start < kChunkHeaderSize) return false;
  readChunk(buffer, id);
  const uint32_t length = currentChunkLength_;
  if (length < kChunkHeaderSize || length > end - start) {
    // A length that cannot be right: nothing after it can be trusted.
    stopped_ = true;
    return false;
  }
  // The length counts its own header: a chunk at 100 with length 26 ends at 126 and holds 20 bytes
  // of content.
  chunkEnd = start + length;
  return true;
}

bool MeshSerializer::importMesh(ByteBuffer& buffer, Mesh* mesh) {
  staging_.clear();
  error_.clear();
  stopped_ = false;
  skippedAssignments_ = 0;
  // Also drops old vertex elements, which would make the reader skip this file's declaration as a
  // repeat.
  mesh->Clear();
  uint16_t first = 0;
  if (!buffer.peekU16(buffer.position(), first) || first != kHeaderChunkId) {
    error_ = "no file header";
    return false;
  }
  if (!readFileHeader(buffer)) {
    error_ = "version string \"" + fileVersion_ + "\" is not " + version_;
    return false;
  }
  uint16_t id = 0;
  uint32_t chunkEnd = 0;
  bool found = false;
  while (readChunkIn(buffer, buffer.size(), id, chunkEnd)) {
    if (id == M_MESH) {
      found = true;
      break;
    }
    buffer.seek(chunkEnd);
  }
  if (!found) {
    error_ = "no mesh chunk";
    return false;
  }
  readMesh(buffer, mesh, chunkEnd);
  // Tests error_, not stopped_: a walk cut short here by a bad chunk length alone still succeeds,
  // with the sub-meshes read up to there.
  if (!error_.empty()) {
    staging_.clear();
    mesh->Clear();
    return false;
  }
  return true;
}

void MeshSerializer::readMesh(ByteBuffer& buffer, Mesh* mesh, uint32_t end) {
  bool animated = false;
  if (end - buffer.position() < 1 || !readBool(buffer, animated)) return fail("truncated mesh chunk");
  uint16_t id = 0;
  uint32_t chunkEnd = 0;
  bool known = true;
  while (known && readChunkIn(buffer, end, id, chunkEnd)) {
    switch (id) {
      case M_SUBMESH:
        readSubMesh(buffer, mesh, chunkEnd);
        break;
      case M_MESH_SKELETON_LINK:
        readSkeletonLink(buffer, mesh, chunkEnd);
        break;
      case M_GEOMETRY:  // shared geometry is not read
      case M_MESH_BONE_ASSIGNMENT:
      case M_MESH_BOUNDS:
      case M_SUBMESH_NAME_TABLE:
        buffer.seek(chunkEnd);
        break;
      default:
        // The header is given back before the loop ends, and whatever was read so far is still
        // merged below.
        stepBack(buffer);
        known = false;
    }
  }
  if (error_.empty()) FinishLoad(mesh);
}

void MeshSerializer::readSubMesh(ByteBuffer& buffer, Mesh* mesh, uint32_t end) {
  // The reference stays valid because nothing is appended to staging_ before this method returns.
  SubMeshData& sub = staging_.emplace_back();
  const size_t number = staging_.size() - 1;
  std::string material;
  bool sharedVertices = false, indices32 = false;
  uint32_t indexCount = 0;
  // The string and flags are read without being given end, so the position is checked afterwards;
  // that also keeps end - position from wrapping below.
  if (!readString(buffer, material) || !readBool(buffer, sharedVertices) || !readU32Within(buffer, end, indexCount) ||
      !readBool(buffer, indices32) || buffer.position() > end)
    return fail("truncated sub-mesh %zu", number);
  if (indices32) return fail("sub-mesh %zu has 32-bit indices", number);
  if (indexCount) {
    // Computed in 64 bits: 0x80000001 indices times 2 would wrap to 2 in 32 bits and pass.
    if (uint64_t{indexCount} * 2 > end - buffer.position())
      return fail("sub-mesh %zu: %u indices run past its chunk", number, indexCount);
    mesh->SetIndexSize(2);
    sub.indices.resize(indexCount);
    const uint8_t* raw = buffer.data() + buffer.position();
    for (uint32_t i = 0; i < indexCount; ++i) sub.indices[i] = loadLE16(raw + size_t{i} * 2);
    buffer.skip(uint64_t{indexCount} * 2);
  }

  uint16_t id = 0;
  uint32_t chunkEnd = 0;
  // Geometry is accepted only as the first chunk after the indices, so vertexCount is settled
  // before any bone assignment is checked against it.
  if (readChunkIn(buffer, end, id, chunkEnd)) {
    if (id == M_GEOMETRY)
      readGeometry(buffer, mesh, sub, chunkEnd);
    else
      stepBack(buffer);
  }
  if (!error_.empty()) return;
  if (!sub.hasGeometry && indexCount) return fail("sub-mesh %zu has indices but no geometry", number);

  while (readChunkIn(buffer, end, id, chunkEnd)) {
    if (id == M_SUBMESH_BONE_ASSIGNMENT) {
      readSubMeshBoneAssignment(buffer, sub, chunkEnd);
    } else if (id == M_SUBMESH_OPERATION) {
      buffer.seek(chunkEnd);
    } else {
      stepBack(buffer);
      return;
    }
  }
}

void MeshSerializer::readSubMeshBoneAssignment(ByteBuffer& buffer, SubMeshData& sub, uint32_t end) {
  uint32_t vertex = 0;
  uint16_t bone = 0;
  float weight = 0;
  // Four bytes of vertex, two of bone and four of weight.
  if (end - buffer.position() < 10) return fail("truncated bone assignment");
  buffer.readU32(vertex);
  buffer.readU16(bone);
  buffer.readF32(weight);
  buffer.seek(end);
  if (vertex >= sub.vertexCount) {
    ++skippedAssignments_;
    return;
  }
  // Sized for the whole sub-mesh at the first assignment, so a sub-mesh without weights stays
  // empty and the merge passes over it.
  if (sub.boneAssignments.empty()) sub.boneAssignments.resize(sub.vertexCount);
  addBoneSlot(sub.boneAssignments[vertex], bone, weight);
}

void MeshSerializer::readGeometry(ByteBuffer& buffer, Mesh* mesh, SubMeshData& sub, uint32_t end) {
  uint32_t count = 0;
  if (!readU32Within(buffer, end, count)) return fail("truncated geometry");
  // 65536 vertices are the most that 16-bit indices, 0 to 65535, can reach.
  if (count > kMaxVertices) return fail("geometry of %u vertices, over %u", count, kMaxVertices);
  sub.vertexCount = count;
  sub.hasGeometry = true;
  uint16_t id = 0;
  uint32_t chunkEnd = 0;
  while (readChunkIn(buffer, end, id, chunkEnd)) {
    if (id == M_GEOMETRY_VERTEX_DECLARATION) {
      readGeometryVertexDeclaration(buffer, mesh, chunkEnd);
    } else if (id == M_GEOMETRY_VERTEX_BUFFER) {
      readGeometryVertexBuffer(buffer, mesh, sub, chunkEnd);
    } else {
      stepBack(buffer);
      return;
    }
  }
}

void MeshSerializer::readGeometryVertexDeclaration(ByteBuffer& buffer, Mesh* mesh, uint32_t end) {
  // The first declaration defines the layout of every sub-mesh.
  if (!mesh->GetVertexElements().empty()) {
    buffer.seek(end);
    return;
  }
  uint16_t id = 0;
  uint32_t chunkEnd = 0;
  while (readChunkIn(buffer, end, id, chunkEnd)) {
    if (id != M_GEOMETRY_VERTEX_ELEMENT) {
      stepBack(buffer);
      return;
    }
    if (chunkEnd - buffer.position() < 10) return fail("truncated vertex element");
    uint16_t source = 0, type = 0, semantic = 0, offset = 0, index = 0;
    buffer.readU16(source);
    buffer.readU16(type);
    buffer.readU16(semantic);
    buffer.readU16(offset);
    buffer.readU16(index);
    buffer.seek(chunkEnd);
    VertexElement element;
    element.source = source;
    element.type = type;
    element.semantic = semantic;
    element.offset = offset;
    element.index = static_cast<uint8_t>(index);
    mesh->AddVertexElement(element);
  }
}

void MeshSerializer::readGeometryVertexBuffer(ByteBuffer& buffer, Mesh* mesh, SubMeshData& sub, uint32_t end) {
  uint16_t source = 0, vertexSize = 0;
  if (end - buffer.position() < 4) return fail("truncated vertex buffer");
  buffer.readU16(source);
  buffer.readU16(vertexSize);
  // Tested apart from the size, because an undeclared source has size 0 and a buffer stating 0
  // would match.
  const bool declared = std::any_of(mesh->GetVertexElements().begin(), mesh->GetVertexElements().end(),
                                    [&](const VertexElement& e) { return e.source == source; });
  if (!declared) return fail("vertex buffer of undeclared source %u", source);
  if (vertexSize != mesh->GetVertexSize(source))
    return fail("vertex buffer of source %u has %u bytes a vertex, the declaration %u", source, vertexSize,
                mesh->GetVertexSize(source));
  if (sub.buffer(source)) return fail("second vertex buffer for source %u", source);
  uint16_t id = 0;
  uint32_t dataEnd = 0;
  if (!readChunkIn(buffer, end, id, dataEnd) || id != M_GEOMETRY_VERTEX_BUFFER_DATA)
    return fail("vertex buffer of source %u without its data", source);
  const uint64_t bytes = uint64_t{sub.vertexCount} * vertexSize;
  if (bytes > dataEnd - buffer.position())
    return fail("vertex data of source %u runs past its chunk (%u vertices)", source, sub.vertexCount);
  SubMeshData::SourceBuffer& stored = sub.buffers.emplace_back();
  stored.source = source;
  stored.vertexSize = vertexSize;
  stored.bytes.resize(static_cast<size_t>(bytes));
  if (bytes) buffer.read(stored.bytes.data(), bytes);
  buffer.seek(end);
}

void MeshSerializer::readSkeletonLink(ByteBuffer& buffer, Mesh* mesh, uint32_t end) {
  std::string link;
  if (!readString(buffer, link) || buffer.position() > end) return fail("truncated skeleton link");
  buffer.seek(end);
  const std::string name = mesh->GetName();
  // For a mesh named a/b/c the directory passed on is a/b. A missing slash, an empty link or a
  // refused path clears the name, so the mesh loads without a skeleton instead of failing.
  const size_t slash = name.rfind('/');
  if (slash == std::string::npos || link.empty()) {
    mesh->SetSkeletonName("");
    return;
  }
  // The link comes from the file: it may only name a file below the mesh's directory.
  const std::optional<std::string> path = safeJoinPath(name.substr(0, slash), link);
  mesh->SetSkeletonName(path ? path->c_str() : "");
}

// Works in two passes: the staged sub-meshes are all checked first, and only then is the mesh's
// memory allocated and written, so the merge itself needs no failure path.
bool MeshSerializer::FinishLoad(Mesh* mesh) {
  const std::vector<VertexElement>& elements = mesh->GetVertexElements();
  std::vector<uint16_t> sources;
  for (const VertexElement& e : elements)
    if (std::find(sources.begin(), sources.end(), e.source) == sources.end()) sources.push_back(e.source);
  std::sort(sources.begin(), sources.end());

  uint32_t stride = 0;
  for (const VertexElement& e : elements) {
    // Keeps the rewritten offset at or below the stride, so it still fits 16 bits after the merge.
    if (uint32_t{e.offset} + e.size() > mesh->GetVertexSize(e.source)) {
      fail("element at offset %u runs past source %u", e.offset, e.source);
      return false;
    }
    stride += e.size();
  }
  if (stride > 0xFFFF) {
    fail("vertex of %u bytes", stride);
    return false;
  }

  uint64_t totalVertices = 0, totalIndices = 0;
  for (size_t s = 0; s < staging_.size(); ++s) {
    const SubMeshData& sub = staging_[s];
    // Without elements sources is empty too, so the loop below would find nothing missing.
    if (sub.vertexCount && elements.empty()) {
      fail("sub-mesh %zu has vertices but no declaration", s);
      return false;
    }
    for (uint16_t source : sources) {
      // This is what lets the merge use buffer(source) without a null test.
      if (sub.vertexCount && !sub.buffer(source)) {
        fail("declared source %u has no vertex data in sub-mesh %zu", source, s);
        return false;
      }
    }
    for (uint16_t index : sub.indices) {
      // Checked in the sub-mesh's own numbering; once base is added, a bad index could land in the
      // next sub-mesh.
      if (index >= sub.vertexCount) {
        fail("index %u not below sub-mesh %zu's %u vertices", index, s, sub.vertexCount);
        return false;
      }
    }
    totalVertices += sub.vertexCount;
    totalIndices += sub.indices.size();
  }
  // Each sub-mesh may pass alone while the sum does not: 40000 and 30000 make 70000. The limit
  // keeps index + base within 65535.
  if (totalVertices > kMaxVertices) {
    fail("%llu vertices, over %u", static_cast<unsigned long long>(totalVertices), kMaxVertices);
    return false;
  }

  mesh->SetVertexStride(static_cast<uint16_t>(stride));
  mesh->AllocateBuffers(static_cast<uint32_t>(totalVertices), static_cast<uint32_t>(totalIndices));
  uint8_t* vertexOut = mesh->MutableVertexMemory();
  uint8_t* indexOut = mesh->MutableIndexMemory();
  uint32_t base = 0;
  for (const SubMeshData& sub : staging_) {
    std::vector<const SubMeshData::SourceBuffer*> in;
    if (sub.vertexCount) {
      for (uint16_t source : sources) in.push_back(sub.buffer(source));
    }
    // A single source is already laid out like the result. With more, each vertex takes its part
    // from every source in ascending order, such as 24 bytes of source 0, then 8 of source 1.
    if (in.size() == 1) {
      std::memcpy(vertexOut, in[0]->bytes.data(), in[0]->bytes.size());
      vertexOut += in[0]->bytes.size();
    } else {
      for (uint32_t v = 0; v < sub.vertexCount; ++v) {
        for (const SubMeshData::SourceBuffer* b : in) {
          std::memcpy(vertexOut, b->bytes.data() + size_t{v} * b->vertexSize, b->vertexSize);
          vertexOut += b->vertexSize;
        }
      }
    }
    for (uint16_t index : sub.indices) {
      // After a first sub-mesh of 100 vertices, index 5 of the second becomes 105. It is stored
      // low byte first, as GetIndex reads it.
      const uint16_t shifted = static_cast<uint16_t>(index + base);
      indexOut[0] = static_cast<uint8_t>(shifted);
      indexOut[1] = static_cast<uint8_t>(shifted >> 8);
      indexOut += 2;
    }
    if (!sub.boneAssignments.empty()) mesh->ReserveBoneWeights(base + sub.vertexCount);
    for (uint32_t v = 0; v < sub.boneAssignments.size(); ++v) {
      const VertexBoneWeights& slots = sub.boneAssignments[v];
      for (int i = 0; i < 4; ++i)
        if (slots.weights[i] >= kMinBoneWeight) mesh->AddBoneAssignment(base + v, slots.bones[i], slots.weights[i]);
    }
    base += sub.vertexCount;
  }

  // Interleaved: an element sits after the whole of every earlier source.
  std::vector<VertexElement>& rewritten = mesh->MutableVertexElements();
  for (VertexElement& e : rewritten) {
    uint32_t before = 0;
    for (uint16_t source : sources) {
      if (source >= e.source) break;
      before += mesh->GetVertexSize(source);
    }
    // With 24 bytes in source 0, an element at offset 4 of source 1 moves to 28.
    e.offset = static_cast<uint16_t>(before + e.offset);
  }
  // A separate loop, since GetVertexSize above still needs the old source numbers; clearing them
  // one by one would change its sums.
  for (VertexElement& e : rewritten) e.source = 0;
  staging_.clear();
  return true;
}

}  // namespace kiln
