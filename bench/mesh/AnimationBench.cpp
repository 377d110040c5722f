// Keyframe sampling through the merged key times and index maps against a
// binary search per track over the same keys, and the skinned entity's
// PreDraw + Draw against copying its vertex bytes.
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "MeshWriter.h"
#include "engine/core/AutoreleasePool.h"
#include "engine/core/Data.h"
#include "engine/render/GLID.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture2D.h"
#include "mesh/Ent3D.h"
#include "mesh/Mesh.h"
#include "mesh/MeshManager.h"
#include "mesh/Skeleton3DManager.h"
#include "mesh/SkeletonInstance.h"
#include "resource/ResourceProtocol.h"
#include "support/BenchRatio.h"

namespace {

using namespace kiln;

// Prices two parts of skeletal animation, each next to a simpler loop over the same data. Sampling
// stores one set of random keys both in a KAnimation and in plain vectors, and the two sampling
// benchmarks advance t alike, so they work on the same keys at the same times. Entities writes a
// mesh and a skeleton in memory, hands them to the managers and runs their updates before any
// timing starts. One benchmark then animates and draws the entities through a renderer that only
// copies, the other copies their vertex memory directly.
constexpr int kTracks = 60;
// Has to stay above zero, since the per-track search reads ts[0] without checking for an empty
// track.
constexpr int kKeys = 300;
constexpr float kLength = 10;

struct Sampling {
  Skeleton skeleton{"bench", 0, nullptr};
  KAnimation* animation;
  // The same keys as plain arrays for the anchor.
  std::vector<std::vector<float>> times;
  // translations[t][k] is the value of the key at times[t][k]; both are filled in the same loop
  // and must stay in step.
  std::vector<std::vector<Vec3>> translations;
  std::vector<Vec3> out;

  Sampling() {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0, kLength);
    animation = skeleton.createAnimation("a", kLength);
    times.resize(kTracks);
    translations.resize(kTracks);
    out.resize(kTracks);
    for (int t = 0; t < kTracks; ++t) {
      skeleton.createBone(static_cast<uint16_t>(t));
      NodeAnimationTrack* track = animation->createNodeTrack(static_cast<uint16_t>(t));
      std::vector<float> keyTimes;
      for (int k = 0; k < kKeys; ++k) keyTimes.push_back(u(rng));
      // The binary search in BM_SampleSearchPerTrack needs ascending times.
      std::sort(keyTimes.begin(), keyTimes.end());
      for (float time : keyTimes) {
        TransformKeyFrame* key = track->createNodeKeyFrame(time);
        // The value follows the time, so a blend between two neighbouring keys gives (t, -t, 1):
        // keys at 2 and 4 sampled at 3 yield (3, -3, 1).
        key->translation = Vec3(time, -time, 1);
        times[t].push_back(time);
        translations[t].push_back(key->translation);
      }
    }
    // Comes after the loop, when all tracks have their keys.
    animation->buildKeyFrameTimeList();
  }
};

void BM_SampleIndexMaps(benchmark::State& state) {
  Sampling s;
  float t = 0;
  for (auto _ : state) {
    t += 0.0137f;
    // The step is far below kLength, so one subtraction is enough to bring t back into range; a
    // pass over the animation takes about 730 samples.
    if (t > kLength) t -= kLength;
    s.animation->apply(&s.skeleton, t, 1);
    benchmark::DoNotOptimize(s.skeleton.getBone(7)->position);
  }
}

