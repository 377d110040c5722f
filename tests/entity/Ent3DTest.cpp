// The 3D entity on a director loop (no graphics context): its loads through
// the registries and the renderer calls of its frames, recorded.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "EntityFiles.h"
#include "engine/render/GLID.h"
#include "engine/render/GLProgramCache.h"
#include "mesh/AnimationState.h"
#include "mesh/Ent3D.h"
#include "mesh/Mesh.h"
#include "mesh/MeshManager.h"
#include "mesh/Skeleton3DManager.h"
#include "mesh/SkeletonInstance.h"

namespace kiln {
namespace {

using entitytest::GridSpec;

// What the entity asks of a renderer, with a pool of `capacity` handles.
class RecordingRenderer : public Renderer {
 public:
  // One recorded upload of either kind. The bytes are copied at the time of the call, so a later
  // change to the caller's memory does not alter the record.
  struct Upload {
    uint32_t buffer;
    uint32_t size, usage;
    bool copy, index;
    std::vector<uint8_t> bytes;
  };
  // The pool gets its full size here and never grows, so the handle pointers given out stay valid.
  // Indices start at 1, and a capacity of 0 makes every request fail.
  explicit RecordingRenderer(uint32_t capacity = 16) : pool(capacity) {
    for (uint32_t i = 0; i < capacity; ++i) pool[i].index = i + 1;
  }
  // Hands out the first free slot, so a returned handle is soon used again. The counter rises for
  // refused requests too: it counts calls, not handles.
  GLID* constructorVBO() override {
    ++constructed;
    for (GLID& id : pool)
      if (!id.inUse.load()) {
        id.inUse.store(true);
        return &id;
      }
    return nullptr;
  }
  // The index is noted in call order, which lets tests check that vertices go back before indices.
  void destructorVBO(GLID* buffer) override {
    destroyed.push_back(buffer->index);
    buffer->inUse.store(false);
  }
  void updateVBOData(GLID* buffer, const void* data, uint32_t size, uint32_t usage, bool copy) override {
    const auto* p = static_cast<const uint8_t*>(data);
    uploads.push_back({buffer->index, size, usage, copy, false, {p, p + size}});
  }
  void updateVBOIndex(GLID* buffer, const void* data, uint32_t size) override {
    const auto* p = static_cast<const uint8_t*>(data);
    // The index call has no usage or copy argument. The record takes the usage of static vertices
    // and a true copy flag, so count() can treat both kinds alike.
    uploads.push_back({buffer->index, size, 35044, true, true, {p, p + size}});
  }
  void setTextureParameters(GLID* texture, uint32_t wrapS, uint32_t wrapT) override {
    textureParameters.push_back({wrapS, wrapT});
    (void)texture;
  }
  void setMaterialProperties(GLProgramState*, const void* bytes, uint32_t count) override {
    const auto* p = static_cast<const uint8_t*>(bytes);
    // Only the latest uniform bytes are kept; the counter tells how often they were sent.
    material.assign(p, p + count);
    ++materials;
  }
  void drawBuffer(const BufferDraw& d) override { draws.push_back(d); }

  // Handles taken and not yet given back; anything but 0 after an entity is gone is a leak.
  uint32_t inUse() const {
    uint32_t n = 0;
    for (const GLID& id : pool) n += id.inUse.load();
    return n;
  }
  size_t count(bool index, uint32_t usage) const {
    size_t n = 0;
    for (const Upload& u : uploads) n += u.index == index && u.usage == usage;
    return n;
  }
  // Searches from the newest record back. The pointer leads into the uploads vector, so it holds
  // only until the next upload or clear().
  const Upload* lastUploadTo(uint32_t buffer) const {
    for (auto it = uploads.rbegin(); it != uploads.rend(); ++it)
      if (it->buffer == buffer) return &*it;
    return nullptr;
  }
  // Forgets the calls but not the pool: handles held by a live entity stay in use. The last
  // material bytes stay as well.
  void clear() {
    constructed = 0;
    destroyed.clear();
    uploads.clear();
    textureParameters.clear();
    draws.clear();
    materials = 0;
  }

