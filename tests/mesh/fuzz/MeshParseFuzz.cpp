// Any bytes given to the mesh reader: it refuses them or yields a mesh whose
// buffers, indices and weights agree; skinning the result stays in bounds.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "mesh/Mesh.h"
#include "mesh/MeshSerializer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  kiln::Mesh mesh("effect/mesh/fuzz.mesh", 0, nullptr);
  kiln::ByteBuffer buffer(data, static_cast<uint32_t>(size));
  kiln::MeshSerializer reader;
  const bool ok = reader.importMesh(buffer, &mesh);
  if (!mesh.validate().empty()) std::abort();
  if (!ok && (mesh.GetVertexCount() || mesh.GetIndexCount())) std::abort();
  std::vector<kiln::Mat4> bones(4);
  std::vector<uint8_t> out(mesh.GetVertexMemory(), mesh.GetVertexMemory() + mesh.GetVertexMemorySize());
  mesh.AnimateVertices(bones.data(), 4, out.data(), static_cast<uint32_t>(out.size()));
  return 0;
}
