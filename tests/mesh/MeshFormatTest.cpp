// The mesh reader over files from an independent writer (make_fixtures.py,
// struct only) and over hand-made hostile files.
#include <gtest/gtest.h>

#include <functional>

#include "MeshTestFiles.h"
#include "mesh/MeshSerializer.h"

namespace kiln {
namespace {

using meshtest::Bytes;
using meshtest::fixture;
using meshtest::floatAt;
using meshtest::presentMesh;

struct FixtureCase {
  const char* file;
  const char* name;  // the mesh's resource name
  // Returns void because the ASSERT macros need it. A failed ASSERT leaves just the check, not the
  // loop over the fixtures.
  std::function<void(const Mesh&)> check;
};

TEST(MeshFormat, FilesFromTheIndependentWriter) {
  const FixtureCase cases[] = {
      {"two_submeshes.mesh", "effect/mesh/two.mesh",
       [](const Mesh& m) {
         ASSERT_EQ(m.GetVertexCount(), 150u);
         // The sub-meshes have 100 and 50 vertices with 98 and 48 triangles, so the second one's
         // indices start at 294.
         ASSERT_EQ(m.GetIndexCount(), 98u * 3 + 48u * 3);
         EXPECT_EQ(m.GetIndexSize(), 2);
         EXPECT_EQ(m.GetVertexStride(), 20);
         // The second sub-mesh's indices follow the first's, each plus 100.
         EXPECT_EQ(m.GetIndex(98 * 3 - 1), 99);
         EXPECT_EQ(m.GetIndex(98 * 3), 100);
         EXPECT_EQ(m.GetIndex(98 * 3 + 1), 101);
         EXPECT_EQ(m.GetIndex(98 * 3 + 2), 102);
         // Reads the float at byte 4 of vertex 100. The indices were shifted by 100, so the
         // vertices must have been appended at that same place.
         EXPECT_EQ(floatAt(m, 100, 4), 1.0f) << "vertex 0 of the second sub-mesh";
         EXPECT_EQ(floatAt(m, 149, 0), 49.0f);
         EXPECT_FALSE(m.HasSkeleton());
       }},
      {"five_assignments.mesh", "effect/mesh/five.mesh",
       [](const Mesh& m) {
         // The mesh has five vertices but four records, so code walking the vertices must check
         // the record count before reading weights.
         ASSERT_EQ(m.GetBoneWeights().size(), 4u) << "records up to the highest weighted vertex";
         const VertexBoneWeights& v3 = m.GetBoneWeights()[3];
         for (uint32_t i = 0; i < 4; ++i) {
           EXPECT_EQ(v3.bones[i], i);
           // Slots keep the order of arrival, 0.1 up to 0.4, and are not sorted by weight.
           EXPECT_FLOAT_EQ(v3.weights[i], 0.1f * (i + 1));
         }
         // Bone 7 twice: the second is dropped; a zero weight takes no slot.
         const VertexBoneWeights& v1 = m.GetBoneWeights()[1];
         EXPECT_EQ(v1.bones[0], 7u);
         EXPECT_FLOAT_EQ(v1.weights[0], 0.5f);
         EXPECT_EQ(v1.bones[1], 3u);
         EXPECT_FLOAT_EQ(v1.weights[1], 0.5f);
         EXPECT_EQ(v1.weights[2], 0.0f);
         // Vertex 0 has a record just because the array reaches up to vertex 3; a zero weight
         // marks its slots as unused.
         EXPECT_EQ(m.GetBoneWeights()[0].weights[0], 0.0f);
       }},
      {"body.mesh", "models/hero/body.mesh",
       [](const Mesh& m) {
         // The file stores a link relative to the mesh's own directory, so the resource name
         // decides the result; the next case reads the same file under a bare name.
         EXPECT_STREQ(m.GetSkeletonName(), "models/hero/body.skeleton");
         EXPECT_TRUE(m.HasSkeleton());
       }},
      {"body.mesh", "body.mesh",
       [](const Mesh& m) {
         EXPECT_STREQ(m.GetSkeletonName(), "") << "a name without a directory keeps no skeleton";
         EXPECT_EQ(m.GetVertexCount(), 3u);
       }},
      {"version_140.mesh", "effect/mesh/old.mesh",
       [](const Mesh& m) {
         // An unsupported version yields an empty mesh that still counts as loaded, so callers
         // cannot tell from the state.
         EXPECT_EQ(m.GetVertexCount(), 0u);
         EXPECT_EQ(m.GetIndexCount(), 0u);
         EXPECT_TRUE(m.GetVertexElements().empty());
       }},
      {"out_of_order.mesh", "effect/mesh/order.mesh",
       [](const Mesh& m) {
         ASSERT_EQ(m.GetVertexElements().size(), 3u);
         // 12 bytes of position, 8 of texture coordinates and 4 of colour, merged from two sources
         // into one vertex.
         EXPECT_EQ(m.GetVertexStride(), 24);
         const VertexElement* pos = m.GetVertexElement(VES_POSITION);
         const VertexElement* uv = m.GetVertexElement(VES_TEXTURE_COORDINATES);
         const VertexElement* colour = m.GetVertexElement(VES_DIFFUSE);
         ASSERT_TRUE(pos && uv && colour);
         // Source 0 first, then source 1 at its own offsets.
         EXPECT_EQ(pos->offset, 0);
         EXPECT_EQ(uv->offset, 12);
         EXPECT_EQ(colour->offset, 20);
         // After merging, one interleaved buffer is left, so each element must name source 0
         // whatever the file said.
         for (const VertexElement& e : m.GetVertexElements()) EXPECT_EQ(e.source, 0);
         EXPECT_TRUE(m.HasColour());
         EXPECT_EQ(floatAt(m, 1, 0), 4.0f);
         EXPECT_EQ(floatAt(m, 1, 8), 6.0f);
         EXPECT_EQ(floatAt(m, 2, 12), 1.0f);
         EXPECT_EQ(floatAt(m, 2, 16), 0.5f);
         // The colour of vertex 2 sits at byte 2 * 24 + 20 = 68, read as little-endian so the
         // check does not depend on the host.
         EXPECT_EQ(loadLE32(m.GetVertexMemory() + 2 * 24 + 20), 0xFF000002u);
         EXPECT_TRUE(m.HasSkinnablePosition());
       }},
      {"skipped_ids.mesh", "effect/mesh/skip.mesh",
       [](const Mesh& m) {
         EXPECT_EQ(m.GetVertexCount(), 7u) << "both sub-meshes read around the skipped chunks";
         EXPECT_EQ(m.GetIndexCount(), 6u);
         // The last index belongs to the second sub-mesh, so it also shows that the shift survived
         // the skipping.
         EXPECT_EQ(m.GetIndex(5), 5);
         ASSERT_EQ(m.GetBoneWeights().size(), 1u);
         EXPECT_EQ(m.GetBoneWeights()[0].bones[0], 1u);
       }},
      {"unknown_in_submesh.mesh", "effect/mesh/unknown.mesh",
       [](const Mesh& m) {
         EXPECT_EQ(m.GetVertexCount(), 3u) << "the unknown chunk ends the sub-mesh and the mesh";
         EXPECT_EQ(m.GetIndexCount(), 3u);
       }},
      {"quad.mesh", "effect/mesh/quad.mesh",
       [](const Mesh& m) {
         EXPECT_EQ(m.GetVertexCount(), 4u);
         EXPECT_STREQ(m.GetSkeletonName(), "effect/mesh/quad.skeleton");
         EXPECT_EQ(m.GetBoneWeights().size(), 4u);
       }},
  };
  for (const FixtureCase& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " as " + c.name);
    test::LogCapture logs;
    auto mesh = presentMesh(fixture(c.file), c.name);
    // Checked before the case's own lambda, whose expectations mean nothing if the load did not
    // finish.
    ASSERT_EQ(mesh->GetState(), Loaded);
    EXPECT_EQ(mesh->GetData(), nullptr) << "the file's bytes are freed once read";
    EXPECT_EQ(mesh->validate(), "");
    c.check(*mesh);
  }
}

TEST(MeshFormat, OldVersionIsLoggedOnce) {
  test::LogCapture logs;
  auto mesh = presentMesh(fixture("version_140.mesh"), "effect/mesh/old.mesh");
  EXPECT_EQ(logs.count("mesh effect/mesh/old.mesh not read: version string \"[MeshSerializer_v1.40]\""), 1u);
}

// ---------------------------------------------------------------- hostile files

struct Geometry {
  // The defaults agree with each other, 3 vertices * 12 bytes = 36 bytes of data. A case breaks
  // one rule by changing a field and adjusts the others so that no different check fires first.
  uint32_t vertexCount = 3;
  uint32_t declaredVertexSize = 12;  // written in the buffer chunk
  uint16_t bufferSource = 0;
  uint32_t dataBytes = 36;  // bytes of vertex data actually written
  bool secondSource = false;  // declares source 1 (float2) too
  uint16_t elementOffset = 0;
};

struct SubMesh {
  std::vector<uint16_t> indices = {0, 1, 2};
  bool indices32 = false;
  bool geometry = true;
  // 0xFFFFFFFF stands for "not set", so that count itself cannot be written; the overflow case
  // uses one less.
  uint32_t indexCountField = 0xFFFFFFFF;  // when set: written instead of the real count
  Geometry g;
  // Placed inside the sub-mesh chunk, directly after the indices when there is no geometry.
  std::string after;  // chunks after the geometry
};

// Builds one sub-mesh chunk with the declaration before the buffers. Chunks nest, so each open
// must be closed, innermost first, before the bytes are taken.
std::string subMeshChunk(const SubMesh& s) {
  Bytes b;
  b.open(M_SUBMESH).str("mat").u8(0);
  b.u32(s.indexCountField != 0xFFFFFFFF ? s.indexCountField : static_cast<uint32_t>(s.indices.size()));
  b.u8(s.indices32 ? 1 : 0);
  // Indices are written with 16 bits even when the 32-bit flag is set, so that case tests whether
  // the flag alone is refused.
  for (uint16_t i : s.indices) b.u16(i);
  if (s.geometry) {
    b.open(M_GEOMETRY).u32(s.g.vertexCount);
    b.open(M_GEOMETRY_VERTEX_DECLARATION);
    b.open(M_GEOMETRY_VERTEX_ELEMENT).u16(0).u16(VET_FLOAT3).u16(VES_POSITION).u16(s.g.elementOffset).u16(0).close();
    // Declares the source but writes no buffer for it, which is exactly what the missing-data case
    // needs.
    if (s.g.secondSource)
      b.open(M_GEOMETRY_VERTEX_ELEMENT).u16(1).u16(VET_FLOAT2).u16(VES_TEXTURE_COORDINATES).u16(0).u16(0).close();
    b.close();
    b.open(M_GEOMETRY_VERTEX_BUFFER).u16(s.g.bufferSource).u16(static_cast<uint16_t>(s.g.declaredVertexSize));
    b.open(M_GEOMETRY_VERTEX_BUFFER_DATA).raw(std::string(s.g.dataBytes, '\0')).close();
    b.close();
    b.close();
  }
  b.raw(s.after);
  b.close();
  return b.str();
}

// The header is a bare id followed by the version line, with no length field; chunk lengths start
// with the mesh chunk.
std::string meshFile(const std::string& children) {
  Bytes b;
  b.u16(M_HEADER).str(MeshSerializer::kVersion).open(M_MESH).u8(0).raw(children).close();
  return b.str();
}

// The extra bytes land inside the mesh chunk, after the sub-mesh, where the reader looks for
// further chunks.
std::string meshOf(const SubMesh& s, const std::string& extra = "") { return meshFile(subMeshChunk(s) + extra); }

// The name is a std::string written raw, so a zero byte in the middle reaches the reader instead
// of cutting the link short.
std::string link(const std::string& name) { return Bytes().open(M_MESH_SKELETON_LINK).raw(name).u8('\n').close().str(); }

struct HostileCase {
  const char* what;
  std::string bytes;
  // A substring of the expected log line, so it need not repeat the mesh name or the full wording.
  const char* error;  // null: the file loads (possibly partly)
  uint32_t vertices = 0;
};

std::vector<HostileCase> hostileCases() {
  std::vector<HostileCase> cases;
  // Shows that the builder's defaults make a readable file; otherwise the other cases could fail
  // for a reason they do not name.
  cases.push_back({"the baseline loads", meshOf(SubMesh{}), nullptr, 3});
  {
    SubMesh s;
    // 3 equals the vertex count and is the first index out of range, so this catches a check that
    // is off by one.
    s.indices = {0, 1, 3};
    cases.push_back({"index past the sub-mesh", meshOf(s), "index 3 not below sub-mesh 0's 3 vertices"});
  }
  {
    SubMesh s;
    // 16-bit indices reach 65535, so 65536 vertices is the most they can address and this is one
    // over. No data is written: the count must be refused before the missing bytes are noticed.
    s.g.vertexCount = 65537;
    s.g.dataBytes = 0;
    cases.push_back({"geometry over 65536 vertices", meshOf(s), "over 65536"});
  }
  {
    SubMesh a, b;
    // Each sub-mesh is within the limit and carries its full data, so the sum is what gets
    // refused. Unchecked, the second one's shifted indices would not fit in 16 bits.
    a.g.vertexCount = b.g.vertexCount = 40000;
    a.g.dataBytes = b.g.dataBytes = 40000 * 12;
    cases.push_back({"sub-meshes together over 65536 vertices", meshFile(subMeshChunk(a) + subMeshChunk(b)),
                     "80000 vertices, over 65536"});
  }
  {
    SubMesh s;
    s.g.bufferSource = 3;
    cases.push_back({"buffer of an undeclared source", meshOf(s), "undeclared source 3"});
  }
  {
    SubMesh s;
    s.g.declaredVertexSize = 16;
    // 3 * 16 = 48 bytes, consistent with the size given in the buffer, so the disagreement with
    // the declaration is the one fault.
    s.g.dataBytes = 48;
    cases.push_back({"buffer of another vertex size", meshOf(s), "has 16 bytes a vertex, the declaration 12"});
  }
  {
    SubMesh s;
    s.g.secondSource = true;
    cases.push_back({"declared source without data", meshOf(s), "declared source 1 has no vertex data"});
  }
  {
    SubMesh s;
    s.indices32 = true;
    cases.push_back({"32-bit indices", meshOf(s), "32-bit indices"});
  }
  {
    SubMesh s;
    s.geometry = false;
    cases.push_back({"indices and no geometry chunk", meshOf(s), "has indices but no geometry"});
  }
  {
    SubMesh s;
    s.geometry = false;
    s.indices.clear();
    // The bone assignment stands where geometry would. Read as geometry, it would throw the reader
    // off and lose the good sub-mesh that follows, whose 3 vertices are expected.
    s.after = Bytes().open(M_SUBMESH_BONE_ASSIGNMENT).u32(0).u16(0).f32(1).close().str();
    cases.push_back({"no geometry, no indices: the next chunk is not misread", meshOf(s, subMeshChunk(SubMesh{})),
                     nullptr, 3});
  }
  {
    SubMesh s;
    s.indices.clear();
    // At two bytes each this count needs 8589934588 bytes, more than 32 bits can hold. A size
    // check in 32-bit arithmetic would wrap around.
    s.indexCountField = 0xFFFFFFFF - 1;
    cases.push_back({"index count past the data", meshOf(s), "indices run past its chunk"});
  }
  {
    SubMesh s;
    // 60000 is under the vertex limit, so the size check is what must stop it: 720000 bytes needed
    // and 36 present.
    s.g.vertexCount = 60000;
    cases.push_back({"vertex count past the data", meshOf(s), "runs past its chunk (60000 vertices)"});
  }
  {
    SubMesh s;
    // A float3 at offset 4 ends at byte 16, but the source is 12 bytes a vertex.
    s.g.elementOffset = 4;
    cases.push_back({"element outside its source", meshOf(s), "element at offset 4 runs past source 0"});
  }
  {
    // A skipped chunk whose length runs past the mesh chunk ends the walk;
    // the sub-mesh before it stays.
    std::string bad = Bytes().header(M_MESH_BOUNDS, 100000).str();
    cases.push_back({"length past the enclosing chunk", meshOf(SubMesh{}, bad), nullptr, 3});
    // A chunk header takes 6 bytes, a 2-byte id and a 4-byte length, so a length of 2 would step
    // back into the header itself. The walk must end there: the sub-mesh after it is not read, and
    // the count stays at 3, not 6.
    std::string tiny = Bytes().header(M_MESH_BOUNDS, 2).str() + std::string(8, '\0');
    cases.push_back({"length below the header", meshOf(SubMesh{}, tiny + subMeshChunk(SubMesh{})), nullptr, 3});
  }
  {
    Bytes b;
    // The search for the material's newline has to stop at the end of the chunk instead of running
    // on.
    b.u16(M_HEADER).str(MeshSerializer::kVersion).open(M_MESH).u8(0).open(M_SUBMESH).raw(std::string(2000, 'x'));
    b.close().close();
    cases.push_back({"material without a newline", b.str(), "truncated sub-mesh 0"});
  }
  cases.push_back({"header only", Bytes().u16(M_HEADER).str(MeshSerializer::kVersion).str(), "no mesh chunk"});
  // The explicit length 6 is needed because the literal starts with a zero byte; without it the
  // string would be empty and repeat the last case.
  cases.push_back({"no header", std::string("\x00\x30\x06\x00\x00\x00", 6), "no file header"});
  // Written raw because str would add the newline. Without one, the version is reported as empty
  // although its text is present.
  cases.push_back({"header without its newline", Bytes().u16(M_HEADER).raw("[MeshSerializer_v1.41]").str(),
                   "version string \"\""});
  cases.push_back({"empty file", std::string(), "no data"});
  return cases;
}

TEST(MeshFormat, HostileFiles) {
  for (const HostileCase& c : hostileCases()) {
    SCOPED_TRACE(c.what);
    test::LogCapture logs;
    auto mesh = presentMesh(c.bytes, "effect/mesh/bad.mesh");
    // A refused file still ends as Loaded, so the log line and the empty content are the signs of
    // failure.
    ASSERT_EQ(mesh->GetState(), Loaded);
    EXPECT_EQ(mesh->validate(), "");
    EXPECT_EQ(mesh->GetVertexCount(), c.vertices);
    if (c.error) {
      EXPECT_EQ(logs.count("mesh effect/mesh/bad.mesh not read: "), 1u);
      EXPECT_TRUE(logs.contains(c.error)) << (logs.lines().empty() ? "" : logs.lines().back());
      // A refusal must leave nothing behind, even when part of the file was read before the fault,
      // such as the first of the two large sub-meshes.
      EXPECT_EQ(mesh->GetIndexCount(), 0u);
      EXPECT_EQ(mesh->GetIndexSize(), 0);
      EXPECT_TRUE(mesh->GetVertexElements().empty());
      EXPECT_TRUE(mesh->GetBoneWeights().empty());
    } else {
      // Files that load in part, like the two with bad chunk lengths, must not be reported as
      // unread.
      EXPECT_EQ(logs.count("not read"), 0u) << (logs.lines().empty() ? "" : logs.lines().back());
    }
  }
}

TEST(MeshFormat, SkeletonLinkStaysBelowTheMeshDirectory) {
  struct Case {
    // A std::string and not a char pointer, so that the case with a zero byte keeps its 14
    // characters. Subdirectories are accepted; parent steps, absolute paths and zero bytes are
    // refused and logged, while an empty link simply means no skeleton.
    std::string link;
    const char* expected;
    bool refusalLogged;
  } cases[] = {
      {"body.skeleton", "effect/mesh/body.skeleton", false},
      {"sub/body.skeleton", "effect/mesh/sub/body.skeleton", false},
      {"../body.skeleton", "", true},
      {"/etc/body.skeleton", "", true},
      {std::string("bo\0dy.skeleton", 14), "", true},
      {"", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    test::LogCapture logs;
    auto mesh = presentMesh(meshOf(SubMesh{}, link(c.link)), "effect/mesh/hero.mesh");
    EXPECT_STREQ(mesh->GetSkeletonName(), c.expected);
    EXPECT_EQ(mesh->GetVertexCount(), 3u) << "the mesh itself loads";
    EXPECT_EQ(logs.contains("unsafe path refused"), c.refusalLogged);
  }
}

TEST(MeshFormat, EveryTruncationStopsSafely) {
  const std::string whole = fixture("five_assignments.mesh");
  // Runs from the empty file up to and including the whole one, so a cut falls inside each field
  // once. What was read is not compared; the mesh just has to be consistent.
  for (size_t n = 0; n <= whole.size(); ++n) {
    auto mesh = presentMesh(whole.substr(0, n));
    ASSERT_EQ(mesh->validate(), "") << n;
    ASSERT_EQ(mesh->GetState(), Loaded);
  }
  // Shows that the fixture itself loads, as the loop would also pass on a file refused at every
  // length.
  auto full = presentMesh(whole);
  EXPECT_EQ(full->GetVertexCount(), 5u);
}

TEST(MeshFormat, DepresentDropsTheContent) {
  auto mesh = presentMesh(fixture("quad.mesh"));
  ASSERT_EQ(mesh->GetVertexCount(), 4u);
  mesh->Depresent(false);
  EXPECT_EQ(mesh->GetState(), Unloaded);
  // Depresent must clear the vertices, weights and skeleton name together; leftovers would
  // describe a mesh whose memory is gone.
  EXPECT_EQ(mesh->GetVertexCount(), 0u);
  EXPECT_EQ(mesh->GetVertexMemorySize(), 0u);
  EXPECT_TRUE(mesh->GetBoneWeights().empty());
  EXPECT_FALSE(mesh->HasSkeleton());
  EXPECT_EQ(mesh->validate(), "");
}

TEST(MeshFormat, AddBoneAssignmentRules) {
  auto mesh = presentMesh(fixture("quad.mesh"));
  Mesh& m = *mesh;
  m.AddBoneAssignment(1, 5, 0.25f);
  // The quad's file already gave vertex 1 one bone, so bone 5 goes to slot 1.
  EXPECT_EQ(m.GetBoneWeights()[1].bones[1], 5u);
  // Dropped, not added to the first weight or used to replace it. Slot 2 staying at 0 shows that
  // no second entry was made.
  m.AddBoneAssignment(1, 5, 0.5f);  // the bone already holds a slot
  EXPECT_EQ(m.GetBoneWeights()[1].weights[2], 0.0f);
  m.AddBoneAssignment(1, 6, 0.1f);
  m.AddBoneAssignment(1, 7, 0.1f);
  // Bones 6 and 7 filled slots 2 and 3, so the vertex is full; bone 7 must still be in the last
  // slot afterwards.
  m.AddBoneAssignment(1, 8, 0.1f);  // a fifth: ignored
  EXPECT_EQ(m.GetBoneWeights()[1].bones[3], 7u);
  const size_t records = m.GetBoneWeights().size();
  // The records grow to reach the highest weighted vertex, so without a range check this index
  // would ask for over four billion of them.
  m.AddBoneAssignment(0xFFFFFFF0u, 1, 1.0f);  // outside the vertices: refused, nothing grows
  EXPECT_EQ(m.GetBoneWeights().size(), records);
  EXPECT_EQ(m.validate(), "");
}

}  // namespace
}  // namespace kiln
