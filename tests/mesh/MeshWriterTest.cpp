// kiln-mesh's writer library: descriptions and OBJ models written and read
// back by the library's own readers; bad descriptions name their field.
#include <gtest/gtest.h>

#include "MeshTestFiles.h"
#include "MeshWriter.h"
#include "mesh/MeshSerializer.h"
#include "mesh/SkeletonSerializer.h"

namespace kiln {
namespace {

using meshtest::floatAt;
using meshtest::presentMesh;
using meshtest::presentSkeleton;

// Turns JSON descriptions and OBJ text into file bytes and feeds those bytes to the engine's
// readers, so writer and reader have to agree on the format. Parsing fills a description or an
// error text, writing turns the description into bytes, and the checks look at the mesh or
// skeleton read from them. Rejected input is judged by its error text alone. The mesh description
// below serves both the round trip and the info test, so a change to it affects both.
std::string asString(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }

// Type and semantic are given by name in the first submesh and by number in the second, which
// covers both spellings. A bone assignment is vertex, bone, weight: vertex 1 is split evenly
// between bones 0 and 1. The extra chunks carry raw hex bytes that the reader has to get past.
const char kMesh[] = R"({
  "skeleton": "hero.skeleton",
  "subMeshes": [
    { "material": "hero",
      "elements": [ { "type": "float3", "semantic": "position" },
                    { "source": 1, "type": "colour", "semantic": "diffuse" },
                    { "type": "float2", "semantic": "texcoord" } ],
      "vertices": [ [[0, 0, 0], [4278190335], [0, 1]],
                    [[1, 0, 0], [4278255360], [1, 1]],
                    [[1, 1, 0], [4294901760], [1, 0]] ],
      "indices": [0, 1, 2],
      "boneAssignments": [[0, 0, 1.0], [1, 0, 0.5], [1, 1, 0.5], [2, 1, 1.0]] },
    { "elements": [ { "type": "float3", "semantic": "position" },
                    { "source": 1, "type": 4, "semantic": 5 },
                    { "type": "float2", "semantic": "texcoord" } ],
      "vertices": [ [[5, 5, 5], [1], [0.5, 0.5]] ],
      "indices": [0, 0, 0],
      "extraChunks": [ { "id": 16400, "hex": "0102" } ] }
  ],
  "extraChunks": [ { "id": 36864, "hex": "00000000" } ]
})";

TEST(MeshWriter, DescriptionRoundTrip) {
  meshtool::MeshDesc desc;
  std::string error;
  ASSERT_TRUE(meshtool::parseMeshDesc(kMesh, desc, error)) << error;
  // Has to exist before the mesh is presented, or a "not read" line logged by the reader would be
  // missed.
  test::LogCapture logs;
  auto mesh = presentMesh(asString(meshtool::writeMesh(desc)), "effect/mesh/hero.mesh");
  EXPECT_EQ(logs.count("not read"), 0u);
  // The submeshes end up in one vertex buffer: 3 + 1 = 4 vertices of 12 + 8 + 4 = 24 bytes.
  ASSERT_EQ(mesh->GetVertexCount(), 4u);
  EXPECT_EQ(mesh->GetVertexStride(), 24);
  EXPECT_EQ(mesh->GetVertexElement(VES_TEXTURE_COORDINATES)->offset, 12) << "source 0 whole, then source 1";
  EXPECT_EQ(mesh->GetVertexElement(VES_DIFFUSE)->offset, 20);
  EXPECT_EQ(floatAt(*mesh, 1, 12), 1.0f);
  // Vertex 1 starts at byte 24 and its colour lies 20 bytes further in.
  EXPECT_EQ(loadLE32(mesh->GetVertexMemory() + 24 + 20), 4278255360u);
  EXPECT_EQ(floatAt(*mesh, 3, 0), 5.0f);
  // Index 5 is the last of the second submesh. It is 0 in the description and becomes 3, moved
  // past the first submesh's three vertices.
  EXPECT_EQ(mesh->GetIndex(5), 3);
  // The description gives a bare file name; the directory comes from the name the mesh was
  // presented under.
  EXPECT_STREQ(mesh->GetSkeletonName(), "effect/mesh/hero.skeleton");
  // Four assignments make three entries, because the two for vertex 1 share one. The second
  // submesh has none.
  ASSERT_EQ(mesh->GetBoneWeights().size(), 3u);
  EXPECT_EQ(mesh->GetBoneWeights()[1].bones[1], 1u);
  EXPECT_TRUE(mesh->HasColour());
  EXPECT_EQ(mesh->validate(), "");
}

