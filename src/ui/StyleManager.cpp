/*
 * Owns its single object from the first getInstance() until releaseInstance(), after which
 * pointers handed out earlier are invalid.
 */
#include "ui/StyleManager.h"

namespace kiln {
namespace {
StyleManager* g_instance = nullptr;
}

StyleManager* StyleManager::getInstance() {
  if (!g_instance) g_instance = new StyleManager;
  return g_instance;
}

void StyleManager::releaseInstance() {
  delete g_instance;
  g_instance = nullptr;
}

bool StyleManager::hasInstance() { return g_instance != nullptr; }

}  // namespace kiln
