#include "update/NewUpdateManager.h"

#include <atomic>

namespace kiln {
namespace {
std::atomic<NewUpdateManager*> g_manager{nullptr};
}

NewUpdateManager* NewUpdateManager::getInstance() {
  if (!g_manager.load()) g_manager.store(new NewUpdateManager);
  return g_manager.load();
}

bool NewUpdateManager::hasInstance() { return g_manager.load() != nullptr; }

void NewUpdateManager::releaseInstance() {
  delete g_manager.exchange(nullptr);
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
void NewUpdateManager::GiveUpDownloadFile(const std::string&) {}

}  // namespace kiln
