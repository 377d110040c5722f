#pragma once
// Skeleton3DManager: the registry of skeletons — one `Skeleton` per file name, created by
// the director with the other registries and reachable as a singleton.
// Create makes the Skeleton and registers it; the base registry policy (timed
// release) applies.
#include "resource/ResObjManager.h"

namespace kiln {

class Skeleton3DManager : public ResObjManager {
 public:
  // The singleton, created on first use.
  static Skeleton3DManager* getInstance();
  static bool hasInstance();
  // DestroyAll, then drops the singleton's reference.
  static void destroyInstance();

  // Public like the other singletons'; a second construction is reported.
  Skeleton3DManager();
  ~Skeleton3DManager() override;

  ResObj* Create(const char* name, uint32_t handle) override;
};

}  // namespace kiln