void BM_SampleSearchPerTrack(benchmark::State& state) {
  Sampling s;
  float t = 0;
  for (auto _ : state) {
    t += 0.0137f;
    if (t > kLength) t -= kLength;
    for (int k = 0; k < kTracks; ++k) {
      const std::vector<float>& ts = s.times[k];
      // Index of the first key at or after t, so the key before it is the other end of the blend.
      const size_t i = std::lower_bound(ts.begin(), ts.end(), t) - ts.begin();
      // Past the last key the blend runs on to the first key, placed one length later. With a last
      // key at 9.9, a first at 0.2 and t = 9.95, t2 is 10.2 and f is 0.05 / 0.3, about 0.17.
      const size_t i2 = i < ts.size() ? i : 0;
      const size_t i1 = i == 0 ? 0 : i - 1;
      const float t2 = i < ts.size() ? ts[i2] : ts[i2] + kLength;
      // Before the first key i1 and i2 are both 0, so the times are equal; f = 0 avoids the
      // division by zero and yields the first key's value.
      const float f = t2 == ts[i1] ? 0 : (t - ts[i1]) / (t2 - ts[i1]);
      const Vec3& a = s.translations[k][i1];
      const Vec3& b = s.translations[k][i2];
      s.out[k] = a + (b - a) * f;
    }
    benchmark::DoNotOptimize(s.out[7]);
  }
}

// ---------------------------------------------------------------- entity

constexpr int kEntities = 20;
constexpr uint32_t kSide = 44;  // 45 x 45 = 2 025 vertices
constexpr int kBones = 40;

// Copies every vertex upload, as the threaded renderer copies it into its ring.
class CopyingRenderer : public Renderer {
 public:
  // Hands out pointers into this object in rotation, the 65th call getting the first id again.
  // updateVBOData ignores the id, so a repeat does not affect the copying.
  GLID* constructorVBO() override { return &ids_[next_++ % 64]; }
  void updateVBOData(GLID*, const void* data, uint32_t size, uint32_t, bool) override {
    // The buffer only grows, so once the largest upload has been seen, later frames pay for the
    // copy and not for an allocation.
    if (ring_.size() < size) ring_.resize(size);
    std::memcpy(ring_.data(), data, size);
  }
  std::vector<uint8_t> ring_;

 private:
  GLID ids_[64];
  uint32_t next_ = 0;
};

struct Nobody : ResourceProtocol {
  void setResource(ResObj*, void*) override {}
};

// The entities hold a pointer to renderer, so renderer is declared before them and outlives them.
struct Entities {
  AutoreleasePool pool;
  CopyingRenderer renderer;
  Nobody nobody;
  std::vector<std::unique_ptr<Ent3D>> entities;
  Texture2D* texture = nullptr;

