// Meshes and skeletons through their registries on a real director loop: the
// resource service reads the file, the kind presents it on the main thread,
// the registry calls the users, shares the object and releases it later.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "MeshTestFiles.h"
#include "engine/core/Thread.h"
#include "mesh/MeshManager.h"
#include "mesh/SkeletonInstance.h"
#include "mesh/Skeleton3DManager.h"
#include "resource/ResourceProtocol.h"

namespace kiln {
namespace {

// Drives meshes and skeletons through load, callback, sharing, delayed release and failure while
// the engine steps real frames. A User counts the calls a registry makes to it and keeps what it
// was told; the fixture puts the files in place, starts the engine and steps frames until a
// condition holds. A load is retained at once by the test. It ends with CancelAsyncLoad, given the
// id that load returned, followed by release(), because the users live on the stack and the
// registry must let go of them first.
class User : public ResourceProtocol {
 public:
  // State and thread are sampled inside the call, so a test checks what the user was told at that
  // moment and not what the object became later.
  void setResource(ResObj* res, void*) override {
    ++calls;
    last = res;
    state = res->GetState();
    onMainThread = isMainThread();
  }
  int calls = 0;
  ResObj* last = nullptr;
  // Starts as Unloaded, so a user that was never called cannot pass a check for Loaded or Failed.
  ResState state = Unloaded;
  bool onMainThread = false;
};

class MeshRegistryTest : public test::EngineFixture {
 protected:
  // The script and the fixture files are written before launch(), so they are there when the
  // engine starts. The three script functions are empty and leave the registries to the tests.
  void SetUp() override {
    EngineFixture::SetUp();
    writeScript("main", "function Start() end\nfunction Update() end\nfunction Stop() end\n");
    for (const char* f : {"quad.mesh", "quad.skeleton", "version_140.mesh"})
      test::writeFile(assets() + "/effect/mesh/" + f, meshtest::fixture(f));
    launch();
    step();
  }

