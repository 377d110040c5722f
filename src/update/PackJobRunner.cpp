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
  if (have > 0 && (size == 0 || have >= size)) {
    // Possibly complete (a run that ended before applying it): check it first.
    Check check;
    check.ok = true;
    check.existingFile = true;
    check.reportProgress = reportProgress;
    check.offset = have;
    verifyThen(std::move(plan), check);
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
  std::weak_ptr<PackJobRunner*> weak = self_;
  // The bytes this transfer brought, whether or not the scripts hear of them.
  auto got = std::make_shared<int64_t>(0);
  UpdateProgressRelay& relay = UpdateProgressRelay::shared();
  relay.listen(this, [weak, got, reportProgress](int received, int total) {
    *got += received;
    if (auto self = weak.lock()) (*self)->onTransferProgress(received, total, reportProgress);
  }, false);
  auto completion = [weak, plan, offset, got](bool ok, const char*, uint32_t, bool cancelledByUser) {
    // A runner that is gone leaves the partial file for a later resume.
    if (auto self = weak.lock()) {
      (*self)->finishTransfer(plan, ok, cancelledByUser, offset, *got);
    } else if (plan.claim) {
      plan.claim->release();
    }
  };
  // The relay is the service's listener for every job, so that another
  // updater's listener is never cut off.
  DownloadTask* task = ResService::getInstance()->downHttpFile(plan.remotePath, std::move(completion), plan.localPath,
                                                               relay.serviceListener(), plan.speedLimitKb);
  taskId_ = task ? task->getTaskId() : 0;
  downloading_ = task != nullptr;
}

void PackJobRunner::downloadFinished(PackJobPlan plan, bool ok, bool cancelled) {
  finishTransfer(std::move(plan), ok, cancelled, 0, 0);
}

void PackJobRunner::finishTransfer(PackJobPlan plan, bool ok, bool cancelled, int64_t offset, int64_t received) {
  downloading_ = false;
  UpdateProgressRelay::shared().stop(this);
  plan.downloadCancelled = cancelled;
  Check check;
  check.ok = ok;
  check.cancelled = cancelled;
  check.offset = offset;
  check.received = received;
  verifyThen(std::move(plan), check);
}

void PackJobRunner::verifyThen(PackJobPlan plan, Check check) {
  // A whole-file digest takes a while on a phone: it runs on the worker,
  // reading in blocks.
  auto digest = std::make_shared<std::string>();
  std::weak_ptr<PackJobRunner*> weak = self_;
  auto work = [path = plan.localPath, digest] {
    if (std::optional<Md5Digest> d = md5OfFile(path)) *digest = md5Text(*d);
    return true;
  };
  auto completion = [weak, plan, check, digest](bool) mutable {
    auto self = weak.lock();
    if (!self) {
      if (plan.claim) plan.claim->release();
      return;
    }
    (*self)->verified(std::move(plan), check, *digest);
  };
  ResService::getInstance()->DoAsyncTask(std::move(work), std::move(completion));
}

void PackJobRunner::verified(PackJobPlan plan, const Check& check, const std::string& digest) {
  const uint32_t size = plan.job.info.size;
  // A file whose digest is the pack's is the pack, whatever the transfer
  // said (a resume of a finished file is answered 416), unless a caller
  // cancelled it.
  const bool digestMatches = !digest.empty() && md5TextEquals(digest, packText(plan.job.info.md5));
  const bool matches = digestMatches && (check.ok || !check.cancelled);
  if (check.existingFile) {
    if (!matches) {
      // Not the pack: a file of the pack's size is useless, one of unknown
      // size may be the beginning of it.
      int64_t offset = check.offset;
      if (size != 0) {
        PathTool::DeleteFileInDisk(plan.localPath);
        offset = 0;
      }
      beginDownload(std::move(plan), offset, check.reportProgress);
      return;
    }
  } else {
    log("isSucceed: %d", check.ok ? 1 : 0);
  }
  PackDownloadResult result;
  result.transferOk = check.ok;
  result.verified = matches;
  result.cancelled = check.cancelled;
  result.fileMd5 = digest;
  if (matches) {
    stalledResumes_.erase(plan.localPath);
  } else {
    // A failed transfer leaves the beginning of the pack, which the next
    // attempt resumes from; a whole file with the wrong digest is useless,
    // and so is a partial file that resume after resume brings nothing to
    // (a server whose file no longer starts the same way).
    const int64_t have = fileSize(plan.localPath);
    bool keep = !check.ok && (size == 0 || have < size);
    if (keep && check.offset > 0 && check.received == 0 && ++stalledResumes_[plan.localPath] >= kStalledResumeLimit) {
      log("pack %s: %d resumes brought nothing; it starts again from the beginning", plan.localPath.c_str(),
          kStalledResumeLimit);
      keep = false;
    }
    if (!keep) {
      PathTool::DeleteFileInDisk(plan.localPath);
      stalledResumes_.erase(plan.localPath);
    }
    // The job ends here: the client may start it again at once.
    if (plan.claim) plan.claim->release();
  }
  client_.onPackDownloaded(plan, result);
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
  auto work = [plan] { return patchPackFile(plan); };
  // `applied` stays alive until the end, so that its address, the owner key,
  // is not reused by another listener meanwhile.
  auto completion = [weak, plan, applied, owner](bool ok) {
    UpdateProgressRelay::shared().stop(owner);
    if (ok) log("pack %s applied to game.data", plan.localPath.c_str());
    if (auto self = weak.lock()) (*self)->client_.onPackApplied(plan, ok);
    // The consumed pack goes once the commit is reported; the path is held
    // until then, so no new download of it is deleted. A process that dies
    // first finds the pack again, and applying it again changes nothing.
    PathTool::DeleteFileInDisk(plan.localPath);
    if (plan.claim) plan.claim->release();
  };
  ResService::getInstance()->DoAsyncTask(std::move(work), std::move(completion));
}

void PackJobRunner::cancel() {
  if (!downloading_ || !ResService::hasInstance()) return;
  ResService::getInstance()->cancelTask(taskId_);
}

void PackJobRunner::onTransferProgress(int received, int total, bool report) {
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
  if (report) {
    client_.onPackDownloadProgress(current_, clampProgress(received_ / (static_cast<double>(total) + resumeOffset_)),
                                   speed_);
  }
}

bool PackJobRunner::applyPackFile(const PackJobPlan& plan) {
  const bool ok = patchPackFile(plan);
  PathTool::DeleteFileInDisk(plan.localPath);
  return ok;
}

bool PackJobRunner::patchPackFile(const PackJobPlan& plan) {
  const char* path = plan.localPath.c_str();
  zp::IPackage* source = zp::open(path, zp::OPEN_READONLY);
  if (!source) {
    // It passed the digest check, so it is what the server holds: trying it
    // again would fail the same way (the caller deletes it).
    log("open pak fail %s", path);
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
  return ok;
}

}  // namespace kiln
