/*
 * Serialises mesh and skeleton descriptions into file bytes held in memory. Both writers walk
 * their description in file order and push values through a ChunkWriter, which nests chunks and
 * fills in each length once the content is known. A mesh puts everything after the header inside
 * one outer chunk, while a skeleton lists its bones and animations side by side at the top level.
 * Values are written as given, without checks for consistency.
 */
#include "MeshWriter.h"

#include <cstring>

namespace kiln::meshtool {
namespace {

// Little-endian output with nested chunks whose lengths are patched on close.
class ChunkWriter {
 public:
  void u8(uint8_t v) { bytes_.push_back(v); }
  void u16(uint16_t v) {
    u8(static_cast<uint8_t>(v));
    u8(static_cast<uint8_t>(v >> 8));
  }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(v >> 16));
  }
  void f32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    u32(bits);
  }
  void floats(const float* v, int n) {
    for (int i = 0; i < n; ++i) f32(v[i]);
  }
  // The newline is the only end mark and no length is stored, so a newline inside s would end the
  // string early for a reader.
  void string(const std::string& s) {
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    u8('\n');
  }
  void raw(const std::vector<uint8_t>& b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
  // Writes the id and a zero placeholder for the length, and remembers where the placeholder is.
  // Each open needs its own close.
  void open(uint16_t id) {
    u16(id);
    open_.push_back(bytes_.size());
    u32(0);
  }
  // Patches the innermost open chunk. The length covers the 2-byte id, the 4-byte length field and
  // the content: a bone assignment holds 4 + 2 + 4 = 10 bytes, so its length is 16.
  void close() {
    const size_t at = open_.back();
    open_.pop_back();
    const uint32_t length = static_cast<uint32_t>(bytes_.size() - at + 2);
    for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<uint8_t>(length >> (8 * i));
  }
  void chunk(const ChunkDesc& c) {
    open(c.id);
    raw(c.content);
    close();
  }
  std::vector<uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
  // Offsets of the unpatched length fields, innermost last. They are indexes because bytes_ may
  // move in memory as it grows.
  std::vector<size_t> open_;
};

}  // namespace

std::vector<uint8_t> writeMesh(const MeshDesc& mesh) {
  ChunkWriter w;
  // The header is an id followed directly by the version string. It has no length field, so it
  // does not go through open.
  w.u16(0x1000);
  w.string(mesh.version);
  w.open(0x3000);
  w.u8(mesh.skeletallyAnimated ? 1 : 0);
  for (const SubMeshDesc& sub : mesh.subMeshes) {
    w.open(0x4000);
    w.string(sub.material);
    w.u8(sub.sharedVertices ? 1 : 0);
    w.u32(static_cast<uint32_t>(sub.indices.size()));
    w.u8(sub.indices32 ? 1 : 0);
    // Without indices32 only the low 16 bits are kept, so indices must then stay below 65536.
    for (uint32_t index : sub.indices) {
      if (sub.indices32)
        w.u32(index);
      else
        w.u16(static_cast<uint16_t>(index));
    }
    if (sub.hasGeometry) {
      w.open(0x5000);
      w.u32(sub.vertexCount);
      w.open(0x5100);
      for (const ElementDesc& e : sub.elements) {
        w.open(0x5110);
        w.u16(e.source);
        w.u16(e.type);
        w.u16(e.semantic);
        w.u16(e.offset);
        w.u16(e.index);
        w.close();
      }
      w.close();
      for (const BufferDesc& b : sub.buffers) {
        w.open(0x5200);
        w.u16(b.source);
        w.u16(b.vertexSize);
        w.open(0x5210);
        w.raw(b.bytes);
        w.close();
        w.close();
      }
      w.close();
    }
    for (const BoneAssignmentDesc& a : sub.boneAssignments) {
      w.open(0x4100);
      w.u32(a.vertex);
      w.u16(a.bone);
      w.f32(a.weight);
      w.close();
    }
    for (const ChunkDesc& c : sub.extraChunks) w.chunk(c);
    w.close();
  }
  if (!mesh.skeletonLink.empty()) {
    w.open(0x6000);
    w.string(mesh.skeletonLink);
    w.close();
  }
  for (const ChunkDesc& c : mesh.extraChunks) w.chunk(c);
  w.close();
  return w.take();
}

std::vector<uint8_t> writeSkeleton(const SkeletonDesc& skeleton) {
  ChunkWriter w;
  w.u16(0x1000);
  w.string(skeleton.version);
  for (const BoneDesc& b : skeleton.bones) {
    w.open(0x2000);
    w.u16(b.handle);
    w.floats(b.position, 3);
    w.floats(b.orientation, 4);
    w.floats(b.scale, 3);
    w.close();
  }
  for (const ChunkDesc& c : skeleton.extraChunks) w.chunk(c);
  for (const AnimationDesc& a : skeleton.animations) {
    w.open(0x4000);
    w.string(a.name);
    w.f32(a.length);
    for (const TrackDesc& t : a.tracks) {
      w.open(0x4100);
      w.u16(t.bone);
      for (const KeyDesc& k : t.keys) {
        w.open(0x4110);
        w.f32(k.time);
        w.floats(k.rotation, 4);
        w.floats(k.translation, 3);
        w.floats(k.scale, 3);
        w.close();
      }
      w.close();
    }
    w.close();
  }
  return w.take();
}

}  // namespace kiln::meshtool