  std::vector<GLID> pool;
  int constructed = 0;
  std::vector<uint32_t> destroyed;
  std::vector<Upload> uploads;
  std::vector<std::pair<uint32_t, uint32_t>> textureParameters;
  std::vector<uint8_t> material;
  int materials = 0;
  std::vector<BufferDraw> draws;
};

class Ent3DTest : public test::EngineFixture {
 protected:
  // Writes all files before launch(), so they are in place when the first load asks for them.
  void SetUp() override {
    EngineFixture::SetUp();
    writeScript("main", "function Start() end\nfunction Update() end\nfunction Stop() end\n");
    const std::string dir = assets() + "/effect/mesh/";
    test::writeFile(dir + "quad.mesh", entitytest::meshBytes({}));
    GridSpec coloured;
    coloured.colour = true;
    test::writeFile(dir + "coloured.mesh", entitytest::meshBytes(coloured));
    GridSpec skinned;
    skinned.columns = 2;
    skinned.rows = 3;
    skinned.skeleton = "man.skeleton";
    test::writeFile(dir + "man.mesh", entitytest::meshBytes(skinned));
    test::writeFile(dir + "man.skeleton", entitytest::skeletonBytes());
    // The same grid as man.mesh, but it names a skeleton file that is never written, so the mesh
    // loads and its skeleton fails.
    skinned.skeleton = "missing.skeleton";
    test::writeFile(dir + "lost.mesh", entitytest::meshBytes(skinned));
    GridSpec normals;
    normals.normals = true;
    test::writeFile(dir + "normals.mesh", entitytest::meshBytes(normals));
    entitytest::writeImage(assets() + "/effect/tex.png", 4, 4, {0xFF0000FF});
    launch();
    step();
  }

  // The condition is tested before the clock and before any frame, so one that already holds runs
  // no frame. It returns false on timeout, leaving the failure to the caller.
  bool frameUntil(const std::function<bool()>& done, double seconds = 10) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // Loads mesh and texture and waits until the entity is ready to draw.
  void loadAll(Ent3D& e, const char* mesh) {
    e.SetMesh(mesh);
    e.SetMaterialTexture("effect/tex.png");
    // Request ids of zero are not enough for a skinned mesh: it also needs its skeleton instance,
    // or a skeleton that has failed, as with lost.mesh. A fatal failure here leaves only this
    // helper, not the test that called it.
    ASSERT_TRUE(frameUntil([&] {
      return e.meshRequestId() == 0 && e.skeletonRequestId() == 0 && e.materialRequestId() == 0 &&
             (!e.getMesh()->HasSkeleton() || e.getSkeletonInstance() || e.getSkeleton()->GetState() == Failed);
    })) << mesh;
    ASSERT_EQ(e.validate(), "");
  }

