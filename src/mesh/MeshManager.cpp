/*
 * Creates meshes for the resource system and keeps their one shared registry, which getInstance
 * builds on first use.
 */
#include "mesh/MeshManager.h"

#include "engine/core/Log.h"
#include "mesh/Mesh.h"

namespace kiln {
namespace {
MeshManager* g_instance = nullptr;
}

MeshManager* MeshManager::getInstance() {
  if (!g_instance) g_instance = new MeshManager;
  return g_instance;
}

bool MeshManager::hasInstance() { return g_instance != nullptr; }

void MeshManager::destroyInstance() {
  MeshManager* registry = g_instance;
  // Cleared before the teardown, so hasInstance is already false while DestroyAll runs.
  g_instance = nullptr;
  if (!registry) return;
  registry->DestroyAll();
  registry->release();
}

MeshManager::MeshManager() {
  if (g_instance) log("MeshManager:Attempted to allocate a second instance of a singleton.");
}

MeshManager::~MeshManager() {
  if (g_instance == this) g_instance = nullptr;
}

ResObj* MeshManager::Create(const char* name, uint32_t handle) {
  auto* obj = new Mesh(name, handle, this);
  if (!AddResource(obj)) {
    // A mesh the registry did not accept has no other owner here.
    delete obj;
    return nullptr;
  }
  return obj;
}

}  // namespace kiln
