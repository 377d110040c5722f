#include "update/NewUpdateManager.h"

namespace kiln {
namespace {
NewUpdateManager* g_manager = nullptr;
}

NewUpdateManager* NewUpdateManager::getInstance() {
  if (!g_manager) g_manager = new NewUpdateManager;
  return g_manager;
}

bool NewUpdateManager::hasInstance() { return g_manager != nullptr; }

void NewUpdateManager::releaseInstance() {
  delete g_manager;
  g_manager = nullptr;
}

bool NewUpdateManager::InitLocalFiles() { return false; }

}  // namespace kiln
