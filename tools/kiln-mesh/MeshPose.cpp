// kiln-mesh pose: what the library's animation makes of a skeleton (and a
// mesh it skins) with some looping states enabled, as JSON.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "MeshWriter.h"
#include "mesh/AnimationState.h"
#include "mesh/Mesh.h"
#include "mesh/MeshSerializer.h"
#include "mesh/SkeletonInstance.h"
#include "mesh/SkeletonSerializer.h"
#include "resource/ByteBuffer.h"

namespace kiln::meshtool {
namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>,
                                 rapidjson::CrtAllocator, rapidjson::kWriteNanAndInfFlag>;

void floats(Writer& w, const float* v, int n) {
  w.StartArray();
  for (int i = 0; i < n; ++i) w.Double(v[i]);
  w.EndArray();
}

// Accepts the text only if strtod consumes it to the end, so "1.5s" fails. The isfinite test is
// needed because strtod also reads "inf" and "nan", and turns 1e999 into infinity. On failure out
// is left as it was.
bool number(const std::string& text, float& out) {
  // For an empty string strtod stops at once on the terminating zero, which the test below would
  // take for a complete number 0.
  if (text.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (*end != '\0' || !std::isfinite(v)) return false;
  out = static_cast<float>(v);
  return true;
}

}  // namespace

// Splits at the first two colons. For "walk:0.5:2" they are at 4 and 8, so the name is "walk", the
// time is the three characters "0.5" and the weight is "2". A name cannot hold a colon, and a
// third colon ends up in the weight and makes it fail.
bool parsePlay(const std::string& text, PlaySpec& out, std::string& error) {
  const size_t first = text.find(':');
  if (first == std::string::npos || first == 0) {
    error = "--play " + text + ": expected NAME:TIME[:WEIGHT]";
    return false;
  }
  out.name = text.substr(0, first);
  const size_t second = text.find(':', first + 1);
  const std::string time = text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  // Set before parsing because number() touches the weight only when a second colon exists. A
  // trailing colon, as in "walk:0.5:", gives an empty weight and is refused, not defaulted.
  out.weight = 1;
  if (!number(time, out.time) ||
      (second != std::string::npos && !number(text.substr(second + 1), out.weight))) {
    error = "--play " + text + ": TIME and WEIGHT must be finite numbers";
    return false;
  }
  return true;
}

// Loads the skeleton and the optional mesh, enables the requested states, applies them to an
// instance, skins the vertices, and only then writes. json is assigned at the very end, so a false
// return leaves it untouched.
bool describePose(const std::vector<uint8_t>& skeletonBytes, const std::string& skeletonName,
                  const std::vector<uint8_t>* meshBytes, const std::vector<PlaySpec>& plays, std::string& json,
                  std::string& error) {
  Skeleton skeleton(skeletonName.c_str(), 0, nullptr);
  {
    ByteBuffer buffer(skeletonBytes.data(), static_cast<uint32_t>(skeletonBytes.size()));
    SkeletonSerializer serializer;
    // Stricter than describeSkeleton, which goes on with a partial skeleton: here an incomplete
    // import ends the call.
    if (!serializer.importSkeleton(buffer, &skeleton)) {
      error = "not a complete skeleton file";
      return false;
    }
  }
  std::unique_ptr<Mesh> mesh;
  if (meshBytes) {
    mesh = std::make_unique<Mesh>("mesh", 0, nullptr);
    ByteBuffer buffer(meshBytes->data(), static_cast<uint32_t>(meshBytes->size()));
    MeshSerializer serializer;
    if (!serializer.importMesh(buffer, mesh.get())) {
      error = "mesh not read: " + serializer.error();
      return false;
    }
    // The output loop at the end copies three floats from the start of each vertex, which makes
    // sense only for a mesh that passes this test.
    if (!mesh->HasSkinnablePosition()) {
      error = "the mesh has no three-float position at offset 0 to skin";
      return false;
    }
  }
  // The instance is given plain pointers to the skeleton and the mesh. Both are declared before
  // it, so they are destroyed after it.
  SkeletonInstance instance(&skeleton, mesh.get());
  AnimationStateSet states;
  // Fills the set from the skeleton, so it has to run before the lookups by name below; a name
  // that finds no state ends the call.
  skeleton._initAnimationState(&states);
  for (const PlaySpec& play : plays) {
    AnimationState* state = states.getAnimationState(play.name);
    if (!state) {
      error = "unknown animation " + play.name;
      return false;
    }
    state->setLoop(true);
    state->setWeight(play.weight);
    state->setTimePosition(play.time);
    state->setEnabled(true);
  }
  // The states must be fully set up before this call, and the bone matrices and skinned vertices
  // below are taken from the instance after it.
  instance.setAnimationState(states);
  std::vector<Mat4> matrices(instance.getNumBones());
  instance._getBoneMatrices(matrices.data());
  // Skinning writes into the instance's own vertex buffer, not the mesh's, and needs the matrices
  // computed just above.
  if (mesh)
    mesh->AnimateVertices(matrices.data(), instance.getNumBones(), instance.vertexData(), instance.vertexDataSize());

  rapidjson::StringBuffer out;
  Writer w(out);
  w.StartObject();
  w.Key("states");
  w.StartArray();
  for (const AnimationState* state : states.getEnabledAnimationStates()) {
    w.StartObject();
    w.Key("name");
    w.String(state->getAnimationName().c_str());
    w.Key("time");
    w.Double(state->getTimePosition());
    w.Key("weight");
    w.Double(state->getWeight());
    w.EndObject();
  }
  w.EndArray();
  w.Key("bones");
  w.StartArray();
  for (uint32_t h = 0; h < instance.getNumBones(); ++h) {
    const Bone* bone = instance.getBone(static_cast<uint16_t>(h));
    // As in the info output, a gap is written as null so that the array position stays the handle.
    if (!bone) {
      w.Null();
      continue;
    }
    w.StartObject();
    w.Key("handle");
    w.Uint(bone->handle);
    w.Key("position");
    // Passing the address of x relies on x, y and z lying next to each other in that order. The
    // quaternion is copied into q first, which fixes the output order as x, y, z, w.
    floats(w, &bone->position.x, 3);
    const float q[4] = {bone->orientation.x, bone->orientation.y, bone->orientation.z, bone->orientation.w};
    w.Key("orientation");
    floats(w, q, 4);
    w.Key("scale");
    floats(w, &bone->scale.x, 3);
    w.EndObject();
  }
  w.EndArray();
  w.Key("boneMatrices");
  w.StartArray();
  for (const Mat4& m : matrices) floats(w, m.m, 16);
  w.EndArray();
  if (mesh) {
    w.Key("skinnedPositions");
    w.StartArray();
    const uint32_t stride = mesh->GetVertexStride();
    for (uint32_t v = 0; v < mesh->GetVertexCount(); ++v) {
      float p[3];
      // The position sits at offset 0, so the first 12 bytes of each stride are x, y and z. The
      // buffer is laid out with the mesh's stride.
      std::memcpy(p, instance.vertexData() + size_t(v) * stride, sizeof p);
      floats(w, p, 3);
    }
    w.EndArray();
  }
  w.EndObject();
  json.assign(out.GetString(), out.GetSize());
  json += "\n";
  return true;
}

}  // namespace kiln::meshtool
