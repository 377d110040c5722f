// What the library's own readers make of a mesh or skeleton file, as JSON.
#include <rapidjson/writer.h>
#include <rapidjson/stringbuffer.h>

#include <cstring>

#include "MeshWriter.h"
#include "mesh/Mesh.h"
#include "mesh/MeshSerializer.h"
#include "mesh/Skeleton.h"
#include "mesh/SkeletonSerializer.h"
#include "resource/ByteBuffer.h"

namespace kiln::meshtool {
namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>,
                                       rapidjson::CrtAllocator, rapidjson::kWriteNanAndInfFlag>;

// Non-finite values still reach the output. The flag in Writer makes Double write them as bare NaN
// or Infinity tokens, where a plain rapidjson writer would refuse the value and leave a hole in
// the array.
void floats(Writer& w, const float* v, int n) {
  w.StartArray();
  for (int i = 0; i < n; ++i) w.Double(v[i]);
  w.EndArray();
}
void vec3(Writer& w, const Vec3& v) {
  const float f[3] = {v.x, v.y, v.z};
  floats(w, f, 3);
}
void quat(Writer& w, const Quaternion& q) {
  const float f[4] = {q.x, q.y, q.z, q.w};
  floats(w, f, 4);
}
void text(Writer& w, const std::string& s) { w.String(s.c_str(), static_cast<rapidjson::SizeType>(s.size())); }

// Decodes one vertex element at p by its type code and always writes an array, even for a single
// value. Codes 0 to 3 give type + 1 floats, 5 to 8 give type - 4 shorts, 9 gives four bytes, and
// 4, 10 and 11 give one 32-bit integer. Another code leaves the array empty, so the element keeps
// its place in the vertex.
void element(Writer& w, const uint8_t* p, uint32_t type) {
  w.StartArray();
  if (type <= 3) {
    for (uint32_t i = 0; i <= type; ++i) {
      float f;
      // p is a byte address at whatever offset the element declares, so the float is copied out
      // instead of read through a cast pointer that might be misaligned.
      std::memcpy(&f, p + i * 4, 4);
      w.Double(f);
    }
  } else if (type >= 5 && type <= 8) {
    // The cast to int16_t restores the sign: stored bytes FF FF print as -1, not 65535.
    for (uint32_t i = 0; i < type - 4; ++i) w.Int(static_cast<int16_t>(loadLE16(p + i * 2)));
  } else if (type == 9) {
    for (int i = 0; i < 4; ++i) w.Uint(p[i]);
  } else if (type == 4 || type == 10 || type == 11) {
    w.Uint(loadLE32(p));
  }
  w.EndArray();
}

// Writes the keys of an object that describeFile has already opened and will close. The rest is
// written even when the import fails, so the output then shows whatever state the mesh was left
// in, beside loaded = false.
void describeMesh(Writer& w, const std::vector<uint8_t>& bytes, const std::string& name) {
  Mesh mesh(name.c_str(), 0, nullptr);
  ByteBuffer buffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
  MeshSerializer serializer;
  // Import must come first: the version, error and skipped count written below are read back from
  // this serializer, and everything else from the mesh it fills.
  const bool ok = serializer.importMesh(buffer, &mesh);
  w.Key("kind");
  w.String("mesh");
  w.Key("name");
  text(w, name);
  w.Key("version");
  text(w, serializer.fileVersion());
  w.Key("loaded");
  w.Bool(ok);
  w.Key("error");
  if (ok)
    w.Null();
  else
    text(w, serializer.error());
  w.Key("skippedAssignments");
  w.Uint(serializer.skippedAssignments());
  w.Key("vertexSize");
  w.Uint(mesh.GetVertexStride());
  w.Key("vertexCount");
  w.Uint(mesh.GetVertexCount());
  w.Key("indexSize");
  w.Uint(mesh.GetIndexSize());
  w.Key("indexCount");
  w.Uint(mesh.GetIndexCount());
  w.Key("hasColour");
  w.Bool(mesh.HasColour());
  w.Key("skeleton");
  w.String(mesh.GetSkeletonName());
  w.Key("skinnable");
  w.Bool(mesh.HasSkinnablePosition());
  w.Key("elements");
  w.StartArray();
  for (const VertexElement& e : mesh.GetVertexElements()) {
    w.StartObject();
    w.Key("source");
    w.Uint(e.source);
    w.Key("offset");
    w.Uint(e.offset);
    w.Key("type");
    w.Uint(e.type);
    w.Key("semantic");
    w.Uint(e.semantic);
    w.Key("index");
    w.Uint(e.index);
    w.EndObject();
  }
  w.EndArray();
  w.Key("vertices");
  w.StartArray();
  for (uint32_t v = 0; v < mesh.GetVertexCount(); ++v) {
    // Widening v before the multiplication keeps the product from wrapping in 32 bits where size_t
    // is larger: vertex 1048576 at a stride of 4096 lies at 4294967296, which would come out as 0.
    const uint8_t* vertex = mesh.GetVertexMemory() + size_t{v} * mesh.GetVertexStride();
    w.StartArray();
    // Each element is read from the same vertex block at its own offset, whatever its source says.
    // The values therefore line up one to one with the "elements" array above.
    for (const VertexElement& e : mesh.GetVertexElements()) element(w, vertex + e.offset, e.type);
    w.EndArray();
  }
  w.EndArray();
  w.Key("indices");
  w.StartArray();
  for (uint32_t i = 0; i < mesh.GetIndexCount(); ++i) w.Uint(mesh.GetIndex(i));
  w.EndArray();
  w.Key("boneWeights");
  w.StartArray();
  for (const VertexBoneWeights& b : mesh.GetBoneWeights()) {
    w.StartObject();
    w.Key("bones");
    w.StartArray();
    for (uint32_t bone : b.bones) w.Uint(bone);
    w.EndArray();
    w.Key("weights");
    floats(w, b.weights, 4);
    w.EndObject();
  }
  w.EndArray();
}

void matrix(Writer& w, const Mat4& m) { floats(w, m.m, 16); }

// Like describeMesh, fills an object the caller has opened, and goes on after an incomplete
// import, so "complete" tells the reader whether to expect the whole skeleton.
void describeSkeleton(Writer& w, const std::vector<uint8_t>& bytes, const std::string& name) {
  Skeleton skeleton(name.c_str(), 0, nullptr);
  ByteBuffer buffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
  SkeletonSerializer serializer;
  const bool complete = serializer.importSkeleton(buffer, &skeleton);
  w.Key("kind");
  w.String("skeleton");
  w.Key("name");
  text(w, name);
  w.Key("version");
  text(w, serializer.fileVersion());
  w.Key("complete");
  w.Bool(complete);
  w.Key("skippedChunks");
  w.Uint(serializer.skippedChunks());
  w.Key("bones");
  w.StartArray();
  // h runs over handles, not over existing bones. A handle without a bone writes null instead of
  // being skipped, which keeps the array position equal to the handle.
  for (uint32_t h = 0; h < skeleton.getNumBones(); ++h) {
    const Bone* bone = skeleton.getBone(static_cast<uint16_t>(h));
    if (!bone) {
      w.Null();
      continue;
    }
    w.StartObject();
    w.Key("handle");
    w.Uint(bone->handle);
    w.Key("position");
    vec3(w, bone->position);
    w.Key("orientation");
    quat(w, bone->orientation);
    w.Key("scale");
    vec3(w, bone->scale);
    w.Key("inverseBindingPosition");
    vec3(w, bone->inverseBindingPosition);
    w.Key("inverseBindingOrientation");
    quat(w, bone->inverseBindingOrientation);
    w.Key("inverseBindingScale");
    vec3(w, bone->inverseBindingScale);
    w.EndObject();
  }
  w.EndArray();
  // The binding pose of every bone (scale, rotation, translation), null for a gap.
  w.Key("bindPose");
  w.StartArray();
  for (uint32_t h = 0; h < skeleton.getNumBones(); ++h) {
    const Bone* bone = skeleton.getBone(static_cast<uint16_t>(h));
    if (bone)
      matrix(w, Mat4::fromTranslationRotationScale(bone->position, bone->orientation, bone->scale));
    else
      w.Null();
  }
  w.EndArray();
  w.Key("boneMatrices");
  w.StartArray();
  // _getBoneMatrices receives only a pointer and no length, so the vector must already hold one
  // matrix per handle. Unlike "bones" and "bindPose", this array has no nulls for gaps.
  std::vector<Mat4> matrices(skeleton.getNumBones());
  skeleton._getBoneMatrices(matrices.data());
  for (const Mat4& m : matrices) matrix(w, m);
  w.EndArray();
  w.Key("animations");
  w.StartArray();
  for (uint32_t a = 0; a < skeleton.getNumAnimations(); ++a) {
    const KAnimation* animation = skeleton.getAnimation(a);
    w.StartObject();
    w.Key("name");
    text(w, animation->getName());
    w.Key("length");
    w.Double(animation->getLength());
    w.Key("tracks");
    w.StartArray();
    // Tracks come as pairs of bone handle and track, and the handle is written as "bone" so that a
    // track can be matched with the entry in "bones".
    for (const auto& [handle, track] : animation->getNodeTracks()) {
      w.StartObject();
      w.Key("bone");
      w.Uint(handle);
      w.Key("keys");
      w.StartArray();
      for (uint32_t k = 0; k < track->getNumKeyFrames(); ++k) {
        const TransformKeyFrame* key = track->getNodeKeyFrame(k);
        w.StartObject();
        w.Key("time");
        w.Double(key->time);
        w.Key("rotation");
        quat(w, key->rotation);
        w.Key("translation");
        vec3(w, key->translation);
        w.Key("scale");
        vec3(w, key->scale);
        w.EndObject();
      }
      w.EndArray();
      w.EndObject();
    }
    w.EndArray();
    w.EndObject();
  }
  w.EndArray();
}

}  // namespace

