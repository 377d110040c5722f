// CPU skinning against a plain loop over the same data, and mesh import
// against copying the file's bytes.
#include <cstring>
#include <random>
#include <vector>

#include "support/BenchRatio.h"
#include "MeshWriter.h"
#include "mesh/Mesh.h"
#include "mesh/MeshSerializer.h"

namespace {

// Compares CPU skinning and mesh import with the simplest loops that handle the same data. The two
// skinning benchmarks share one scene, built on first use, which holds each vertex, bone index and
// weight both inside a Mesh and in plain arrays; they also read the same matrices. The two file
// benchmarks share one mesh file written in memory, which one of them imports and the other
// copies. Setup happens before the timed loops, and items or bytes processed are reported so that
// throughput can be compared.
constexpr uint32_t kVertices = 10000;
constexpr uint32_t kBones = 60;

struct SkinScene {
  kiln::Mesh mesh{"bench.mesh", 0, nullptr};
  std::vector<kiln::Mat4> matrices;
  std::vector<uint8_t> out;
  // The same data as plain arrays for the reference loop.
  std::vector<float> positions;
  // Four entries per vertex, like weights: influence i of vertex v is at v * 4 + i.
  std::vector<uint32_t> bones;
  std::vector<float> weights;

  SkinScene() {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1, 1);
    kiln::VertexElement pos, uv;
    uv.type = kiln::VET_FLOAT2;
    uv.semantic = kiln::VES_TEXTURE_COORDINATES;
    uv.offset = 12;
    mesh.AddVertexElement(pos);
    mesh.AddVertexElement(uv);
    // Three position floats and two texcoord floats make 20 bytes; the copy below steps by the
    // same 20.
    mesh.SetVertexStride(20);
    mesh.AllocateBuffers(kVertices, 0);
    for (uint32_t v = 0; v < kVertices; ++v) {
      const float p[5] = {u(rng), u(rng), u(rng), 0, 0};
      std::memcpy(mesh.MutableVertexMemory() + v * 20, p, sizeof p);
      positions.insert(positions.end(), p, p + 3);
      for (int i = 0; i < 4; ++i) {
        // Steps of 13 modulo 60 give a vertex four different bones: vertex 0 gets 0, 13, 26 and
        // 39. At 0.25 each, the weights add up to 1.
        const uint32_t b = (v * 7 + static_cast<uint32_t>(i) * 13) % kBones;
        mesh.AddBoneAssignment(v, b, 0.25f);
        bones.push_back(b);
        weights.push_back(0.25f);
      }
    }
    // The quaternion's w is 1 before normalizing, so its length cannot be zero; with unit scale
    // the matrices only rotate and translate.
    for (uint32_t b = 0; b < kBones; ++b)
      matrices.push_back(kiln::Mat4::fromTranslationRotationScale(
          kiln::Vec3(u(rng), u(rng), u(rng)), kiln::Quaternion(u(rng), u(rng), u(rng), 1).normalized(),
          kiln::Vec3(1, 1, 1)));
    // Starts as a copy of the source vertices, so it has the full size and any bytes that skinning
    // leaves alone, such as texcoords, already hold their values.
    out.assign(mesh.GetVertexMemory(), mesh.GetVertexMemory() + mesh.GetVertexMemorySize());
  }
};

SkinScene& scene() {
  static SkinScene s;
  return s;
}

void BM_AnimateVertices(benchmark::State& state) {
  SkinScene& s = scene();
  for (auto _ : state) {
    s.mesh.AnimateVertices(s.matrices.data(), kBones, s.out.data(), static_cast<uint32_t>(s.out.size()));
    benchmark::DoNotOptimize(s.out.data());
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
}

// The same weighted sums over plain arrays: no layout checks, no records.
void BM_ReferenceSkinLoop(benchmark::State& state) {
  SkinScene& s = scene();
  std::vector<float> out(kVertices * 3);
  for (auto _ : state) {
    for (uint32_t v = 0; v < kVertices; ++v) {
      const float* p = &s.positions[v * 3];
      float x = 0, y = 0, z = 0;
      for (int i = 0; i < 4; ++i) {
        const float w = s.weights[v * 4 + i];
        // Matrices are column-major with the translation in m[12] to m[14]. It sits inside the
        // weighted term, so weights that add up to 1 apply a blended translation once.
        const float* m = s.matrices[s.bones[v * 4 + i]].m;
        x += w * (m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12]);
        y += w * (m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13]);
        z += w * (m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]);
      }
      out[v * 3] = x;
      out[v * 3 + 1] = y;
      out[v * 3 + 2] = z;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
}

// A file of two sub-meshes, 10 000 vertices each of position and texcoord, weighted.
const std::vector<uint8_t>& meshFile() {
  static std::vector<uint8_t> bytes = [] {
    kiln::meshtool::MeshDesc desc;
    for (int s = 0; s < 2; ++s) {
      kiln::meshtool::SubMeshDesc sub;
      kiln::meshtool::ElementDesc pos, uv;
      uv.type = 1;
      uv.semantic = 7;
      uv.offset = 12;
      sub.elements = {pos, uv};
      sub.vertexCount = kVertices;
      kiln::meshtool::BufferDesc buffer;
      buffer.vertexSize = 20;
      buffer.bytes.assign(size_t{kVertices} * 20, 1);
      sub.buffers.push_back(buffer);
      // 30 000 indices, naming each vertex three times and staying below kVertices.
      for (uint32_t i = 0; i < kVertices * 3; ++i) sub.indices.push_back(i % kVertices);
      for (uint32_t v = 0; v < kVertices; ++v) sub.boneAssignments.push_back({v, static_cast<uint16_t>(v % 60), 1.0f});
      desc.subMeshes.push_back(std::move(sub));
    }
    return kiln::meshtool::writeMesh(desc);
  }();
  return bytes;
}

void BM_ImportMesh(benchmark::State& state) {
  const std::vector<uint8_t>& file = meshFile();
  for (auto _ : state) {
    // A new mesh and buffer per iteration keep an import from starting with what the previous one
    // left; creating and destroying them is part of the measured time.
    kiln::Mesh mesh("bench.mesh", 0, nullptr);
    kiln::ByteBuffer buffer(file.data(), static_cast<uint32_t>(file.size()));
    kiln::MeshSerializer reader;
    if (!reader.importMesh(buffer, &mesh)) state.SkipWithError("import failed");
    benchmark::DoNotOptimize(mesh.GetVertexMemory());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file.size()));
}

void BM_MemcpyFile(benchmark::State& state) {
  const std::vector<uint8_t>& file = meshFile();
  for (auto _ : state) {
    // The allocation and zero fill of the vector are timed along with the copy.
    std::vector<uint8_t> copy(file.size());
    std::memcpy(copy.data(), file.data(), file.size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file.size()));
}

}  // namespace

BENCHMARK(BM_AnimateVertices)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReferenceSkinLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ImportMesh)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyFile)->Unit(benchmark::kMicrosecond);

// The strings must equal the registered function names, with the measured code first and its
// anchor second.
KILN_BENCH_MAIN({{"BM_AnimateVertices", "BM_ReferenceSkinLoop"}, {"BM_ImportMesh", "BM_MemcpyFile"}})