  // Tests the condition before the first frame, so one that already holds costs no step. A
  // validate() complaint fails the test but does not stop the loop; only the condition or the
  // deadline ends it.
  bool frameUntil(const std::function<bool()>& done, double seconds = 10) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      step();
      EXPECT_EQ(MeshManager::getInstance()->validate(), "");
      EXPECT_EQ(Skeleton3DManager::getInstance()->validate(), "");
      // The file is read outside the main thread, so a short sleep gives that work time instead of
      // spinning through frames.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // The object comes back from AsyncLoad before its file is read; the result arrives through the
  // user in a later frame. Pass a fresh User, since one with calls above 0 would end the wait at
  // once.
  template <typename T>
  T* load(ResObjManager* registry, const char* name, User& user, uint32_t& id) {
    ResObj* out = nullptr;
    id = registry->AsyncLoad(name, &user, &out);
    EXPECT_NE(out, nullptr) << name;
    if (!out) return nullptr;
    // Retained before any frame runs, so the test's own reference holds the object while the
    // registry works on it.
    out->retain();
    EXPECT_TRUE(frameUntil([&] { return user.calls > 0; })) << name << " never finished";
    return dynamic_cast<T*>(out);
  }
};

TEST_F(MeshRegistryTest, MeshAndItsSkeletonLoadAndSkin) {
  User meshUser;
  uint32_t meshId = 0;
  Mesh* mesh = load<Mesh>(MeshManager::getInstance(), "effect/mesh/quad.mesh", meshUser, meshId);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(meshUser.calls, 1);
  EXPECT_EQ(meshUser.state, Loaded);
  EXPECT_TRUE(meshUser.onMainThread);
  EXPECT_EQ(mesh->GetVertexCount(), 4u);
  // The file's bytes are expected to be gone after presenting, while the vertices stay readable
  // from the mesh's own memory.
  EXPECT_EQ(mesh->GetData(), nullptr);
  ASSERT_TRUE(mesh->HasSkeleton());

  User skeletonUser;
  uint32_t skeletonId = 0;
  // The name the mesh reports is used as the registry path unchanged, so it has to be complete
  // with its directory.
  Skeleton* skeleton = load<Skeleton>(Skeleton3DManager::getInstance(), mesh->GetSkeletonName(), skeletonUser,
                                      skeletonId);
  ASSERT_NE(skeleton, nullptr);
  EXPECT_EQ(skeleton->GetState(), Loaded);
  EXPECT_EQ(skeleton->getNumBones(), 2u);
  EXPECT_TRUE(skeleton->hasAnimation("wave"));

  SkeletonInstance instance(skeleton, mesh);
  std::vector<Mat4> matrices(instance.getNumBones());
  instance._getBoneMatrices(matrices.data());
  EXPECT_TRUE(mesh->AnimateVertices(matrices.data(), instance.getNumBones(), instance.vertexData(),
                                    instance.vertexDataSize()));
  // The comparison is by bytes, with no tolerance: a rounding difference or a -0.0 in place of 0.0
  // would fail it.
  EXPECT_EQ(std::memcmp(instance.vertexData(), mesh->GetVertexMemory(), mesh->GetVertexMemorySize()), 0)
      << "the binding pose leaves the vertices where they are";

  // The cancel goes through the mesh's manager, so it has to come before release(), after which
  // the pointer is not used again.
  mesh->GetManager()->CancelAsyncLoad(mesh, meshId);
  mesh->release();
  skeleton->GetManager()->CancelAsyncLoad(skeleton, skeletonId);
  skeleton->release();
}

TEST_F(MeshRegistryTest, SampleModelLoadsWithItsSkeleton) {
  const std::string dir = std::string(KILN_SOURCE_DIR) + "/samples/demo/effect/mesh/";
  for (const char* f : {"flag.mesh", "flag.skeleton"})
    test::writeFile(assets() + "/effect/mesh/" + f, test::readFile(dir + f));
  User meshUser, skeletonUser;
  uint32_t meshId = 0, skeletonId = 0;
  Mesh* mesh = load<Mesh>(MeshManager::getInstance(), "effect/mesh/flag.mesh", meshUser, meshId);
  ASSERT_NE(mesh, nullptr);
  ASSERT_GT(mesh->GetVertexCount(), 0u);
  EXPECT_TRUE(mesh->HasSkinnablePosition());
  EXPECT_STREQ(mesh->GetSkeletonName(), "effect/mesh/flag.skeleton");
  Skeleton* skeleton = load<Skeleton>(Skeleton3DManager::getInstance(), mesh->GetSkeletonName(), skeletonUser,
                                      skeletonId);
  ASSERT_NE(skeleton, nullptr);
  EXPECT_EQ(skeleton->getNumBones(), 3u);
  KAnimation* wave = skeleton->getAnimation("wave");
  ASSERT_NE(wave, nullptr);
  // Two tracks for three bones, so at least one bone is not animated by this clip.
  EXPECT_EQ(wave->getNumNodeTracks(), 2u);
  // Checks every slot of each vertex, unused ones included: with 3 bones an index must be 0 to 2,
  // as it selects a matrix when skinning.
  for (const VertexBoneWeights& w : mesh->GetBoneWeights())
    for (uint32_t bone : w.bones) EXPECT_LT(bone, skeleton->getNumBones());
  mesh->GetManager()->CancelAsyncLoad(mesh, meshId);
  mesh->release();
  skeleton->GetManager()->CancelAsyncLoad(skeleton, skeletonId);
  skeleton->release();
}

TEST_F(MeshRegistryTest, SharedThenReleasedAfterTheDelay) {
  // Only the first element spells out its pair type; the list takes its type from it and the
  // second is converted.
  for (auto [registry, name] : {std::pair<ResObjManager*, const char*>{MeshManager::getInstance(), "effect/mesh/quad.mesh"},
                                {Skeleton3DManager::getInstance(), "effect/mesh/quad.skeleton"}}) {
    SCOPED_TRACE(name);
    User a, b;
    uint32_t idA = 0, idB = 0;
    ResObj* first = load<ResObj>(registry, name, a, idA);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetState(), Loaded);
    ResObj* second = nullptr;
    // The name is already loaded here, yet the second user still gets its own id and its own call.
    idB = registry->AsyncLoad(name, &b, &second);
    EXPECT_EQ(second, first) << "one object per name";
    second->retain();
    ASSERT_TRUE(frameUntil([&] { return b.calls > 0; }));
    EXPECT_EQ(registry->GetAllResourceCount(), 1u);

    registry->CancelAsyncLoad(first, idA);
    first->release();
    // That something does not happen can't be waited for, so a fixed run of frames gives a wrong
    // release the chance to show.
    steps(30);
    EXPECT_EQ(registry->GetByName(name), first) << "still held by the second user";
    registry->CancelAsyncLoad(second, idB);
    second->release();
    // From here the object may be freed in any frame, so the wait asks by name and never touches
    // the old pointers.
    ASSERT_TRUE(frameUntil([&] { return registry->GetByName(name) == nullptr; }))
        << "released some time after the last user";
  }
}

TEST_F(MeshRegistryTest, FailedFiles) {
  // A file the reader refuses: Loaded and empty, with its log line.
  User refused;
  uint32_t id = 0;
  Mesh* old = load<Mesh>(MeshManager::getInstance(), "effect/mesh/version_140.mesh", refused, id);
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->GetState(), Loaded);
  // Loaded alone does not mean there is content, so the vertex count is what tells a refused file
  // from a good one.
  EXPECT_EQ(old->GetVertexCount(), 0u);
  EXPECT_TRUE(logs().contains("mesh effect/mesh/version_140.mesh not read"));
  old->GetManager()->CancelAsyncLoad(old, id);
  old->release();

  // A skeleton cut short: Loaded with the bones before the cut, and its log line.
  const std::string skeleton = meshtest::fixture("quad.skeleton");
  // Dropping the last 3 bytes leaves both bones whole, so the count below is still 2.
  test::writeFile(assets() + "/effect/mesh/cut.skeleton", skeleton.substr(0, skeleton.size() - 3));
  User cut;
  Skeleton* partial = load<Skeleton>(Skeleton3DManager::getInstance(), "effect/mesh/cut.skeleton", cut, id);
  ASSERT_NE(partial, nullptr);
  EXPECT_EQ(partial->GetState(), Loaded);
  EXPECT_EQ(partial->getNumBones(), 2u);
  EXPECT_TRUE(logs().contains("skeleton effect/mesh/cut.skeleton: reading stopped"));
  partial->GetManager()->CancelAsyncLoad(partial, id);
  partial->release();

  // A file that is not there: Failed, the user is told.
  for (ResObjManager* registry : {static_cast<ResObjManager*>(MeshManager::getInstance()),
                                  static_cast<ResObjManager*>(Skeleton3DManager::getInstance())}) {
    User missing;
    ResObj* out = nullptr;
    // An object is handed out even for an absent file; the failure is only known once the user is
    // called.
    const uint32_t missingId = registry->AsyncLoad("effect/mesh/none.mesh", &missing, &out);
    ASSERT_NE(out, nullptr);
    out->retain();
    ASSERT_TRUE(frameUntil([&] { return missing.calls > 0; }));
    EXPECT_EQ(missing.state, Failed);
    registry->CancelAsyncLoad(out, missingId);
    out->release();
  }
  EXPECT_TRUE(logs().contains("load error: effect/mesh/none.mesh"));
}

}  // namespace
}  // namespace kiln
