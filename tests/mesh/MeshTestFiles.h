#pragma once
// Helpers of the mesh tests: the Python-written fixtures, a small chunk
// builder for hand-made hostile files, and loading through the kinds'
// present path.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mesh/Mesh.h"
#include "mesh/Skeleton.h"
#include "support/TestSupport.h"

namespace kiln::meshtest {

inline std::string fixture(const std::string& name) {
  return test::readFile(std::string(KILN_MESH_FIXTURES) + "/" + name);
}

// Bytes with little-endian fields and nested chunks (lengths patched on close).
class Bytes {
 public:
  Bytes& u8(uint8_t v) {
    b_.push_back(static_cast<char>(v));
    return *this;
  }
  Bytes& u16(uint16_t v) { return u8(static_cast<uint8_t>(v)).u8(static_cast<uint8_t>(v >> 8)); }
  Bytes& u32(uint32_t v) { return u16(static_cast<uint16_t>(v)).u16(static_cast<uint16_t>(v >> 16)); }
  Bytes& f32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return u32(bits);
  }
  Bytes& str(const std::string& s) {
    b_ += s;
    return u8('\n');
  }
  Bytes& raw(const std::string& s) {
    b_ += s;
    return *this;
  }
  Bytes& open(uint16_t id) {
    u16(id);
    open_.push_back(b_.size());
    return u32(0);
  }
  Bytes& close() {
    const size_t at = open_.back();
    open_.pop_back();
    const uint32_t length = static_cast<uint32_t>(b_.size() - at + 2);
    for (int i = 0; i < 4; ++i) b_[at + i] = static_cast<char>(length >> (8 * i));
    return *this;
  }
  // A chunk header with a given length field, content left to the caller.
  Bytes& header(uint16_t id, uint32_t length) { return u16(id).u32(length); }
  const std::string& str() const { return b_; }

 private:
  std::string b_;
  std::vector<size_t> open_;
};

// A mesh presented from bytes the way the registry presents it (main thread).
inline std::unique_ptr<Mesh> presentMesh(const std::string& bytes, const char* name = "effect/mesh/test.mesh") {
  auto mesh = std::make_unique<Mesh>(name, 1, nullptr);
  mesh->SetAsEmbeded(bytes.data(), static_cast<uint32_t>(bytes.size()));
  mesh->Present();
  return mesh;
}

inline std::unique_ptr<Skeleton> presentSkeleton(const std::string& bytes,
                                                 const char* name = "effect/mesh/test.skeleton") {
  auto skeleton = std::make_unique<Skeleton>(name, 1, nullptr);
  skeleton->SetAsEmbeded(bytes.data(), static_cast<uint32_t>(bytes.size()));
  skeleton->Present();
  return skeleton;
}

inline float floatAt(const Mesh& mesh, uint32_t vertex, uint32_t offset) {
  float f;
  std::memcpy(&f, mesh.GetVertexMemory() + size_t{vertex} * mesh.GetVertexStride() + offset, 4);
  return f;
}

}  // namespace kiln::meshtest