TEST(MeshWriter, SkeletonRoundTrip) {
  const char json[] = R"({
    "bones": [ { "position": [1, 2, 3], "orientation": [0, 0, 0.6, 0.8], "scale": [2, 2, 2] },
               { "handle": 4 } ],
    "extraChunks": [ { "id": 12288, "hex": "ffff" } ],
    "animations": [ { "name": "run", "length": 0.75,
                      "tracks": [ { "bone": 4, "keys": [ { "time": 0.5, "translation": [1, 0, 0] },
                                                          { "time": 0.25, "rotation": [0, 1, 0, 0] } ] } ] } ] })";
  meshtool::SkeletonDesc desc;
  std::string error;
  ASSERT_TRUE(meshtool::parseSkeletonDesc(json, desc, error)) << error;
  const std::string bytes = asString(meshtool::writeSkeleton(desc));
  auto s = std::make_unique<Skeleton>("s", 0, nullptr);
  ByteBuffer buffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
  // The serializer is called directly instead of through Present(), so its skipped chunk count and
  // file version can be checked.
  SkeletonSerializer reader;
  EXPECT_TRUE(reader.importSkeleton(buffer, s.get()));
  EXPECT_EQ(reader.skippedChunks(), 1u);
  EXPECT_EQ(reader.fileVersion(), SkeletonSerializer::kVersion);
  // Two bones are described, but handle 4 makes the count 5: it follows the highest handle, not
  // the number of entries. The first bone gives no handle and gets 0.
  ASSERT_EQ(s->getNumBones(), 5u);
  EXPECT_EQ(s->getBone(0)->orientation, Quaternion(0, 0, 0.6f, 0.8f));
  EXPECT_EQ(s->getBone(0)->scale, Vec3(2, 2, 2));
  EXPECT_NE(s->getBone(4), nullptr);
  KAnimation* run = s->getAnimation("run");
  ASSERT_NE(run, nullptr);
  EXPECT_FLOAT_EQ(run->getLength(), 0.75f);
  NodeAnimationTrack* t = run->getNodeTrack(4);
  ASSERT_EQ(t->getNumKeyFrames(), 2u);
  // The keys are listed as 0.5 then 0.25 and come back ordered by time, so key 0 is the rotation
  // at 0.25.
  EXPECT_EQ(t->getNodeKeyFrame(0)->rotation, Quaternion(0, 1, 0, 0));
  EXPECT_EQ(t->getNodeKeyFrame(1)->translation, Vec3(1, 0, 0));
  // This key sets only a translation; a scale left out reads back as 1, not 0.
  EXPECT_EQ(t->getNodeKeyFrame(1)->scale, Vec3(1, 1, 1));
}

TEST(MeshWriter, ObjModel) {
  // The square is cut into a fan, (0,1,2) and (0,2,3), and the triangle adds three more indices, 9
  // in all. With five vertices read so far, -3 counts back to vertex 3, so -3/3 and 3/3 name the
  // same corner.
  const char obj[] =
      "# a square and a triangle sharing a corner\n"
      "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 2 2\n"
      "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
      "vn 0 0 1\n"
      "f 1/1/1 2/2/1 3/3/1 4/4/1\n"
      "f -3/3 5 3/3\n";
  meshtool::MeshDesc desc;
  std::string error;
  ASSERT_TRUE(meshtool::importObj(obj, desc, error)) << error;
  auto mesh = presentMesh(asString(meshtool::writeMesh(desc)));
  ASSERT_EQ(mesh->GetVertexCount(), 5u) << "(3, vt 3) is shared; (5, no vt) is new";
  ASSERT_EQ(mesh->GetIndexCount(), 9u);
  EXPECT_EQ(mesh->GetIndex(3), 0);
  EXPECT_EQ(mesh->GetIndex(5), 3);
  EXPECT_EQ(mesh->GetIndex(6), 2);
  // Corner 5 has no texture coordinate and matches no earlier corner, so it becomes the new vertex
  // 4.
  EXPECT_EQ(mesh->GetIndex(7), 4);
  EXPECT_EQ(mesh->GetIndex(8), 2);
  // 12 bytes of position and 8 of texture coordinate: the normals are not kept, which is why 3/3/1
  // and 3/3 can share a vertex.
  EXPECT_EQ(mesh->GetVertexStride(), 20);
  EXPECT_EQ(floatAt(*mesh, 2, 12), 1.0f);
  // The v coordinate is stored as 1 - v: vt 3 has v 1 and reads back 0, while vt 1 has 0 and reads
  // back 1.
  EXPECT_EQ(floatAt(*mesh, 2, 16), 0.0f) << "v counted from the top";
  EXPECT_EQ(floatAt(*mesh, 0, 16), 1.0f);
  EXPECT_EQ(floatAt(*mesh, 4, 8), 2.0f);
  EXPECT_TRUE(mesh->HasSkinnablePosition());
}

