#include "resource/UpdateFileSource.h"

#include "update/NewUpdateManager.h"

namespace kiln {
namespace {

class NewUpdateManagerSource final : public UpdateFileSource {
 public:
  bool CompareFileMD5(const std::string& name) override {
    return !NewUpdateManager::hasInstance() || NewUpdateManager::getInstance()->CompareFileMD5(name);
  }
  std::string GetCDNPath() override { return updater() ? updater()->GetCDNPath() : std::string(); }
  std::string GetRemoteFileMD5(const std::string& name) override {
    return updater() ? updater()->GetRemoteFileMD5(name) : std::string();
  }
  std::string GetRemoteFileVersion(const std::string& name) override {
    return updater() ? updater()->GetRemoteFileVersion(name) : std::string("0");
  }
  bool CanDownload() override { return updater() && updater()->CanDownload(); }
  std::string GetDownloadFile() override { return updater() ? updater()->GetDownloadFile() : std::string(); }
  int GetDownloadSpeed() override { return updater() ? updater()->GetDownloadSpeed() : 0; }
  bool RefreshLocalFileInfo(const std::string& path, bool advance) override {
    return updater() && updater()->RefreshLocalFileInfo(path, advance);
  }
  void GiveUpDownloadFile(const std::string& name) override {
    if (updater()) updater()->GiveUpDownloadFile(name);
  }

 private:
  static NewUpdateManager* updater() {
    return NewUpdateManager::hasInstance() ? NewUpdateManager::getInstance() : nullptr;
  }
};

}  // namespace

std::shared_ptr<UpdateFileSource> makeNewUpdateManagerSource() { return std::make_shared<NewUpdateManagerSource>(); }

}  // namespace kiln
