// libFuzzer: sequences of operations on an "Entity" effect with live
// particles (quota changes, updates, draws, resets, mesh, animation and
// key changes, leaving and re-entering its parent, expiry), the technique's
// validate after every one. The mesh is presented from bytes written by
// kiln-mesh's writer, so the models become drawable without a director loop.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "MeshWriter.h"
#include "app/StringHash.h"
#include "engine/app/Director.h"
#include "engine/core/AutoreleasePool.h"
#include "engine/core/Data.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/Node.h"
#include "mesh/Ent3D.h"
#include "mesh/MeshManager.h"
#include "particle_system/EntityParticleRenderer.h"
#include "particle_system/MyParticleSystem.h"
#include "particle_system/ParticleDataManager.h"
#include "particle_system/ParticleEmitter.h"
#include "particle_system/ParticleTechnique.h"
#include "resource/ResourceProtocol.h"

namespace {

using namespace kiln;

// Stands in where a load needs somebody to answer to; the answer is dropped, since the models get
// the mesh through their own requests.
struct Ignore : ResourceProtocol {
  void setResource(ResObj*, void*) override {}
};

// A one-quad static mesh, presented once under the entity's mesh path.
void presentMesh() {
  // The fuzzer calls the entry point many times in one process, so the mesh must outlast a single
  // input and is presented only on the first.
  static bool done = false;
  if (done) return;
  done = true;
  meshtool::MeshDesc mesh;
  meshtool::SubMeshDesc sub;
  sub.elements.push_back({0, 2, 1, 0, 0});
  sub.elements.push_back({0, 1, 7, 12, 0});
  meshtool::BufferDesc buffer;
  // Five floats a vertex, three for position and two for texture coordinates: 5 * 4 = 20 bytes.
  buffer.vertexSize = 20;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) {
      // With x as the inner loop the corners are numbered 0 (0,0), 1 (1,0), 2 (0,1) and 3 (1,1).
      // The second texture coordinate runs against y, so y = 0 gets 1.
      const float v[5] = {float(x), float(y), 0, float(x), float(1 - y)};
      const auto* p = reinterpret_cast<const uint8_t*>(v);
      buffer.bytes.insert(buffer.bytes.end(), p, p + 20);
    }
  // Two triangles sharing the diagonal from corner 0 to corner 3, both wound the same way.
  sub.indices = {0, 1, 3, 0, 3, 2};
  sub.vertexCount = 4;
  sub.buffers.push_back(buffer);
  mesh.subMeshes.push_back(sub);
  const std::vector<uint8_t> bytes = meshtool::writeMesh(mesh);
  // Static, so the pointer handed to the manager stays valid after this function returns.
  static Ignore user;
  ResObj* out = nullptr;
  const std::string path = SharedParticleDataMgr()->GetMeshDirectory() + "fuzz.mesh";
  MeshManager::getInstance()->AsyncPresent(Data(bytes.data(), bytes.size()), path.c_str(), &user, &out);
  if (out) out->retain();  // kept for the whole run
}

Texture2D* sharedTexture() {
  // Made on first use and retained, so the pointer kept here stays valid for later inputs.
  static Texture2D* texture = [] {
    std::vector<uint8_t> pixels(4 * 4 * 4, 255);
    Texture2D* t = Texture2D::createWithData(pixels.data(), pixels.size(), PixelFormat::RGBA8888, 4, 4);
    if (t) t->retain();
    return t;
  }();
  return texture;
}

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool more() const { return pos_ < size_; }
  // Past the end it yields 0, so an input of odd length runs its last operation with argument 0.
  uint8_t next() { return pos_ < size_ ? data_[pos_++] : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  AutoreleasePool pool;
  Director::getInstance();
  presentMesh();
  Node* parent = new Node();
  // The reference from new is kept besides the parent's, so the operation that detaches the system
  // cannot destroy it and it can be added again.
  auto* system = new MyParticleSystem("fuzz");  // no director loop: driven by hand
  system->SetCycle(true);
  parent->addChild(system);
  ParticleTechnique* technique = system->CreateTechnique();
  technique->SetVisualParticleQuota(4);
  auto* entity = static_cast<EntityParticleRenderer*>(technique->CreateRender("Entity"));
  if (!entity) __builtin_trap();
  entity->SetMeshName("fuzz.mesh");
  if (ParticleEmitter* e = technique->CreateEmitter("Point")) {
    // At 40 a second, living up to half a second, about 20 particles could be alive at once. That
    // is above the largest quota used below, 8, so the pool is often full.
    e->SetAttribute(hashString("emission_rate"), "40");
    e->SetAttribute(hashString("live_time"), "random:0.05,0.5");
  }
  Renderer* renderer = Director::getInstance()->getRenderer();

  static const char* const kKeys[] = {"u_cycle", "v_cycle", "scroll_u", "scroll_v", "offset_u",
                                      "entity_axis", "anim_loop", "mat_type", "mesh_name"};
  static const char* const kValues[] = {"true", "false", "fixed:0.5", "random:-1,1", "0 0 0", "1",
                                        "curve_linear:0 0|1 2", "", "fuzz.mesh"};
  static const char* const kNames[] = {"", "fuzz.mesh", "action", "walk"};
  Reader in(data, size);
  while (in.more()) {
    const uint8_t op = in.next();
    const uint8_t arg = in.next();
    // Two bytes make one step: the first picks the operation, the second its argument. For
    // example, 13 % 11 = 2 draws.
    switch (op % 11) {
      // Quotas run from 0 to 8, so the pool is also emptied completely and grown again under live
      // particles.
      case 0: technique->SetVisualParticleQuota(arg % 9); break;
      case 1:
        MeshManager::getInstance()->update(0);  // delivers the loaded mesh to new models
        // Time steps run from 0 to 0.14 s, so an update may pass no time at all or bring several
        // births.
        system->update(0.02f * static_cast<float>(arg % 8));
        break;
      case 2:
        for (size_t i = 0; i < entity->GetPoolSize(); ++i)
          if (arg & 1) entity->GetSlot(i).model->setTexture(sharedTexture());
        if (renderer) system->visit(*renderer, Mat4());
        break;
      case 3: entity->ResetData(); break;
      case 4: technique->ResetData(); break;
      case 5: entity->SetMeshName(kNames[arg % 2]); break;
      case 6: entity->SetAnimName(kNames[arg % 4]); break;
      case 7: {
        // Expires the particle at this position in the active list; with fewer particles alive
        // nothing happens. The loop is left right after the call, so the list is not walked on
        // once the renderer has changed.
        size_t k = arg % 8;
        for (Particle* p : technique->GetActiveParticles())
          if (k-- == 0) {
            entity->ParticleExpired(p);
            break;
          }
        break;
      }
      // The remainder picks the key and the quotient the value, so arguments 0 to 80 reach all 81
      // pairs. Argument 20 gives key 2 and value 2: "scroll_u" with "fixed:0.5".
      case 8: entity->SetAttribute(hashString(kKeys[arg % 9]), kValues[(arg / 9) % 9]); break;
      case 9: entity->Recomplie(); break;
      default:
        if (system->getParent()) system->removeFromParent();
        else parent->addChild(system);
        break;
    }
    // Checked after each operation, so a broken pool stops the run at the step that broke it.
    if (!system->validate()) __builtin_trap();
  }
  // Detaching drops the parent's reference if it has one; the two releases then give back those
  // from new.
  if (system->getParent()) system->removeFromParent();
  system->release();
  parent->release();
  return 0;
}