  // Follows the order the entity expects: Draw comes only after PreDraw agrees. The default step
  // of 0.125 is exact in binary, so summed animation times do not drift.
  void frame(Ent3D& e, float dt = 0.125f) {
    if (e.PreDraw(dt)) e.Draw(Mat4::identity());
    ASSERT_EQ(e.validate(), "");
  }
};

TEST_F(Ent3DTest, StaticMeshUploadsOnceAndSendsWrapModesWhenChanged) {
  // Declared before the entity and therefore destroyed after it, since the entity's destructor
  // still gives its handles back to the renderer.
  RecordingRenderer r;
  Ent3D e(&r);
  loadAll(e, "effect/mesh/quad.mesh");
  ASSERT_NE(e.getTexture(), nullptr);
  for (int i = 0; i < 3; ++i) frame(e);
  // One handle for vertices and one for indices, kept over all three frames.
  EXPECT_EQ(r.constructed, 2);
  EXPECT_EQ(r.count(false, 35044), 1u) << "static vertices once";
  EXPECT_EQ(r.count(false, 35048), 0u);
  EXPECT_EQ(r.count(true, 35044), 1u) << "indices once";
  for (const auto& u : r.uploads) EXPECT_TRUE(u.copy) << "the render thread never reads the mesh";
  ASSERT_EQ(r.draws.size(), 3u);
  const BufferDraw& d = r.draws.back();
  EXPECT_EQ(d.formatFlags, 5u);
  EXPECT_EQ(d.vertexSize, 20u);
  EXPECT_EQ(d.indexCount, 6u);
  EXPECT_EQ(d.vertexBuffer, e.getVertexBuffer());
  EXPECT_EQ(d.indexBuffer, e.getIndexBuffer());
  EXPECT_EQ(d.programState, GLProgramCache::getInstance()->getGLProgramState("ShaderModelBlendNC"));
  EXPECT_EQ(r.textureParameters.size(), 1u) << "the first draw sends the wrap modes";
  // Unlike the buffers and the wrap modes, the uniforms go out with each of the three draws.
  EXPECT_EQ(r.materials, 3);

  // Marks the texture parameters dirty. Of the two frames that follow only the first sends them,
  // so the total is 2 and not 3.
  e.setWrap(Ent3D::kClampToEdge, Ent3D::kRepeat);
  EXPECT_TRUE(e.textureParametersDirty());
  frame(e);
  frame(e);
  ASSERT_EQ(r.textureParameters.size(), 2u);
  EXPECT_EQ(r.textureParameters[1], std::make_pair(33071u, 10497u));

  // Blend colour and UV offset travel in the uniform bytes (declaration order).
  e.SetBlendColor({0.5f, 0.25f, 1, 0.75f});
  e.setUVOffset(0.5f, -1);
  frame(e);
  // Six floats of 4 bytes: four for the blend colour, then two for the UV offset.
  ASSERT_EQ(r.material.size(), 24u);
  float values[6];
  std::memcpy(values, r.material.data(), sizeof values);
  EXPECT_EQ(std::vector<float>(values, values + 6), (std::vector<float>{0.5f, 0.25f, 1, 0.75f, 0.5f, -1}));

  // A coloured mesh draws with the colour program and layout.
  Ent3D c(&r);
  loadAll(c, "effect/mesh/coloured.mesh");
  frame(c);
  // Against the plain mesh, colour changes the flags from 5 to 7 and adds 4 bytes to each vertex,
  // from 20 to 24.
  EXPECT_EQ(r.draws.back().formatFlags, 7u);
  EXPECT_EQ(r.draws.back().vertexSize, 24u);
  EXPECT_EQ(r.draws.back().programState, GLProgramCache::getInstance()->getGLProgramState("ShaderModelBlend"));
}

TEST_F(Ent3DTest, SkinnedMeshAnimatesAndSendsItsCopyEveryDrawnFrame) {
  RecordingRenderer r;
  Ent3D e(&r);
  // With no skeleton to check against, any name is accepted and remembered, even one that turns
  // out not to exist. The wish is applied once the skeleton instance is there.
  EXPECT_TRUE(e.SetAnimationEnable("walk", true, true)) << "before the skeleton";
  EXPECT_TRUE(e.SetAnimationEnable("nonexistent", true, false));
  loadAll(e, "effect/mesh/man.mesh");
  ASSERT_NE(e.getSkeletonInstance(), nullptr);
  AnimationState* walk = e.getAnimationStateSet()->getAnimationState("walk");
  ASSERT_NE(walk, nullptr);
  EXPECT_TRUE(walk->getEnabled());
  EXPECT_TRUE(walk->getLoop());
  EXPECT_FALSE(e.getAnimationStateSet()->getAnimationState("idle")->getEnabled());
  EXPECT_EQ(e.getBoneCount(), 2u);
  EXPECT_EQ(r.count(false, 35044), 0u) << "no static vertices for a skinned mesh";
  EXPECT_EQ(r.count(true, 35044), 1u);

  for (int i = 0; i < 4; ++i) frame(e, 0.125f);
  // Four frames of 0.125 make 0.5.
  EXPECT_FLOAT_EQ(walk->getTimePosition(), 0.5f);
  EXPECT_EQ(r.count(false, 35048), 4u) << "the skinned copy every drawn frame";
  // At 0.5 bone 1 stands at (1, 0, 0): the top half of the grid moved right by 1.
  const Mesh* mesh = e.getMesh();
  const auto* upload = r.lastUploadTo(e.getVertexBuffer()->index);
  ASSERT_NE(upload, nullptr);
  ASSERT_EQ(upload->size, mesh->GetVertexMemorySize());
  for (uint32_t v = 0; v < mesh->GetVertexCount(); ++v) {
    float moved[3], original[3];
    std::memcpy(moved, upload->bytes.data() + v * 20, 12);
    std::memcpy(original, mesh->GetVertexMemory() + v * 20, 12);
    // A grid of 2 columns has 3 vertices in a row, so v / 3 is the row, and each row is 2 high.
    // Vertex 5 is in row 1 at height 2 and stays; vertex 6 is in row 2 at height 4 and moves.
    const bool top = (v / 3) * 2 >= 4;
    EXPECT_NEAR(moved[0], original[0] + (top ? 1 : 0), 1e-5f) << v;
    EXPECT_NEAR(moved[1], original[1], 1e-5f) << v;
  }
  // Looping on past the end; ResetData starts over.
  for (int i = 0; i < 5; ++i) frame(e, 0.125f);
  // Nine frames come to 1.125, which wraps around the end at 1 to 0.125.
  EXPECT_FLOAT_EQ(walk->getTimePosition(), 0.125f);
  e.ResetData();
  EXPECT_FLOAT_EQ(walk->getTimePosition(), 0);

  // Disabling: never enabled → false, nothing changes; enabled → stops.
  EXPECT_FALSE(e.SetAnimationEnable("idle", false, false));
  // Still walk and nonexistent: the refused call for idle has added no entry.
  EXPECT_EQ(e.getEnabledAnimations().size(), 2u);
  EXPECT_TRUE(e.SetAnimationEnable("walk", false, false));
  EXPECT_FALSE(walk->getEnabled());
  EXPECT_TRUE(e.getAnimationStateSet()->getEnabledAnimationStates().empty());
}

TEST_F(Ent3DTest, PreDrawDrawsUnskinnedWhileTheSkeletonArrivalWaits) {
  // Mesh and skeleton are loaded already, so the registries hand them over
  // at their next updates: the skeleton's comes a frame after the mesh's.
  struct Nobody : ResourceProtocol {
    void setResource(ResObj*, void*) override {}
  } nobody;
  ResObj* out = nullptr;
  // The object comes back through the out pointer before its file is loaded, so its state has to
  // be polled below.
  const uint32_t id = Skeleton3DManager::getInstance()->AsyncLoad("effect/mesh/man.skeleton", &nobody, &out);
  Skeleton* held = dynamic_cast<Skeleton*>(out);
  ASSERT_NE(held, nullptr);
  // An own reference keeps the skeleton alive until the release at the end, whatever the entity
  // does with it.
  held->retain();
  const uint32_t meshId = MeshManager::getInstance()->AsyncLoad("effect/mesh/man.mesh", &nobody, &out);
  ResObj* heldMesh = out;
  heldMesh->retain();
  ASSERT_TRUE(frameUntil([&] { return held->GetState() == Loaded && heldMesh->GetState() == Loaded; }));

  RecordingRenderer r;
  Ent3D e(&r);
  e.SetMesh("effect/mesh/man.mesh");
  // Stops at the first frame that delivers the mesh, which leaves the skeleton request open for
  // the checks below.
  ASSERT_TRUE(frameUntil([&] { return e.meshRequestId() == 0; }));
  ASSERT_NE(e.skeletonRequestId(), 0u);
  EXPECT_EQ(e.getSkeleton(), held);
  // A pending skeleton does not hold the mesh back; it can be drawn in its rest shape.
  EXPECT_TRUE(e.PreDraw(0.1f));
  EXPECT_EQ(e.getSkeletonInstance(), nullptr) << "nothing animated yet";
  step();
  EXPECT_EQ(e.skeletonRequestId(), 0u);
  EXPECT_NE(e.getSkeletonInstance(), nullptr);
  // The request is cancelled before the reference is released, because the manager is reached
  // through the object itself.
  held->GetManager()->CancelAsyncLoad(held, id);
  held->release();
  heldMesh->GetManager()->CancelAsyncLoad(heldMesh, meshId);
  heldMesh->release();
}

TEST_F(Ent3DTest, SetMeshReplacesBuffersSkeletonAndStates) {
  RecordingRenderer r;
  Ent3D e(&r);
  // Set before a mesh without a skeleton, so the wish has to outlive a whole mesh change before it
  // can take effect.
  e.SetAnimationEnable("walk", true, false);
  loadAll(e, "effect/mesh/quad.mesh");
  frame(e);
  // The handles belong to the renderer's pool, so their indices can still be read after the entity
  // has given them back.
  GLID* oldVertices = e.getVertexBuffer();
  GLID* oldIndices = e.getIndexBuffer();
  r.clear();
  loadAll(e, "effect/mesh/man.mesh");
  EXPECT_EQ(r.destroyed, (std::vector<uint32_t>{oldVertices->index, oldIndices->index}));
  ASSERT_NE(e.getSkeletonInstance(), nullptr);
  EXPECT_TRUE(e.getAnimationStateSet()->getAnimationState("walk")->getEnabled()) << "the wanted map stays";
  EXPECT_FALSE(e.getAnimationStateSet()->getAnimationState("walk")->getLoop());
  frame(e);
  ASSERT_EQ(r.draws.size(), 1u);
  const BufferDraw& d = r.draws.back();
  const auto* indices = r.lastUploadTo(d.indexBuffer->index);
  const auto* vertices = r.lastUploadTo(d.vertexBuffer->index);
  ASSERT_TRUE(indices && vertices);
  // Each index takes 2 bytes. This bound also keeps the reads in the loop below inside the
  // recorded upload.
  ASSERT_LE(d.indexCount * 2, indices->size);
  for (uint32_t i = 0; i < d.indexCount; ++i) {
    uint16_t index;
    std::memcpy(&index, indices->bytes.data() + i * 2, 2);
    EXPECT_LT(uint32_t(index) * d.vertexSize, vertices->size) << "no index past its buffer";
  }
  // Back to static: the skeleton and its instance go, buffers again.
  loadAll(e, "effect/mesh/quad.mesh");
  EXPECT_EQ(e.getSkeleton(), nullptr);
  EXPECT_EQ(e.getSkeletonInstance(), nullptr);
  EXPECT_EQ(e.getAnimationStateSet(), nullptr);
  // Three meshes took six handles in turn, and only the last pair is still out.
  EXPECT_EQ(r.inUse(), 2u);
}

TEST_F(Ent3DTest, FailedLoadsAndUndrawableLayoutsDrawNothing) {
  struct Case {
    const char* mesh;
    const char* log;
  } cases[] = {
      {"effect/mesh/none.mesh", nullptr},
      {"effect/mesh/lost.mesh", nullptr},
      {"effect/mesh/normals.mesh", "Ent3D: mesh effect/mesh/normals.mesh cannot be drawn"},
  };
  // The three meshes fail at different stages: the file is missing, the skeleton is missing, or
  // everything loads but the vertex layout cannot be drawn.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mesh);
    RecordingRenderer r;
    logs().clear();
    {
      Ent3D e(&r);
      loadAll(e, c.mesh);
      for (int i = 0; i < 2; ++i) EXPECT_FALSE(e.PreDraw(0.1f));
      // Called although PreDraw refused, to show that Draw checks for itself.
      e.Draw(Mat4::identity());
      EXPECT_EQ(r.constructed, 0);
      EXPECT_TRUE(r.draws.empty());
      if (c.log) {
        // Two PreDraw calls were made, but the complaint is logged once.
        EXPECT_EQ(logs().count(c.log), 1u);
      }
    }
    EXPECT_TRUE(r.destroyed.empty()) << "null handles are not destroyed";
  }
  // A texture that fails: the mesh is ready but nothing is drawn.
  RecordingRenderer r;
  Ent3D e(&r);
  e.SetMesh("effect/mesh/quad.mesh");
  e.SetMaterialTexture("effect/none.png");
  ASSERT_TRUE(frameUntil([&] { return e.meshRequestId() == 0 && e.materialRequestId() == 0; }));
  // PreDraw answers for the mesh alone; it is Draw that stops for want of a texture.
  EXPECT_TRUE(e.PreDraw(0));
  e.Draw(Mat4::identity());
  EXPECT_TRUE(r.draws.empty());
}

TEST_F(Ent3DTest, HandlesNeverLeakFromThePool) {
  // With 0 handles the vertex buffer is refused; with 1 the vertices get theirs and the index
  // buffer is refused.
  for (uint32_t capacity : {0u, 1u}) {
    SCOPED_TRACE(capacity);
    RecordingRenderer r(capacity);
    {
      Ent3D e(&r);
      loadAll(e, "effect/mesh/quad.mesh");
      frame(e);
      EXPECT_EQ(e.getVertexBuffer(), nullptr);
      EXPECT_TRUE(r.draws.empty());
      EXPECT_EQ(r.inUse(), 0u) << "the first handle goes back when the second fails";
    }
  }
  // setupVBO gives back the old handles before taking new ones; destruction both.
  RecordingRenderer r(4);
  {
    Ent3D e(&r);
    loadAll(e, "effect/mesh/quad.mesh");
    const uint32_t before[] = {e.getVertexBuffer()->index, e.getIndexBuffer()->index};
    r.clear();
    e.setupVBO();
    // Checked through the order of returns, because the pool may hand the same two slots out
    // again.
    EXPECT_EQ(r.destroyed, std::vector<uint32_t>(before, before + 2));
    EXPECT_EQ(r.constructed, 2);
    EXPECT_EQ(r.count(false, 35044), 1u);
    EXPECT_EQ(r.count(true, 35044), 1u);
    EXPECT_EQ(r.inUse(), 2u);
    r.clear();
  }
  EXPECT_EQ(r.destroyed.size(), 2u);
  EXPECT_EQ(r.inUse(), 0u);
}

TEST_F(Ent3DTest, MaterialTypesBlendAndTextureDrop) {
  // No mesh is set and nothing is drawn, so this test does without a renderer.
  Ent3D e(nullptr);
  struct Case {
    int32_t type;
    BlendFunc want;
  } cases[] = {{1, {0x302, 1}}, {0, {0x302, 0x303}}, {7, {0x302, 0x303}}, {-1, {0x302, 0x303}}};
  // Type 1 alone has its own blend; 0, 7 and -1 share one pair, so unknown and negative types fall
  // back to that of type 0.
  for (const Case& c : cases) {
    e.SetMaterialType(c.type);
    EXPECT_EQ(e.getBlendFunc(), c.want) << c.type;
  }
  e.SetMaterialTexture("effect/tex.png");
  ASSERT_TRUE(frameUntil([&] { return e.getTexture() != nullptr; }));
  e.SetMaterialTexture("effect/none.png");
  // No frame runs in between: the old texture goes at the call, not when the new load fails.
  EXPECT_EQ(e.getTexture(), nullptr) << "dropping the material drops its texture";
}

}  // namespace
}  // namespace kiln
