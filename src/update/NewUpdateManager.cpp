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

bool NewUpdateManager::CompareFileMD5(const std::string&) { return true; }
std::string NewUpdateManager::GetCDNPath() { return {}; }
std::string NewUpdateManager::GetTempCDNPath() { return {}; }
std::string NewUpdateManager::GetRemoteFileMD5(const std::string&) { return {}; }
std::string NewUpdateManager::GetRemoteFileVersion(const std::string&) { return "0"; }
bool NewUpdateManager::CanDownload() { return false; }
std::string NewUpdateManager::GetDownloadFile() { return {}; }
int NewUpdateManager::GetDownloadSpeed() { return 1024; }
bool NewUpdateManager::RefreshLocalFileInfo(const std::string&, bool) { return false; }

}  // namespace kiln
