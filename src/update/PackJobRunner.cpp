#include "update/PackJobRunner.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <set>

#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "resource/DownloadTask.h"
#include "resource/Package.h"
#include "resource/ResService.h"
#include "update/Md5.h"
#include "update/PathTool.h"
#include "update/UpdateProgressRelay.h"

namespace kiln {

namespace {

std::mutex& claimMutex() {
  static std::mutex m;
  return m;
}

std::set<std::string>& claimedPaths() {
  static std::set<std::string> paths;
  return paths;
}

}  // namespace

void PathClaim::release() {
  if (released_.exchange(true)) return;
  std::lock_guard<std::mutex> lock(claimMutex());
  claimedPaths().erase(path_);
}

namespace {

constexpr const char* kPatchPackageName = "game.data";

double clampProgress(double p) {
  if (!(p > 0)) return 0;  // NaN too
  return p > 1 ? 1 : p;
}

struct ApplyProgressContext {
  ResService* service;
  int total;
};

bool reportAppliedFile(const char*, uint32_t storedSize, void* data) {
  auto* context = static_cast<ApplyProgressContext*>(data);
  context->service->NotifyUpdateProgressInfo(static_cast<int>(std::min<uint32_t>(storedSize, INT32_MAX)),
                                             context->total);
  return true;
}

int64_t fileSize(const std::string& path) {
  int64_t size = 0;
  return PathTool::GetFileSize(path, size) ? size : 0;
}

}  // namespace

PackJobRunner::PackJobRunner(Client& client) : client_(client), self_(std::make_shared<PackJobRunner*>(this)) {}

PackJobRunner::~PackJobRunner() {
  cancel();
  UpdateProgressRelay::shared().stop(this);
  self_.reset();
}

bool PackJobRunner::isClaimed(const std::string& path) {
  std::lock_guard<std::mutex> lock(claimMutex());
  return claimedPaths().count(path) != 0;
}

std::shared_ptr<PathClaim> PackJobRunner::claim(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(claimMutex());
    if (!claimedPaths().insert(path).second) return nullptr;
  }
  return std::make_shared<PathClaim>(path);
}

bool PackJobRunner::start(PackJobPlan plan, bool reportProgress) {
  if (!ResService::hasInstance()) return false;
  if (!plan.claim) {
    plan.claim = claim(plan.localPath);
    if (!plan.claim) {
      log("pack job refused: %s is being downloaded or applied", plan.localPath.c_str());
      return false;
    }
  }
  current_ = plan;
  const int64_t have = fileSize(plan.localPath);
  const uint32_t size = plan.job.info.size;
  if (size != 0 && have >= size) {
    // Possibly complete (a run that ended before applying it): check it first.
    verifyThen(std::move(plan), true, false, true, reportProgress);
    return true;
  }
  // A shorter file is the beginning of an earlier transfer: the download
  // resumes after it, and the digest check at the end guards the result.
  beginDownload(std::move(plan), have, reportProgress);
  return true;
}

void PackJobRunner::beginDownload(PackJobPlan plan, int64_t offset, bool reportProgress) {
  current_ = plan;
  resumeOffset_ = received_ = static_cast<double>(offset);
  bytesSinceSample_ = 0;
  lastSampleTime_ = GetTimeSinceStartup();
  UpdateProgressRelay& relay = UpdateProgressRelay::shared();
  if (reportProgress) {
    relay.listen(this, [weak = std::weak_ptr<PackJobRunner*>(self_)](int received, int total) {
      if (auto self = weak.lock()) (*self)->onTransferProgress(received, total);
    }, false);
  } else {
    relay.stop(this);
  }
  std::weak_ptr<PackJobRunner*> weak = self_;
  auto completion = [weak, plan](bool ok, const char*, uint32_t, bool cancelledByUser) {
    // A runner that is gone leaves the partial file for a later resume.
    if (auto self = weak.lock()) {
      (*self)->downloadFinished(plan, ok, cancelledByUser);
    } else if (plan.claim) {
      plan.claim->release();
    }
  };
  // The relay stays the service's listener whether or not this job reports
  // progress, so that another updater's listener is not cut off.
  DownloadTask* task = ResService::getInstance()->downHttpFile(plan.remotePath, std::move(completion), plan.localPath,
                                                               relay.serviceListener(), plan.speedLimitKb);
  taskId_ = task ? task->getTaskId() : 0;
  downloading_ = task != nullptr;
}

void PackJobRunner::downloadFinished(PackJobPlan plan, bool ok, bool cancelled) {
  downloading_ = false;
  UpdateProgressRelay::shared().stop(this);
  plan.downloadCancelled = cancelled;
  verifyThen(std::move(plan), ok, cancelled, false, false);
}