TEST(MeshWriter, BadInputNamesTheFieldOrLine) {
  // The error is only a part of the expected message, looked for with find(), so wording around it
  // may change but the field path or line number may not.
  struct Case {
    const char* text;
    const char* error;
  };
  // The limits are probed just beyond or well past the edge: 65536 is the first index that 16 bits
  // cannot hold, and a float3 of 12 bytes at offset 4 would end at byte 16. In the newline case
  // the \n is a JSON escape, so the newline exists only after parsing.
  const Case meshes[] = {
      {"[", "offset"},
      {R"({"subMeshes": [{"elements": [{"type": "float5", "semantic": "position"}]}]})",
       "mesh.subMeshes[0].elements[0].type: unknown name \"float5\""},
      {R"({"subMeshes": [{"elements": [{"type": "float3"}]}]})", "mesh.subMeshes[0].elements[0].semantic: missing"},
      {R"({"subMeshes": [{"elements": [{"type": "float3", "semantic": 1}], "vertices": [[[1, 2]]]}]})",
       "mesh.subMeshes[0].vertices[0][0]: expected 3 values"},
      {R"({"subMeshes": [{"elements": [{"type": "short2", "semantic": 7}], "vertices": [[[1, 70000]]]}]})",
       "mesh.subMeshes[0].vertices[0][0][1]: out of range"},
      {R"({"subMeshes": [{"indices": [65536]}]})", "mesh.subMeshes[0].indices[0]: out of range"},
      {R"({"skeleton": "a\nb"})", "mesh.skeleton: holds a newline"},
      {R"({"extraChunks": [{"id": 1, "hex": "abc"}]})", "mesh.extraChunks[0].hex: odd number"},
      {R"({"subMeshes": [{"elements": [{"type": "float3", "semantic": 1, "offset": 4}]}]})",
       "runs past source 0"},
  };
  for (const Case& c : meshes) {
    meshtool::MeshDesc desc;
    std::string error;
    EXPECT_FALSE(meshtool::parseMeshDesc(c.text, desc, error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  const Case skeletons[] = {
      {R"({"bones": [{"position": [1, 2]}]})", "skeleton.bones[0].position: expected 3 numbers"},
      {R"({"animations": [{"tracks": [{"bone": -1}]}]})", "skeleton.animations[0].tracks[0].bone: out of range"},
      {R"({"animations": [{"tracks": [{"keys": [{"time": "x"}]}]}]})",
       "skeleton.animations[0].tracks[0].keys[0].time: expected a number"},
  };
  for (const Case& c : skeletons) {
    meshtool::SkeletonDesc desc;
    std::string error;
    EXPECT_FALSE(meshtool::parseSkeletonDesc(c.text, desc, error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  // A face may only use vertices and texture coordinates read before it, and needs three corners.
  // A model without faces is an error of the whole text, so that message has no line number.
  const Case objs[] = {
      {"v 0 0\n", "line 1: a vertex needs three numbers"},
      {"v 0 0 0\nv 1 0 0\nf 1 2 3\n", "line 3: face reference \"3\" names no earlier vertex"},
      {"v 0 0 0\nf 1 1\n", "line 2: a face needs at least three vertices"},
      {"v 0 0 0\n", "no faces"},
      {"v 0 0 0\nvt 0 0\nf 1/2 1 1\n", "line 3: face reference \"1/2\""},
  };
  for (const Case& c : objs) {
    meshtool::MeshDesc desc;
    std::string error;
    EXPECT_FALSE(meshtool::importObj(c.text, desc, error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

TEST(MeshWriter, InfoDescribesWhatTheReaderMade) {
  meshtool::MeshDesc desc;
  std::string error, json;
  ASSERT_TRUE(meshtool::parseMeshDesc(kMesh, desc, error));
  const std::vector<uint8_t> bytes = meshtool::writeMesh(desc);
  ASSERT_TRUE(meshtool::describeFile(bytes, "effect/mesh/hero.mesh", json, error));
  // The full path shows that the info comes from the mesh as read, since the description holds
  // only the bare name.
  EXPECT_NE(json.find("\"skeleton\":\"effect/mesh/hero.skeleton\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"vertexCount\":4"), std::string::npos);
  // Three bytes cannot hold even one chunk header, a 2-byte id and a 4-byte length, so the call
  // has to report failure.
  EXPECT_FALSE(meshtool::describeFile({1, 2, 3}, "x", json, error));
}

}  // namespace
}  // namespace kiln
