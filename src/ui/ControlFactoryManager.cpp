/*
 * Keeps one lazily built object behind a file-local pointer; after releaseInstance(), earlier
 * pointers dangle and the next getInstance() builds a new object.
 */
#include "ui/ControlFactoryManager.h"

namespace kiln {
namespace {
ControlFactoryManager* g_instance = nullptr;
}

ControlFactoryManager* ControlFactoryManager::getInstance() {
  if (!g_instance) g_instance = new ControlFactoryManager;
  return g_instance;
}

void ControlFactoryManager::releaseInstance() {
  delete g_instance;
  g_instance = nullptr;
}

bool ControlFactoryManager::hasInstance() { return g_instance != nullptr; }

}  // namespace kiln
