/*
 * Answers the resource service's update questions by passing each one to the updater under a lease
 * taken for that call alone. When the lease is empty, a fixed answer stands in that leaves the
 * service with nothing to fetch. Since two calls may see different states, a download can start
 * with an updater and finish without one.
 */
#include "resource/UpdateFileSource.h"

#include "update/NewUpdateManager.h"

namespace kiln {
namespace {

// Each call holds the updater through a Lease: the download thread never
// reaches a manager that is being destroyed, and never creates one.
class NewUpdateManagerSource final : public UpdateFileSource {
 public:
  using Lease = NewUpdateManager::Lease;

  bool CompareFileMD5(const std::string& name) override {
    Lease updater;
    return !updater || updater->CompareFileMD5(name);
  }
  std::string GetCDNPath() override {
    Lease updater;
    return updater ? updater->GetCDNPath() : std::string();
  }
  std::string GetRemoteFileMD5(const std::string& name) override {
    Lease updater;
    return updater ? updater->GetRemoteFileMD5(name) : std::string();
  }
  std::string GetRemoteFileVersion(const std::string& name) override {
    Lease updater;
    // The value that puts no version directory in the URL.
    return updater ? updater->GetRemoteFileVersion(name) : std::string("0");
  }
  bool CanDownload() override {
    Lease updater;
    return updater && updater->CanDownload();
  }
  std::string GetDownloadFile() override {
    Lease updater;
    return updater ? updater->GetDownloadFile() : std::string();
  }
  int GetDownloadSpeed() override {
    Lease updater;
    // Zero sets no speed of the updater's own.
    return updater ? updater->GetDownloadSpeed() : 0;
  }
  bool RefreshLocalFileInfo(const std::string& path, bool advance) override {
    Lease updater;
    // Without an updater the file cannot be recorded, so the download that asked counts as failed.
    return updater && updater->RefreshLocalFileInfo(path, advance);
  }
  void GiveUpDownloadFile(const std::string& name) override {
    Lease updater;
    if (updater) updater->GiveUpDownloadFile(name);
  }
  void DownloadFileFailed(const std::string& name) override {
    Lease updater;
    if (updater) updater->DownloadFileFailed(name);
  }
};

}  // namespace

std::shared_ptr<UpdateFileSource> makeNewUpdateManagerSource() { return std::make_shared<NewUpdateManagerSource>(); }

}  // namespace kiln
