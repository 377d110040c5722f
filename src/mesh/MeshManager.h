#pragma once
// MeshManager: the registry of meshes — one `Mesh` per file name, created by
// the director with the other registries and reachable as a singleton.
// Create makes the Mesh and registers it; the base registry policy (timed
// release) applies.
#include "resource/ResObjManager.h"

namespace kiln {

class MeshManager : public ResObjManager {
 public:
  // The singleton, created on first use.
  static MeshManager* getInstance();
  static bool hasInstance();
  // DestroyAll, then drops the singleton's reference.
  static void destroyInstance();

  // Public like the other singletons'; a second construction is reported.
  MeshManager();
  ~MeshManager() override;

  ResObj* Create(const char* name, uint32_t handle) override;
};

}  // namespace kiln
