/*
 * Creates skeletons on request and registers them with the base registry. One process-wide
 * instance is made lazily by getInstance and torn down by destroyInstance, after which getInstance
 * would make a new one.
 */
#include "mesh/Skeleton3DManager.h"

#include "engine/core/Log.h"
#include "mesh/Skeleton.h"

namespace kiln {
namespace {
Skeleton3DManager* g_instance = nullptr;
}

Skeleton3DManager* Skeleton3DManager::getInstance() {
  if (!g_instance) g_instance = new Skeleton3DManager;
  return g_instance;
}

bool Skeleton3DManager::hasInstance() { return g_instance != nullptr; }

void Skeleton3DManager::destroyInstance() {
  Skeleton3DManager* registry = g_instance;
  // Cleared before the teardown, so hasInstance already answers false while DestroyAll and release
  // run.
  g_instance = nullptr;
  if (!registry) return;
  registry->DestroyAll();
  registry->release();
}

Skeleton3DManager::Skeleton3DManager() {
  // getInstance stores the pointer only after construction, so the first instance finds null here
  // and logs nothing.
  if (g_instance) log("Skeleton3DManager:Attempted to allocate a second instance of a singleton.");
}

Skeleton3DManager::~Skeleton3DManager() {
  if (g_instance == this) g_instance = nullptr;
}

ResObj* Skeleton3DManager::Create(const char* name, uint32_t handle) {
  auto* obj = new Skeleton(name, handle, this);
  if (!AddResource(obj)) {
    delete obj;
    return nullptr;
  }
  return obj;
}

}  // namespace kiln
