// The 3D entity through the system's threaded renderer of a view without a
// graphics context: the render thread keeps the commands' bookkeeping (no
// GL). A skinned mesh larger than one command travels in pieces every frame.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "EntityFiles.h"
#include "engine/app/Director.h"
#include "mesh/Ent3D.h"
#include "mesh/Mesh.h"

namespace kiln {
namespace {

class Ent3DThreadTest : public test::EngineFixture {};

TEST_F(Ent3DThreadTest, LargeSkinnedMeshesStreamWithoutAContext) {
  writeScript("main", "function Start() end\nfunction Update() end\nfunction Stop() end\n");
  entitytest::GridSpec big;
  big.columns = 255;  // 65 536 vertices: 1.3 MB of vertices, 0.78 MB of indices
  big.rows = 255;
  big.skeleton = "big.skeleton";
  test::writeFile(assets() + "/effect/mesh/big.mesh", entitytest::meshBytes(big));
  test::writeFile(assets() + "/effect/mesh/big.skeleton", entitytest::skeletonBytes());
  entitytest::GridSpec small;
  test::writeFile(assets() + "/effect/mesh/small.mesh", entitytest::meshBytes(small));
  entitytest::writeImage(assets() + "/effect/tex.png", 4, 4, {0xFFFFFFFF});
  launch();
  step();
  {
    Ent3D skinned, plain;
    skinned.SetAnimationEnable("walk", true, true);
    skinned.SetMesh("effect/mesh/big.mesh");
    skinned.SetMaterialTexture("effect/tex.png");
    plain.SetMesh("effect/mesh/small.mesh");
    plain.SetMaterialTexture("effect/tex.png");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(skinned.getSkeletonInstance() && skinned.getTexture() && plain.getTexture() && plain.getVertexBuffer())) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "never loaded";
      step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GT(skinned.getMesh()->GetVertexMemorySize(), 1u << 20);
    ASSERT_NE(skinned.getVertexBuffer(), nullptr);
    for (int i = 0; i < 8; ++i) {
      for (Ent3D* e : {&skinned, &plain})
        if (e->PreDraw(1.0f / 60)) e->Draw(Mat4::identity());
      step();
    }
    EXPECT_EQ(skinned.validate(), "");
    skinned.setupVBO();
    plain.setupVBO();
    step();
  }
  steps(3);
  EXPECT_EQ(logs().count("refused"), 0u);
  EXPECT_EQ(logs().count("too many"), 0u);
}

}  // namespace
}  // namespace kiln