  Entities() {
    meshtool::SkeletonDesc sk;
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(-1, 1);
    meshtool::AnimationDesc walk{"walk", 2, {}};
    for (int b = 0; b < kBones; ++b) {
      meshtool::BoneDesc bone;
      bone.handle = static_cast<uint16_t>(b);
      sk.bones.push_back(bone);
      meshtool::TrackDesc track;
      track.bone = bone.handle;
      for (int k = 0; k < 5; ++k) {
        meshtool::KeyDesc key;
        key.time = 0.5f * k;
        key.translation[0] = u(rng);
        key.translation[1] = u(rng);
        track.keys.push_back(key);
      }
      walk.tracks.push_back(track);
    }
    sk.animations.push_back(walk);
    meshtool::MeshDesc mesh;
    mesh.skeletonLink = "bench.skeleton";
    mesh.skeletallyAnimated = true;
    meshtool::SubMeshDesc sub;
    sub.elements = {{0, 2, 1, 0, 0}, {0, 1, 7, 12, 0}};
    meshtool::BufferDesc buffer;
    buffer.vertexSize = 20;
    for (uint32_t y = 0; y <= kSide; ++y)
      for (uint32_t x = 0; x <= kSide; ++x) {
        const float v[5] = {float(x), float(y), 0, 0, 0};
        const auto* p = reinterpret_cast<const uint8_t*>(v);
        buffer.bytes.insert(buffer.bytes.end(), p, p + 20);
        const uint32_t vertex = y * (kSide + 1) + x;
        // The weights add up to 1. The second bone differs from the first for every vertex,
        // because 6 * vertex + 3 is odd and so no multiple of 40: vertex 1 gets bones 1 and 10.
        sub.boneAssignments.push_back({vertex, static_cast<uint16_t>(vertex % kBones), 0.6f});
        sub.boneAssignments.push_back({vertex, static_cast<uint16_t>((vertex * 7 + 3) % kBones), 0.4f});
      }
    for (uint32_t y = 0; y < kSide; ++y)
      for (uint32_t x = 0; x < kSide; ++x) {
        const uint32_t a = y * (kSide + 1) + x;
        // Two triangles per grid square, sharing the diagonal from a to a + kSide + 2. For a = 0
        // they are 0, 1, 46 and 0, 46, 45.
        sub.indices.insert(sub.indices.end(), {a, a + 1, a + kSide + 2, a, a + kSide + 2, a + kSide + 1});
      }
    sub.vertexCount = (kSide + 1) * (kSide + 1);
    sub.buffers.push_back(buffer);
    mesh.subMeshes.push_back(sub);
    const std::vector<uint8_t> meshBytes = meshtool::writeMesh(mesh);
    const std::vector<uint8_t> skeletonBytes = meshtool::writeSkeleton(sk);
    ResObj* out = nullptr;
    // The path given here has to match the one passed to SetMesh below.
    MeshManager::getInstance()->AsyncPresent(Data(meshBytes.data(), meshBytes.size()), "bench/bench.mesh", &nobody, &out);
    Skeleton3DManager::getInstance()->AsyncPresent(Data(skeletonBytes.data(), skeletonBytes.size()),
                                                   "bench/bench.skeleton", &nobody, &out);
    const uint8_t white[16] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    texture = Texture2D::createWithData(white, sizeof white, PixelFormat::RGBA8888, 2, 2);
    texture->retain();
    for (int i = 0; i < kEntities; ++i) {
      auto e = std::make_unique<Ent3D>(&renderer);
      e->SetAnimationEnable("walk", true, true);
      e->SetMesh("bench/bench.mesh");
      e->setTexture(texture);
      entities.push_back(std::move(e));
    }
    // Gives the managers their update calls before timing, so that loading does not fall into the
    // measured loop; BM_EntityPreDrawDraw checks the outcome.
    for (int i = 0; i < 3; ++i) {
      MeshManager::getInstance()->update(0);
      Skeleton3DManager::getInstance()->update(0);
    }
  }
  // Entities go first, while the texture they were given is still retained, then the constructor's
  // retain is undone.
  ~Entities() {
    entities.clear();
    texture->release();
  }
  uint32_t vertexBytes() const { return entities[0]->getMesh()->GetVertexMemorySize(); }
};

void BM_EntityPreDrawDraw(benchmark::State& state) {
  Entities s;
  // Without a skeleton of the expected size the loop would time something other than skinning, so
  // the run is reported as an error instead.
  if (!s.entities[0]->getSkeletonInstance() || s.entities[0]->getBoneCount() != kBones) {
    state.SkipWithError("entities did not load");
    return;
  }
  for (auto _ : state) {
    for (auto& e : s.entities)
      if (e->PreDraw(1.0f / 60)) e->Draw(Mat4::identity());
    benchmark::DoNotOptimize(s.renderer.ring_.data());
  }
  state.counters["vertices"] = double(s.entities[0]->getMesh()->GetVertexCount());
}

void BM_EntityVertexMemcpy(benchmark::State& state) {
  Entities s;
  std::vector<std::vector<uint8_t>> copies(kEntities, std::vector<uint8_t>(s.vertexBytes()));
  // Allocated before the loop, so an iteration measures kEntities copies and nothing else.
  std::vector<uint8_t> ring(s.vertexBytes());
  for (auto _ : state) {
    for (int i = 0; i < kEntities; ++i) {
      std::memcpy(ring.data(), s.entities[i]->getMesh()->GetVertexMemory(), s.vertexBytes());
      benchmark::DoNotOptimize(ring.data());
    }
  }
}

BENCHMARK(BM_SampleIndexMaps);
BENCHMARK(BM_SampleSearchPerTrack);
BENCHMARK(BM_EntityPreDrawDraw);
BENCHMARK(BM_EntityVertexMemcpy);

}  // namespace

KILN_BENCH_MAIN({{"BM_SampleIndexMaps", "BM_SampleSearchPerTrack"}, {"BM_EntityPreDrawDraw", "BM_EntityVertexMemcpy"}})