void PackJobRunner::verifyThen(PackJobPlan plan, bool ok, bool cancelled, bool existingFile, bool reportProgress) {
  // A whole-file digest takes a while on a phone: it runs on the worker,
  // reading in blocks.
  auto digest = std::make_shared<std::string>();
  std::weak_ptr<PackJobRunner*> weak = self_;
  auto work = [path = plan.localPath, digest] {
    if (std::optional<Md5Digest> d = md5OfFile(path)) *digest = md5Text(*d);
    return true;
  };
  auto completion = [weak, plan, ok, cancelled, existingFile, reportProgress, digest](bool) mutable {
    auto self = weak.lock();
    if (!self) {
      if (plan.claim) plan.claim->release();
      return;
    }
    PackJobRunner& runner = **self;
    const bool matches = ok && !digest->empty() && md5TextEquals(*digest, packText(plan.job.info.md5));
    if (existingFile) {
      if (!matches) {
        PathTool::DeleteFileInDisk(plan.localPath);
        runner.beginDownload(std::move(plan), 0, reportProgress);
        return;
      }
    } else {
      log("isSucceed: %d", ok ? 1 : 0);
    }
    PackDownloadResult result;
    result.transferOk = ok;
    result.verified = matches;
    result.cancelled = cancelled;
    result.fileMd5 = *digest;
    if (!matches) {
      // A failed transfer leaves the beginning of the pack, which the next
      // attempt resumes from; a whole file with the wrong digest is useless.
      const uint32_t size = plan.job.info.size;
      const int64_t have = fileSize(plan.localPath);
      const bool partial = !ok && (size == 0 || have < size);
      if (!partial) PathTool::DeleteFileInDisk(plan.localPath);
      // The job ends here: the client may start it again at once.
      if (plan.claim) plan.claim->release();
    }
    runner.client_.onPackDownloaded(plan, result);
  };
  ResService::getInstance()->DoAsyncTask(std::move(work), std::move(completion));
}

void PackJobRunner::apply(PackJobPlan plan, bool reportProgress) {
  if (!ResService::hasInstance()) return;
  bytesSinceSample_ = 0;
  // Each apply listens under a key of its own, so that its end never stops
  // the progress of a download begun meanwhile.
  auto applied = std::make_shared<double>(0);
  const void* owner = applied.get();
  std::weak_ptr<PackJobRunner*> weak = self_;
  UpdateProgressRelay& relay = UpdateProgressRelay::shared();
  if (reportProgress) {
    relay.listen(owner, [weak, plan, applied](int bytes, int) {
      auto self = weak.lock();
      if (!self) return;
      *applied += bytes;
      (*self)->bytesSinceSample_ = *applied;
      const double size = plan.job.info.size;
      (*self)->client_.onPackApplyProgress(plan, size > 0 ? clampProgress(*applied / size) : 0);
    }, true);
  }
  auto work = [plan] { return applyPackFile(plan); };
  auto completion = [weak, plan, applied, owner](bool ok) {
    UpdateProgressRelay::shared().stop(owner);
    if (plan.claim) plan.claim->release();
    if (ok) log("pack %s applied to game.data", plan.localPath.c_str());
    if (auto self = weak.lock()) (*self)->client_.onPackApplied(plan, ok);
  };
  ResService::getInstance()->DoAsyncTask(std::move(work), std::move(completion));
}

void PackJobRunner::cancel() {
  if (!downloading_ || !ResService::hasInstance()) return;
  ResService::getInstance()->cancelTask(taskId_);
}

void PackJobRunner::onTransferProgress(int received, int total) {
  if (total == 0) return;
  received_ += received;
  bytesSinceSample_ += received;
  const double now = GetTimeSinceStartup();
  const double elapsed = now - lastSampleTime_;
  if (elapsed > 1.0) {
    speed_ = bytesSinceSample_ / 1024.0 / elapsed;
    bytesSinceSample_ = 0;
    lastSampleTime_ = now;
  }
  client_.onPackDownloadProgress(current_, clampProgress(received_ / (static_cast<double>(total) + resumeOffset_)),
                                 speed_);
}

bool PackJobRunner::applyPackFile(const PackJobPlan& plan) {
  const char* path = plan.localPath.c_str();
  zp::IPackage* source = zp::open(path, zp::OPEN_READONLY);
  if (!source) {
    log("open pak fail %s", path);
    // It passed the digest check, so it is what the server holds: trying it
    // again would fail the same way.
    PathTool::DeleteFileInDisk(plan.localPath);
    return false;
  }
  bool ok = false;
  if (ResService::hasInstance()) {
    ResService* service = ResService::getInstance();
    zp::IPackage* target = service->GetOrCreatePatchPak(kPatchPackageName);
    ApplyProgressContext context{service, static_cast<int>(std::min<uint32_t>(plan.job.info.size, INT32_MAX))};
    ok = target && target->patch(source, &reportAppliedFile, &context, plan.checkVersion);
    if (!ok) {
      service->setWriteError(true, plan.localPath + plan.writeErrorText);
      log("patch fail %s", path);
    }
  }
  zp::close(source);
  PathTool::DeleteFileInDisk(plan.localPath);
  return ok;
}

}  // namespace kiln
