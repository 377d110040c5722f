/*
 * Creates its single object on demand; hasInstance() only tests the pointer, so callers can ask
 * whether the object exists without creating it, unlike getInstance().
 */
#include "ui/ControlRadioButtonManager.h"

namespace kiln {
namespace {
ControlRadioButtonManager* g_instance = nullptr;
}

ControlRadioButtonManager* ControlRadioButtonManager::getInstance() {
  if (!g_instance) g_instance = new ControlRadioButtonManager;
  return g_instance;
}

void ControlRadioButtonManager::releaseInstance() {
  delete g_instance;
  g_instance = nullptr;
}

bool ControlRadioButtonManager::hasInstance() { return g_instance != nullptr; }

}  // namespace kiln
