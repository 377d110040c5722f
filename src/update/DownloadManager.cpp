/*
 * Turns a script's request for a map or role-level pack into a job with a remote and a local path,
 * and passes it to runner_. The runner reports back through the onPack functions, which send
 * script events and start the apply step once a download is verified. Those functions read kind
 * and path from the plan they are given, because the current-job fields describe just the latest
 * request.
 */
#include "update/DownloadManager.h"


#include "engine/core/Log.h"
#include "engine/io/FileUtils.h"
#include "update/PackNames.h"
#include "update/PathTool.h"
#include "update/SafePath.h"

namespace kiln {
namespace {

DownloadManager* g_instance = nullptr;

constexpr const char* kWriteErrorText = " DownloadManager::PatchDBFile";
constexpr int kEventDownload = 1;
constexpr int kEventApply = 3;

const std::string& externalDir() { return FileUtils::getInstance()->getExternalStoragePath(); }

// With name "m7" and digest "ab12", the map arguments give "map/m7?v=ab12".
std::string withNameAndMd5(const char* before, std::string_view name, const char* middle, std::string_view md5) {
  std::string out(before);
  out.append(name);
  out.append(middle);
  out.append(md5);
  return out;
}

}  // namespace

DownloadManager::DownloadManager() {
  if (g_instance) log("DownloadManager:Attempted to allocate a second instance of a singleton.");
  // The folder name is joined without a separator, so the storage path has to end in a slash.
  if (!externalDir().empty()) PathTool::CreateDirectoryInDisk(externalDir() + "map");
}

DownloadManager::~DownloadManager() {
  runner_.cancel();
  // After createInstance() has replaced this manager, g_instance points to the new one and must be
  // left alone.
  if (g_instance == this) g_instance = nullptr;
}

DownloadManager* DownloadManager::getInstance() {
  if (!g_instance) createInstance();
  return g_instance;
}

bool DownloadManager::hasInstance() { return g_instance != nullptr; }

DownloadManager* DownloadManager::createInstance() {
  // Built before g_instance changes, so the constructor still sees the old manager and logs the
  // second instance.
  auto* manager = new DownloadManager;
  DownloadManager* old = g_instance;
  g_instance = manager;
  if (old) {
    // Someone else may still hold a reference, so release() alone need not end the old manager's
    // job.
    old->runner_.cancel();
    old->release();
  }
  return manager;
}

void DownloadManager::releaseInstance() {
  DownloadManager* manager = g_instance;
  if (!manager) return;
  // Cleared first, so code reached from the cancel or the release finds no instance rather than
  // one being torn down.
  g_instance = nullptr;
  manager->runner_.cancel();
  manager->release();
}

bool DownloadManager::LoadMapPack(int32_t mapNumber, uint32_t size, const std::string& name, const std::string& md5) {
  DiffPackInfo job{};
  job.kind = PackKindMap;
  job.info.size = size;
  if (!setPackText(job.info.name, name) || !setPackText(job.info.md5, md5)) return false;
  // The map number names the local file: map 12 is stored as "12.data" under "map", whatever the
  // pack's own name is.
  job.setExtraInt(mapNumber);
  return ImmediateDiffPatch(job);
}

bool DownloadManager::LoadRoleLevelPack(int32_t level, uint32_t size, const std::string& name,
                                        const std::string& md5) {
  DiffPackInfo job{};
  job.kind = PackKindRoleLevel;
  job.info.size = size;
  if (!setPackText(job.info.name, name) || !setPackText(job.info.md5, md5)) return false;
  job.setExtraInt(level);
  return ImmediateDiffPatch(job);
}

bool DownloadManager::ImmediateDiffPatch(const DiffPackInfo& job) {
  std::string why;
  // Checked before the name and digest are built into paths.
  if (!isUsablePackJob(job, &why)) {
    log("pack refused: %s (name \"%s\")", why.c_str(), printablePackText(packText(job.info.name)).c_str());
    return false;
  }
  if (externalDir().empty()) {
    log("DownloadManager: no external data directory");
    return false;
  }
  PackJobPlan plan;
  plan.job = job;
  const std::string_view name = packText(job.info.name);
  const std::string_view md5 = packText(job.info.md5);
  std::optional<std::string> local;
  if (job.kind == PackKindMap) {
    plan.remotePath = withNameAndMd5("map/", name, "?v=", md5);
    local = safeJoinPath(externalDir() + "map", std::to_string(job.extraInt()) + ".data");
  } else {
    plan.remotePath = withNameAndMd5("level/", name, "/level.data?v=", md5);
    local = safeJoinPath(externalDir() + "patchs", std::string(name) + ".data");
  }
  // safeJoinPath gave no path for this file name, so nothing is started.
  if (!local) return false;
  plan.localPath = *local;
  plan.writeErrorText = kWriteErrorText;
  // Set before the job starts, so that even a file found complete on disk
  // reports this job's kind.
  currentJob_ = job;
  currentKind_ = static_cast<int32_t>(job.kind);
  currentPath_ = plan.localPath;
  return runner_.start(std::move(plan), callbackProgress_);
}

void DownloadManager::sendEvent(int code, bool ok, bool done, double progress, double speed, int32_t kind,
                                bool cancelled) {
  updateHandler_.callPackEvent(code, ok, done, progress, speed, kind, cancelled);
}

void DownloadManager::onPackDownloadProgress(const PackJobPlan& plan, double progress, double speed) {
  if (!callbackProgress_) return;
  // The script handler may drop the last outside reference to this manager; keep holds it, and its
  // runner_ member, until the function returns.
  RefPtr<DownloadManager> keep(this);
  sendEvent(kEventDownload, true, false, progress, speed, static_cast<int32_t>(plan.job.kind), false);
}

void DownloadManager::onPackDownloaded(const PackJobPlan& plan, const PackDownloadResult& result) {
  RefPtr<DownloadManager> keep(this);
  const int32_t kind = static_cast<int32_t>(plan.job.kind);
  if (!result.verified) {
    // A failed download ends the apply stage too, so scripts get code 3 first and then code 1,
    // which alone carries the cancelled flag.
    sendEvent(kEventApply, false, false, 0, 0, kind, false);
    sendEvent(kEventDownload, false, false, 0, 0, kind, result.cancelled);
    log("Load Patch DB Failed: %s! suc:%d md5:%s", plan.localPath.c_str(), result.transferOk ? 1 : 0,
        result.fileMd5.c_str());
    return;
  }
  log("Load Patch DB Succeeded: %s!", plan.localPath.c_str());
  sendEvent(kEventDownload, true, true, 1, 0, kind, result.cancelled);
  // A newer request may have changed the path since this download began.
  currentPath_ = plan.localPath;
  runner_.apply(plan, callbackProgress_);
}

void DownloadManager::onPackApplyProgress(const PackJobPlan& plan, double progress) {
  RefPtr<DownloadManager> keep(this);
  // The callbackProgress_ setting is not tested here, as it was handed to runner_.apply() when the
  // step began.
  sendEvent(kEventApply, true, false, progress, 0, static_cast<int32_t>(plan.job.kind), plan.downloadCancelled);
}

void DownloadManager::onPackApplied(const PackJobPlan& plan, bool ok) {
  RefPtr<DownloadManager> keep(this);
  log(ok ? "Patch DB Succeeded!" : "Patch DB Failed!");
  // done stays false here as well: success is ok true with progress 1, failure is ok false with
  // progress 0.
  sendEvent(kEventApply, ok, false, ok ? 1 : 0, 0, static_cast<int32_t>(plan.job.kind), false);
}

}  // namespace kiln
