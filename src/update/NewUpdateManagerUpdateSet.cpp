// NewUpdateManager: the explicit update set. Files whose digest differs
// between the two databases are downloaded one at a time, each into a
// partial file that replaces the old copy only once its digest matches; a
// failing file alternates between the two networks with a growing wait and
// is skipped after the policy's attempts. The version row is recorded after
// the files, by the writer, and event 7 follows its commit.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/core/Log.h"
#include "resource/DownloadTask.h"
#include "resource/ResService.h"
#include "update/NewUpdateManager.h"
#include "update/NewUpdateManagerInternal.h"
#include "update/PathTool.h"
#include "update/UpdateFileNames.h"
#include "update/UpdateProgressRelay.h"

namespace kiln {

void NewUpdateManager::CheckUpdateFile() {
  if (phase_ != Phase::Idle) {
    log("NewUpdateManager: CheckUpdateFile ignored while a download runs");
    return;
  }
  updateList_.clear();
  totalSize_ = 0;
  received_ = 0;
  currentIndex_ = 0;
  alternate_ = false;
  attempts_ = 0;
  skipped_ = 0;
  {
    std::lock_guard<std::mutex> lock(dbMutex_);
    if (!remoteDb_ || !remoteVersionRead_) {
      // Nothing to compare with: no version row is ever written from an
      // empty remote version.
      log("NewUpdateManager: CheckUpdateFile without a remote version database");
      return;
    }
    if (remoteVersion_.version != localVersion_.version) {
      const std::map<std::string, VersionFileInfo> remote = VersionSqlite::GetFileInfoFromDB(remoteDb_);
      const std::map<std::string, VersionFileInfo> local = VersionSqlite::GetFileInfoFromDB(localDb_);
      for (const auto& [name, record] : remote) {
        std::optional<std::string> path = updateFilePath(patchsDir_, name);
        if (!path) continue;
        std::optional<std::string> localMd5 = writer_.pendingMd5(name);
        if (!localMd5) {
          auto found = local.find(name);
          if (found != local.end()) localMd5 = found->second.md5;
        }
        if (localMd5 && updater::digestsAgree(*localMd5, record.md5)) continue;
        updateList_.push_back({record, *path});
        totalSize_ += record.size;
      }
    }
  }
  StartUpdate();
}

void NewUpdateManager::StartUpdate() {
  if (currentIndex_ >= updateList_.size()) {
    finishUpdateSet();
    return;
  }
  if (!ResService::hasInstance()) {
    log("NewUpdateManager: no resource service to download with");
    phase_ = Phase::Idle;
    return;
  }
  const UpdateEntry& entry = updateList_[currentIndex_];
  std::string cdn;
  std::string fileVersion;
  {
    std::lock_guard<std::mutex> lock(dbMutex_);
    fileVersion = VersionSqlite::GetFileInfo(remoteDb_, entry.record.name).version;
    cdn = useFallback_ || alternate_ ? remoteVersion_.tempCdnUrl : remoteVersion_.cdnUrl;
  }
  const std::string versionDir = !fileVersion.empty() && fileVersion != "0" ? "/" + fileVersion + "/" : "";
  currentUrl_ = cdn + versionDir + entry.record.name + "?v=" + entry.record.md5;
  const std::string partPath = entry.path + std::string(kPartialDownloadSuffix);
  std::remove(partPath.c_str());
  PathTool::CreateDirectoryInDisk(PathTool::GetParentPath(entry.path));
  fileReceived_ = 0;
  fileStart_ = updater::frameTime();
  log("Update start: %s", currentUrl_.c_str());
  const uint64_t serial = ++serial_;
  phase_ = Phase::Files;
  UpdateProgressRelay& relay = UpdateProgressRelay::shared();
  relay.listen(
      this,
      [this, alive = aliveToken(), serial](int bytes, int total) {
        if (!alive.expired()) onFileProgress(serial, bytes, total);
      },
      false);
  DownloadTask* task = ResService::getInstance()->downHttpFile(
      currentUrl_,
      [this, alive = aliveToken(), serial](bool ok, const char*, uint32_t, bool cancelledByUser) {
        if (!alive.expired()) onFileDownloaded(serial, ok, cancelledByUser);
      },
      partPath, relay.serviceListener(), -1);
  taskId_ = task->getTaskId();
}

void NewUpdateManager::onFileProgress(uint64_t serial, int bytes, int total) {
  if (serial != serial_ || phase_ != Phase::Files || total == 0) return;
  received_ += bytes;
  fileReceived_ += bytes;
  const double seconds = updater::frameTime() - fileStart_;
  const double speed = seconds > 0 ? std::floor(static_cast<double>(fileReceived_) / 1024.0 / seconds) : 0;
  sendEvent(kFileProgress, {updateList_[currentIndex_].record.name, static_cast<double>(received_),
                            static_cast<double>(totalSize_), speed});
}

void NewUpdateManager::onFileDownloaded(uint64_t serial, bool ok, bool cancelledByUser) {
  if (serial != serial_ || phase_ != Phase::Files) return;
  taskId_ = 0;
  UpdateProgressRelay::shared().stop(this);
  const UpdateEntry entry = updateList_[currentIndex_];
  const std::string partPath = entry.path + std::string(kPartialDownloadSuffix);
  if (cancelledByUser) {
    // The update set stops here; a later CheckUpdateFile starts it again.
    std::remove(partPath.c_str());
    log("Update cancelled: %s", currentUrl_.c_str());
    phase_ = Phase::Idle;
    updateList_.clear();
    currentIndex_ = 0;
    return;
  }
  bool good = ok && PathTool::FileMatchesMd5(partPath, entry.record.md5);
  if (good && std::rename(partPath.c_str(), entry.path.c_str()) != 0) {
    log("NewUpdateManager: cannot move %s into place", partPath.c_str());
    good = false;
  }
  if (good) {
    log("Update success: %s", currentUrl_.c_str());
    // Progress reports are sampled: the file's bytes count in full now.
    if (entry.record.size > fileReceived_) received_ += entry.record.size - fileReceived_;
    fileReceived_ = entry.record.size;
    ++currentIndex_;
    attempts_ = 0;
    alternate_ = false;
    // Recorded only now that the verified file is in place.
    writer_.push(entry.record);
    if (!sendEvent(kFileVerified)) return;
    if (phase_ == Phase::Files) StartUpdate();  // unless the handler cancelled
    return;
  }
  if (ok) {
    log("Update fail: %s  %s != %s", currentUrl_.c_str(), PathTool::GetFileMd5(partPath).c_str(),
        entry.record.md5.c_str());
  } else {
    log("Update fail: %s", currentUrl_.c_str());
  }
  // The old copy, if any, was never touched.
  std::remove(partPath.c_str());
  received_ -= fileReceived_;
  fileReceived_ = 0;
  alternate_ = !alternate_;
  ++attempts_;
  if (attempts_ >= retryPolicy().maxAttempts) {
    log("NewUpdateManager: %s failed %d times, skipped", entry.record.name.c_str(), attempts_);
    ++currentIndex_;
    ++skipped_;
    attempts_ = 0;
    alternate_ = false;
    totalSize_ -= entry.record.size;
    if (!sendEvent(kFileFailed, {entry.record.name})) return;
    if (phase_ == Phase::Files) StartUpdate();
    return;
  }
  scheduleRetry(retryDelay(attempts_));
}

double NewUpdateManager::retryDelay(int attempts) const {
  // The first failure switches networks at once; then the wait doubles.
  if (attempts <= 1) return 0;
  const RetryPolicy policy = retryPolicy();
  const double delay = policy.firstDelaySeconds * std::pow(2.0, std::min(attempts - 2, 30));
  return std::min(delay, policy.maxDelaySeconds);
}

void NewUpdateManager::scheduleRetry(double seconds) {
  if (seconds <= 0) {
    StartUpdate();
    return;
  }
  log("NewUpdateManager: next attempt in %.1f s", seconds);
  phase_ = Phase::Waiting;
  retryRemaining_ = seconds;
  startTicking();
}

void NewUpdateManager::CancelJob() {
  if (taskId_ && ResService::hasInstance()) {
    // The completion sees the cancel and ends the phase.
    ResService::getInstance()->cancelTask(taskId_);
    return;
  }
  if (phase_ == Phase::Waiting || phase_ == Phase::Files) {
    stopTicking();
    log("Update cancelled");
    phase_ = Phase::Idle;
    updateList_.clear();
    currentIndex_ = 0;
  }
}

void NewUpdateManager::finishUpdateSet() {
  updateList_.clear();
  currentIndex_ = 0;
  if (skipped_ > 0) {
    // The old version row stays, so the next check lists the skipped files again.
    log("NewUpdateManager: %d files of the update set failed; the local version is kept", skipped_);
    phase_ = Phase::Idle;
    sendEvent(kUpdateDone);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(dbMutex_);
    committedVersion_ = remoteVersion_;
  }
  phase_ = Phase::Committing;
  commitResult_.store(0);
  // Behind every record queued so far, in the same transaction as the last.
  writer_.pushVersion(committedVersion_, [this](bool ok) { commitResult_.store(ok ? 1 : 2); });
  if (!ticking_) startTicking();
  if (!ticking_) {
    // No frame loop to wait in.
    writer_.flush(std::chrono::seconds(10));
    finishCommit(commitResult_.exchange(0) == 1);
  }
}

void NewUpdateManager::finishCommit(bool ok) {
  if (ok) {
    std::lock_guard<std::mutex> lock(dbMutex_);
    localVersion_ = committedVersion_;
    localVersionRead_ = true;
  } else {
    log("NewUpdateManager: the version row %s could not be recorded", committedVersion_.version.c_str());
  }
  phase_ = Phase::Idle;
  sendEvent(kUpdateDone);
}

}  // namespace kiln
