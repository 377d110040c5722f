#pragma once
// The model writer behind kiln-mesh: mesh and skeleton files built from
// descriptions, for content teams and test fixtures. It writes whatever the
// description says (another version string, unknown chunks, 32-bit index
// flags), so fixtures can hold what the reader must refuse.
//
// Mesh description (JSON):
//   { "version": "[MeshSerializer_v1.41]",        optional
//     "skeletallyAnimated": false,                optional
//     "skeleton": "hero.skeleton",                optional skeleton link
//     "subMeshes": [ {
//         "material": "hero",                     optional
//         "sharedVertices": false, "indices32": false,   optional flags
//         "geometry": true,                       optional; false writes none
//         "elements": [ { "source": 0, "type": "float3", "semantic": "position",
//                         "offset": 0, "index": 0 } ],
//             type: float1..float4, colour, short1..short4, ubyte4, colour_argb,
//                   colour_abgr, or the number; semantic: position,
//                   blend_weights, blend_indices, normal, diffuse, specular,
//                   texcoord, binormal, tangent, or the number; offset
//                   defaults to the sizes of the source's earlier elements.
//         "vertices": [ [ [x, y, z], [u, v] ], ... ]   per vertex, one list per
//             element in listed order: floats for float types, integers for
//             shorts and ubyte4, one 32-bit integer for colour types.
//         "indices": [ 0, 1, 2 ],
//         "boneAssignments": [ [vertex, bone, weight], ... ],
//         "extraChunks": [ { "id": 16912, "hex": "00ff" } ]  after the assignments
//     } ],
//     "extraChunks": [ ... ] }                    in the mesh chunk, after the sub-meshes
//
// Skeleton description (JSON):
//   { "version": "[Serializer_v1.10]",            optional
//     "bones": [ { "handle": 0, "position": [x, y, z], "orientation": [x, y, z, w],
//                  "scale": [x, y, z] } ],         handle defaults to the list index
//     "extraChunks": [ ... ],                      after the bones
//     "animations": [ { "name": "walk", "length": 1.0, "tracks": [ { "bone": 0,
//         "keys": [ { "time": 0, "rotation": [x, y, z, w], "translation": [x, y, z],
//                     "scale": [x, y, z] } ] } ] } ] }
#include <cstdint>
#include <string>
#include <vector>

namespace kiln::meshtool {

struct ChunkDesc {
  uint16_t id = 0;
  std::vector<uint8_t> content;
};

struct ElementDesc {
  uint16_t source = 0, type = 2, semantic = 1, offset = 0, index = 0;
};

struct BufferDesc {
  uint16_t source = 0;
  uint16_t vertexSize = 0;
  std::vector<uint8_t> bytes;  // vertexCount * vertexSize
};

struct BoneAssignmentDesc {
  uint32_t vertex = 0;
  uint16_t bone = 0;
  float weight = 0;
};

struct SubMeshDesc {
  std::string material;
  bool sharedVertices = false;
  bool indices32 = false;
  std::vector<uint32_t> indices;
  bool hasGeometry = true;
  uint32_t vertexCount = 0;
  std::vector<ElementDesc> elements;
  std::vector<BufferDesc> buffers;
  std::vector<BoneAssignmentDesc> boneAssignments;
  std::vector<ChunkDesc> extraChunks;
};

struct MeshDesc {
  std::string version = "[MeshSerializer_v1.41]";
  bool skeletallyAnimated = false;
  std::string skeletonLink;
  std::vector<SubMeshDesc> subMeshes;
  std::vector<ChunkDesc> extraChunks;
};

struct KeyDesc {
  float time = 0;
  float rotation[4] = {0, 0, 0, 1};
  float translation[3] = {0, 0, 0};
  float scale[3] = {1, 1, 1};
};

struct TrackDesc {
  uint16_t bone = 0;
  std::vector<KeyDesc> keys;
};

struct AnimationDesc {
  std::string name;
  float length = 0;
  std::vector<TrackDesc> tracks;
};

struct BoneDesc {
  uint16_t handle = 0;
  float position[3] = {0, 0, 0};
  float orientation[4] = {0, 0, 0, 1};
  float scale[3] = {1, 1, 1};
};

struct SkeletonDesc {
  std::string version = "[Serializer_v1.10]";
  std::vector<BoneDesc> bones;
  std::vector<ChunkDesc> extraChunks;
  std::vector<AnimationDesc> animations;
};

// The file bytes. Strings may not hold a newline (checked by the parsers).
std::vector<uint8_t> writeMesh(const MeshDesc& mesh);
std::vector<uint8_t> writeSkeleton(const SkeletonDesc& skeleton);

// Descriptions from JSON text; false with `error` naming the field.
bool parseMeshDesc(const std::string& json, MeshDesc& out, std::string& error);
bool parseSkeletonDesc(const std::string& json, SkeletonDesc& out, std::string& error);

// A Wavefront OBJ model (v, vt, f; faces fanned into triangles) as one
// sub-mesh of position (three floats) and texture coordinates (two floats).
// OBJ counts v from the bottom of the texture, the mesh from the top.
// False with `error` as "line N: message".
bool importObj(const std::string& text, MeshDesc& out, std::string& error);

// What the library's own readers make of a file, as JSON (see kiln-mesh --help).
// False when the bytes are neither a mesh nor a skeleton file.
bool describeFile(const std::vector<uint8_t>& bytes, const std::string& name, std::string& json, std::string& error);

// One looping state for describePose: NAME:TIME[:WEIGHT] (weight 1 by default).
struct PlaySpec {
  std::string name;
  float time = 0;
  float weight = 1;
};
bool parsePlay(const std::string& text, PlaySpec& out, std::string& error);

// JSON of the pose the library's animation gives: the skeleton's states
// enabled in `plays` order (looping, at their times and weights), then
// "states" [{name, time, weight}], "bones" [null | {handle, position,
// orientation, scale}], "boneMatrices" [16 floats, column-major] and, with a
// mesh, "skinnedPositions" [[x, y, z] per vertex]. False for an unknown
// animation or a file the readers refuse.
bool describePose(const std::vector<uint8_t>& skeletonBytes, const std::string& skeletonName,
                  const std::vector<uint8_t>* meshBytes, const std::vector<PlaySpec>& plays, std::string& json,
                  std::string& error);

}  // namespace kiln::meshtool
