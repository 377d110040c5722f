/*
 * Builds its single object on the first getInstance() call; releasing it resets the pointer, so
 * releasing twice is harmless and a later call starts afresh.
 */
#include "ui/ControlPropertyManager.h"

namespace kiln {
namespace {
ControlPropertyManager* g_instance = nullptr;
}

ControlPropertyManager* ControlPropertyManager::getInstance() {
  if (!g_instance) g_instance = new ControlPropertyManager;
  return g_instance;
}

void ControlPropertyManager::releaseInstance() {
  delete g_instance;
  g_instance = nullptr;
}

bool ControlPropertyManager::hasInstance() { return g_instance != nullptr; }

}  // namespace kiln