// Checks the header, picks the mesh or skeleton description by the version string, and hands over
// the text in one go at the end. Only a missing header returns false; a file that starts correctly
// but fails to import still returns true, with the failure told inside the JSON.
bool describeFile(const std::vector<uint8_t>& bytes, const std::string& name, std::string& json, std::string& error) {
  // The size test runs first so that loadLE16 has two bytes to read. A little-endian 0x1000 means
  // the file starts with the bytes 00 10.
  if (bytes.size() < 3 || loadLE16(bytes.data()) != 0x1000) {
    error = "not a mesh or skeleton file (no header chunk)";
    return false;
  }
  static const char kMeshPrefix[] = "[MeshSerializer";
  // sizeof counts the terminating zero, so the prefix compared is 16 - 1 = 15 characters and the
  // file needs at least 17 bytes. Whatever does not match, a shorter file included, is described
  // as a skeleton.
  const bool isMesh = bytes.size() >= 2 + sizeof kMeshPrefix - 1 &&
                      std::memcmp(bytes.data() + 2, kMeshPrefix, sizeof kMeshPrefix - 1) == 0;
  rapidjson::StringBuffer out;
  Writer w(out);
  w.StartObject();
  if (isMesh)
    describeMesh(w, bytes, name);
  else
    describeSkeleton(w, bytes, name);
  w.EndObject();
  json.assign(out.GetString(), out.GetSize());
  json += "\n";
  return true;
}

}  // namespace kiln::meshtool
