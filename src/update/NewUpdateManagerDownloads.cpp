// NewUpdateManager: what the resource service asks while it fetches files
// in the background and on demand. Called from the service's download
// thread (and CompareFileMD5 from the main thread too), always under
// dbMutex_, which also keeps the remote handle from being swapped mid-query.
#include "engine/core/Log.h"
#include "resource/ResService.h"
#include "update/NewUpdateManager.h"
#include "update/NewUpdateManagerInternal.h"
#include "update/PathTool.h"
#include "update/UpdateFileNames.h"

namespace kiln {

void NewUpdateManager::InitDownloadList() {
  {
    std::lock_guard<std::mutex> lock(dbMutex_);
    downloadList_.clear();
    downloadPosition_ = 0;
    backgroundAttempts_.clear();
    if (remoteDb_) {
      for (std::string& name : VersionSqlite::GetDownloadInfoFromDB(remoteDb_)) {
        if (updateFilePath(patchsDir_, name)) downloadList_.push_back(std::move(name));
      }
    }
    downloadEnabled_ = true;
  }
  if (ResService::hasInstance()) ResService::getInstance()->NotifyHttpDownloadHandle();
}

bool NewUpdateManager::CanDownload() {
  std::lock_guard<std::mutex> lock(dbMutex_);
  return downloadEnabled_;
}

bool NewUpdateManager::compareLocked(const std::string& name) const {
  if (!remoteDb_ || !isUsableUpdateName(name)) return true;
  const std::string remote = VersionSqlite::GetFileMD5FromDB(remoteDb_, name);
  if (remote.empty()) return true;  // not listed: nothing to fetch
  // A verified file still on its way to the database counts as recorded.
  std::optional<std::string> local = writer_.pendingMd5(name);
  if (!local) local = VersionSqlite::GetFileMD5FromDB(localDb_, name);
  return updater::digestsAgree(*local, remote);
}

bool NewUpdateManager::CompareFileMD5(const std::string& name) {
  std::lock_guard<std::mutex> lock(dbMutex_);
  return compareLocked(name);
}

std::string NewUpdateManager::GetDownloadFile() {
  for (;;) {
    // One entry per hold of the lock: a long run of files that are already
    // current does not keep the main thread's lookups waiting.
    std::lock_guard<std::mutex> lock(dbMutex_);
    if (downloadPosition_ >= downloadList_.size()) return {};
    const std::string& name = downloadList_[downloadPosition_];
    if (!compareLocked(name)) return name;  // stays current until it is done
    ++downloadPosition_;
  }
}

std::string NewUpdateManager::GetCDNPath() {
  std::lock_guard<std::mutex> lock(dbMutex_);
  return useFallback_ ? remoteVersion_.tempCdnUrl : remoteVersion_.cdnUrl;
}

std::string NewUpdateManager::GetTempCDNPath() {
  std::lock_guard<std::mutex> lock(dbMutex_);
  return remoteVersion_.tempCdnUrl;
}

std::string NewUpdateManager::GetRemoteFileMD5(const std::string& name) {
  std::lock_guard<std::mutex> lock(dbMutex_);
  return VersionSqlite::GetFileMD5FromDB(remoteDb_, name);
}

std::string NewUpdateManager::GetRemoteFileVersion(const std::string& name) {
  std::lock_guard<std::mutex> lock(dbMutex_);
  std::string version = VersionSqlite::GetFileInfo(remoteDb_, name).version;
  return version.empty() ? std::string("0") : version;
}

VersionFileInfo NewUpdateManager::getFileInfoInDB(const std::string& name) {
  std::lock_guard<std::mutex> lock(dbMutex_);
  return VersionSqlite::GetFileInfo(remoteDb_, name);
}

void NewUpdateManager::advancePastLocked(const std::string& name) {
  // Only past the file that was handed out: a list rebuilt meanwhile keeps
  // its first entry.
  if (downloadPosition_ < downloadList_.size() && downloadList_[downloadPosition_] == name) ++downloadPosition_;
}

bool NewUpdateManager::countFailureLocked(const std::string& name) {
  const int attempts = ++backgroundAttempts_[name];
  if (attempts >= policy_.maxAttempts) {
    backgroundAttempts_.erase(name);
    useFallback_ = false;
    return true;
  }
  // The next attempt goes to the other network.
  useFallback_ = !useFallback_.load();
  return false;
}

bool NewUpdateManager::RefreshLocalFileInfo(const std::string& path, bool advance) {
  std::string name = path;
  VersionFileInfo record;
  {
    std::lock_guard<std::mutex> lock(dbMutex_);
    if (!patchsDir_.empty() && path.compare(0, patchsDir_.size(), patchsDir_) == 0) name = path.substr(patchsDir_.size());
    record = VersionSqlite::GetFileInfo(remoteDb_, name);
  }
  // Digested outside the lock: a large file does not hold up the main thread.
  const bool good = !record.name.empty() && isUsableUpdateName(name) && PathTool::FileMatchesMd5(path, record.md5);
  bool gaveUp = false;
  {
    std::lock_guard<std::mutex> lock(dbMutex_);
    if (good) {
      useFallback_ = false;
      backgroundAttempts_.erase(name);
      if (advance) advancePastLocked(name);
      writer_.push(record);
      return true;
    }
    gaveUp = countFailureLocked(name);
    if (gaveUp && advance) advancePastLocked(name);
  }
  if (gaveUp) {
    log("NewUpdateManager: %s failed from both networks, skipped", name.c_str());
    postFileFailed(name);
  }
  return gaveUp;
}

void NewUpdateManager::DownloadFileFailed(const std::string& name) {
  bool gaveUp = false;
  {
    std::lock_guard<std::mutex> lock(dbMutex_);
    gaveUp = countFailureLocked(name);
    if (gaveUp) advancePastLocked(name);
  }
  if (gaveUp) {
    log("NewUpdateManager: %s failed from both networks, skipped", name.c_str());
    postFileFailed(name);
  }
}

void NewUpdateManager::GiveUpDownloadFile(const std::string& name) {
  {
    std::lock_guard<std::mutex> lock(dbMutex_);
    backgroundAttempts_.erase(name);
    advancePastLocked(name);
  }
  log("NewUpdateManager: %s cannot be downloaded, skipped", name.c_str());
  postFileFailed(name);
}

}  // namespace kiln
