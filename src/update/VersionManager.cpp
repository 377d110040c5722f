#include "update/VersionManager.h"

#include <lua.hpp>

#include <algorithm>
#include <limits>

#include "engine/app/Application.h"
#include "engine/core/Log.h"
#include "engine/io/FileUtils.h"
#include "engine/io/UserDefault.h"
#include "resource/ResService.h"
#include "update/PackListTask.h"
#include "update/PackNames.h"
#include "update/PathTool.h"
#include "update/SafePath.h"
#include "update/UpdateProgressRelay.h"

namespace kiln {
namespace {

VersionManager* g_instance = nullptr;

constexpr const char* kVersionFileName = "Version.xml";
constexpr const char* kPatchPackageName = "game.data";
constexpr const char* kWriteErrorText = " VersionManager::PatchDBFile";
constexpr size_t kLogPostThreshold = 256;
constexpr long kLogConnectTimeoutMs = 3000;
constexpr long kLogTimeoutMs = 10000;

// File names are appended to this path directly, so the code relies on it ending in a slash.
const std::string& externalDir() { return FileUtils::getInstance()->getExternalStoragePath(); }

// The first %s takes a and any later one takes b: "update/%s/patch.data?v=%s" with "12" and "ab"
// gives "update/12/patch.data?v=ab". Inserted text is not scanned again, so a percent sign in a
// pack name is copied as it is.
std::string formatPath(const char* format, std::string_view a, std::string_view b) {
  std::string out;
  for (const char* p = format; *p; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      out.append(a);
      a = b;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

// The resource service whose replaced patch package has been dealt with: the
// loss is reported once per service.
const void* g_patchLossHandledFor = nullptr;

bool patchPackageReplaced() {
  if (!ResService::hasInstance()) return false;
  ResService* service = ResService::getInstance();
  return service->patchLevelLost() && g_patchLossHandledFor != service;
}

// Whether the writable package the local list was applied to is still there
// and readable.
bool writablePackageUsable() {
  if (!PathTool::IsFileExsit(externalDir() + kPatchPackageName)) return false;
  // Without a service there is no open package to ask about, so the file's presence decides.
  if (!ResService::hasInstance()) return true;
  ResService* service = ResService::getInstance();
  return service->IsPatchPakOpen() && !service->patchLevelLost();
}

}  // namespace

// ---------------------------------------------------------------- singleton

VersionManager::VersionManager() : self_(std::make_shared<VersionManager*>(this)) {
  // This only logs. createInstance builds the new manager while the old one is still registered,
  // so an ordinary replacement writes this line too.
  if (g_instance) log("VersionManager:Attempted to allocate a second instance of a singleton.");
}

VersionManager::~VersionManager() {
  runner_.cancel();
  // The check matters on replacement: by the time the old manager is destroyed, g_instance already
  // points to its successor and must keep doing so.
  if (g_instance == this) g_instance = nullptr;
}

VersionManager* VersionManager::getInstance() {
  if (!g_instance) createInstance();
  return g_instance;
}

bool VersionManager::hasInstance() { return g_instance != nullptr; }

VersionManager* VersionManager::createInstance() {
  auto* manager = new VersionManager;  // its one reference is the singleton's
  VersionManager* old = g_instance;
  g_instance = manager;
  if (old) {
    // Cancelled explicitly rather than left to the destructor, since another holder of a
    // reference, such as an event method's keep, can let the old manager live on after release().
    old->runner_.cancel();
    old->release();
  }
  return manager;
}

void VersionManager::releaseInstance() {
  VersionManager* manager = g_instance;
  if (!manager) return;
  // Cleared first, so that hasInstance() is already false while the runner is cancelled and the
  // reference is dropped.
  g_instance = nullptr;
  manager->runner_.cancel();
  manager->release();
}

std::string VersionManager::localVersionPath() { return externalDir() + kVersionFileName; }

std::string VersionManager::packagedVersionPath() {
  return FileUtils::getInstance()->getDefaultResourceRootPath() + kVersionFileName;
}

// ---------------------------------------------------------------- local files

bool VersionManager::forgetLostPatches() {
  if (!patchPackageReplaced()) return false;
  // Marked as handled before the versions are compared, so the loss is used up even when nothing
  // has to be forgotten. With packaged version 5, a local list at 5 returns false here, while one
  // at 8 is reset to 5 and returns true. If the packaged list could not be read, the comparison is
  // skipped and the reset always happens.
  g_patchLossHandledFor = ResService::getInstance();
  // The writable package was found damaged and started afresh: the packs
  // the local list records beyond the application's are gone with it.
  if (packagedRead_ && local_.maxVersion <= packaged_.maxVersion) return false;
  log("the writable %s was replaced: the packs above version %d are fetched again", kPatchPackageName,
      packaged_.maxVersion);
  local_.clone(packaged_);
  if (!local_.Save(localVersionPath())) log("VersionManager: cannot save %s", localVersionPath().c_str());
  return true;
}

bool VersionManager::InitLocalFiles() {
  const std::string localPath = localVersionPath();
  const std::string packagedPath = packagedVersionPath();
  log("write_path %s assets_path %s", localPath.c_str(), packagedPath.c_str());

  PackVersionFile packaged;
  packagedRead_ = packaged.Load(packagedPath);
  if (packagedRead_) {
    packaged.versionCode = Application::getAppVersionCode();
    const std::string name = Application::GetAppVersionName();
    if (!name.empty()) packaged.appVersion = name;
  }
  log("apk app version %d", packaged.versionCode);

  local_ = PackVersionFile();
  if (PathTool::IsFileExsit(localPath)) {
    if (local_.Load(localPath)) {
      log("Load Pack Version File Succeeded: %s!", localPath.c_str());
    } else {
      log("Load Pack Version File Failed: %s!", localPath.c_str());
    }
  }
  fullNewApk_ = local_.compare(packaged);
  if (!PathTool::IsFileExsit(externalDir() + kPatchPackageName) && fullNewApk_) {
    UserDefault::getInstance()->clear();
    log("clean UserDefault Succeeded!");
  }
  // Packs recorded as applied beyond what the application ships are only in
  // the writable package; without it the list would claim content the
  // client does not have, and no update would ever bring it back.
  if (packagedRead_ && local_.maxVersion > packaged.maxVersion && !writablePackageUsable()) {
    log("Version.xml lists packs up to %d but the writable %s is missing or unreadable: they are fetched again",
        local_.maxVersion, kPatchPackageName);
    local_.maxVersion = -1;
  }
  if (local_.maxVersion == -1) {
    if (PathTool::IsFileExsit(localPath)) PathTool::DeleteFileInDisk(localPath);
    Data bytes = FileUtils::getInstance()->readRawFile(packagedPath);
    const bool copied = PathTool::CopyFileToTarget(bytes.getBytes(), bytes.getSize(), localPath);
    local_.clone(packaged);
    if (copied) {
      log("ReLoad new Pack Version File Succeeded: %s!", localPath.c_str());
    } else {
      log("ReLoad new Pack Version File Failed: %s!", localPath.c_str());
    }
  }
  packaged_ = std::move(packaged);
  log("end InitLocalFiles %s %s", localPath.c_str(), packagedPath.c_str());
  return true;
}

void VersionManager::InitDB() {
  const std::string& external = externalDir();
  if (external.empty()) {
    // Progress is 1 in both outcomes, so the script has to read the ok flag. The kind -1 says that
    // no pack is concerned.
    sendEvent(kEventInitDB, false, false, 1, 0, -1, false);
    return;
  }
  const bool created = PathTool::CreateDirectoryInDisk(external + "patchs");
  if (!created) log("VersionManager: cannot create %spatchs", external.c_str());
  sendEvent(kEventInitDB, created, created, 1, 0, -1, false);
}

bool VersionManager::ClearLocalVersionXml() {
  const std::string path = localVersionPath();
  // Gives false when there was no file to delete. Only the disk copy goes: local_ keeps its
  // contents until InitLocalFiles loads the list again.
  return PathTool::IsFileExsit(path) && PathTool::DeleteFileInDisk(path);
}

// ---------------------------------------------------------------- handlers

void VersionManager::SetUpdateCallBack(int handler) { updateHandler_.set(handler); }

void VersionManager::resetHandles() {
  updateHandler_.reset();
  versionHandler_.reset();
}

void VersionManager::sendEvent(int code, bool ok, bool done, double progress, double speed, int32_t kind,
                               bool cancelled) {
  updateHandler_.callPackEvent(code, ok, done, progress, speed, kind, cancelled);
}

void VersionManager::sendVersionResult() {
  // Has to come before state() is used, which may be null when the handler is not callable.
  if (!versionHandler_.callable()) return;
  double total = 0;  // a sum of 32-bit sizes: exact in a double
  for (const DiffPackInfo& job : jobs_) total += job.info.size;
  lua_State* L = UpdateScriptHandler::state();
  // The first value is -1 for a failed check, 0 for nothing to fetch and 1 for jobs waiting. After
  // a failed check the other values come from whatever lists and jobs are still held, so a script
  // must look at this one first.
  lua_pushinteger(L, compareResult_);
  lua_pushnumber(L, static_cast<lua_Number>(jobs_.size()));
  lua_pushinteger(L, effectiveVersion_);
  lua_pushinteger(L, remote_.maxVersion);
  lua_pushinteger(L, local_.versionCode);
  lua_pushinteger(L, remote_.versionCode);
  lua_pushinteger(L, remote_.gameSize);
  lua_pushlstring(L, remote_.gameUrl.data(), remote_.gameUrl.size());
  lua_pushnumber(L, total);
  lua_pushboolean(L, remote_.localFlag == 1);
  lua_pushinteger(L, remote_.cfgVersion);
  lua_pushinteger(L, remote_.mapVersion);
  // The count must equal the number of values pushed above, and their order is what the script's
  // parameters rely on; a new value means changing both sides.
  versionHandler_.call(12);
}

// ---------------------------------------------------------------- version check

void VersionManager::GetVersionInfo(int handler, const std::string& url) {
  versionHandler_.set(handler);
  versionUrl_ = url;
  ResService* service = ResService::getInstance();
  // A URL that begins with "http" is used as given; any other is taken as relative and appended to
  // the service's remote base.
  const std::string full = url.compare(0, 4, "http") == 0 ? url : service->GetRemoteUrlPath() + url;
  // The answer may arrive after the manager is gone. self_ is destroyed with the manager, so
  // lock() then fails and the answer is dropped instead of reaching a dead object.
  std::weak_ptr<VersionManager*> weak = self_;
  service->DoAsyncTask(new PackListTask(full, kMaxRemoteListBytes, [weak](bool ok, const std::string& body, long status) {
    if (auto self = weak.lock()) (*self)->onRemoteList(ok, body, status);
  }));
}

void VersionManager::onRemoteList(bool ok, const std::string& body, long status) {
  RefPtr<VersionManager> keep(this);  // the script may release the manager from its handler
  if (!ok) {
    // An error page or a dropped connection is a failed check, never "no update".
    compareResult_ = -1;
    log("Load Remote Version File Failed! (HTTP status %ld)", status);
  } else {
    log("Load Remote Version File Succeeded!");
    // Parsed into a fresh file and swapped in only when it parses, so that a
    // refresh never leaves the previous list's entries in front.
    if (remote_.ReplaceFromJsonData(body.data(), body.size(), kMaxRemoteListBytes)) {
      compareResult_ = applyComparison();
    } else {
      compareResult_ = -1;
      log("remote version file does not parse: the check failed");
    }
  }
  // Each branch ends here, so the script hears of failures as well as successes.
  sendVersionResult();
}

int32_t VersionManager::applyComparison() {
  log("remote app version %d, local app version %d", remote_.versionCode, Application::getAppVersionCode());
  log("remote pak version %d, local apk version %d", remote_.maxVersion, local_.maxVersion);
  forgetLostPatches();
  PackComparison comparison = comparePackLists(local_, remote_);
  for (const DiffPackInfo& job : comparison.jobs) {
    std::string why;
    if (!isUsablePackJob(job, &why)) {
      log("remote pack %d refused: %s (name \"%s\")", job.info.version, why.c_str(),
          printablePackText(packText(job.info.name)).c_str());
      return -1;
    }
  }
  if (comparison.clearLocalAbove) local_.clearDirtyData(comparison.keepVersion);
  UserDefault* defaults = UserDefault::getInstance();
  defaults->setIntegerForKey("mapVersion", comparison.effectiveMapVersion);
  defaults->setIntegerForKey("config_save", comparison.effectiveCfgVersion);
  effectiveVersion_ = comparison.effectiveVersion;
  effectiveCfgVersion_ = comparison.effectiveCfgVersion;
  effectiveMapVersion_ = comparison.effectiveMapVersion;
  jobs_ = std::move(comparison.jobs);
  currentJob_ = jobs_.empty() ? -1 : 0;
  return jobs_.empty() ? 0 : 1;
}

std::vector<uint32_t> VersionManager::getDiffArray() const {
  std::vector<uint32_t> sizes;
  sizes.reserve(jobs_.size());
  for (const DiffPackInfo& job : jobs_) sizes.push_back(job.info.size);
  return sizes;
}

std::pair<int32_t, std::vector<int64_t>> VersionManager::GetLevelDiffPack() const {
  std::pair<int32_t, std::vector<int64_t>> out{local_.level, {}};
  for (const LevelPackInfo& pack : remote_.levelPacks) {
    if (pack.level <= local_.level) continue;
    // Level and size are appended as a flat pair, which is why both are 64-bit. With a local level
    // of 10 and remote packs for 10 (size 100) and 20 (size 300), the result is 10 with {20, 300}.
    out.second.push_back(pack.level);
    out.second.push_back(pack.size);
  }
  return out;
}

// ---------------------------------------------------------------- jobs

PackJobPlan VersionManager::planFor(int32_t index) const {
  PackJobPlan plan;
  // The index is not checked here; each caller tests it against jobs_ first. The job is copied,
  // and the two views below point into that copy, so they must not be used once the plan has been
  // moved.
  plan.job = jobs_[static_cast<size_t>(index)];
  plan.index = index;
  const std::string_view name = packText(plan.job.info.name);
  const std::string_view md5 = packText(plan.job.info.md5);
  switch (plan.job.kind) {
    // The digest in the query makes the URL change whenever the pack's content does, so a cache
    // keyed by URL does not answer with an older pack.
    case PackKindLevel: plan.remotePath = formatPath("level/%s/level.data?v=%s", name, md5); break;
    case PackKindConfig: plan.remotePath = formatPath("%s?v=%s", plan.job.configUrl(), md5); break;
    case PackKindExtra: plan.remotePath = formatPath("extra/%s/extra_00.data?v=%s", name, md5); break;
    default: plan.remotePath = formatPath("update/%s/patch.data?v=%s", name, md5); break;
  }
  // localPath stays empty without an external directory or when safeJoinPath refuses the name.
  // Callers must treat an empty path as a job that cannot run.
  if (!externalDir().empty()) {
    if (std::optional<std::string> path = safeJoinPath(externalDir() + "patchs", std::string(name) + ".data"))
      plan.localPath = *path;
  }
  // Only level packs obey the configured speed; the others carry -1.
  plan.speedLimitKb = plan.job.kind == PackKindLevel ? levelPackSpeed_ : -1;
  plan.checkVersion = plan.job.kind == PackKindLevel;
  plan.writeErrorText = kWriteErrorText;
  return plan;
}

bool VersionManager::LoadNextDiffPatch(int32_t n) {
  // n counts from 1, so 1 means jobs_[0], and 0 or less ends in the refusal below. The subtraction
  // is done in 64 bits because the smallest int32_t minus 1 would overflow.
  const int64_t index = static_cast<int64_t>(n) - 1;
  currentJob_ = index < 0 ? -1 : static_cast<int32_t>(std::min<int64_t>(index, std::numeric_limits<int32_t>::max()));
  if (currentJob_ < 0 || static_cast<size_t>(currentJob_) >= jobs_.size()) return false;
  std::string why;
  if (!isUsablePackJob(jobs_[static_cast<size_t>(currentJob_)], &why)) {
    log("pack job %d refused: %s", n, why.c_str());
    return false;
  }
  PackJobPlan plan = planFor(currentJob_);
  if (plan.localPath.empty()) {
    log("pack job %d: no external data directory", n);
    return false;
  }
  // These are read from the plan before start() takes it over by move.
  completionJob_ = currentJob_;
  currentKind_ = static_cast<int32_t>(plan.job.kind);
  currentPath_ = plan.localPath;
  if (!runner_.start(std::move(plan), callbackProgress_)) return false;
  // Advanced only once the job has started, so it names the next job. Starting the last of three
  // jobs, n = 3, leaves it at 3, one past the end.
  ++currentJob_;
  return true;
}

bool VersionManager::queueSinglePack(const DiffPackInfo& job) {
  std::string why;
  if (!isUsablePackJob(job, &why)) {
    log("pack refused: %s (name \"%s\")", why.c_str(), printablePackText(packText(job.info.name)).c_str());
    return false;
  }
  // LoadNextDiffPatch takes a 1-based int32_t, so the size after the push has to fit that type.
  if (jobs_.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
  // Appending leaves the indexes of earlier jobs valid. The entry stays even if the start fails,
  // until the next successful comparison replaces the list.
  jobs_.push_back(job);
  return LoadNextDiffPatch(static_cast<int32_t>(jobs_.size()));
}

namespace {

// A job for a single pack; false when a text does not fit.
bool singlePack(uint32_t kind, uint32_t size, const std::string& name, const std::string& md5, DiffPackInfo& out) {
  // Clears whatever the caller's object held, so the fields not set here have their default
  // values.
  out = DiffPackInfo{};
  out.kind = kind;
  out.info.size = size;
  return setPackText(out.info.name, name) && setPackText(out.info.md5, md5);
}

}  // namespace

bool VersionManager::LoadLevelPack(int32_t level, uint32_t size, const std::string& name, const std::string& md5) {
  DiffPackInfo job;
  if (!singlePack(PackKindLevel, size, name, md5, job)) return false;
  job.setExtraInt(level);
  return queueSinglePack(job);
}

bool VersionManager::LoadExtraPack(uint32_t size, const std::string& name, const std::string& md5) {
  DiffPackInfo job;
  if (!singlePack(PackKindExtra, size, name, md5, job)) return false;
  return queueSinglePack(job);
}

bool VersionManager::LoadConfigPack(const std::string& url, const std::string& second, const std::string& name,
                                    uint32_t size, const std::string& md5) {
  DiffPackInfo job;
  if (!singlePack(PackKindConfig, size, name, md5, job)) return false;
  // The URL shares the job's fixed extra block with the second text: it starts at kConfigUrlOffset
  // and needs one byte for its terminator, hence the limit in the log line.
  if (!job.setConfigExtra(second, url)) {
    log("configuration pack refused: its URL is longer than %zu bytes", kDiffPackExtraSize - kConfigUrlOffset - 1);
    return false;
  }
  return queueSinglePack(job);
}

void VersionManager::CancelJob() { runner_.cancel(); }

// ---------------------------------------------------------------- script-driven steps

void VersionManager::LoadPatchDBFinished(int32_t index, const std::string& path, bool ok, bool cancelled) {
  if (index < 0 || static_cast<size_t>(index) >= jobs_.size()) {
    log("LoadPatchDBFinished: no job %d", index);
    return;
  }
  PackJobPlan plan = planFor(index);
  // The path given by the script must be exactly the one planned for this index; otherwise another
  // file would be handled as this job's pack.
  if (plan.localPath.empty() || path != plan.localPath) {
    log("LoadPatchDBFinished: %s is not the file of job %d", path.c_str(), index);
    return;
  }
  // The claim keeps two operations off the same file. It is held by the plan and moves into the
  // runner with it, so it lasts beyond this method.
  plan.claim = PackJobRunner::claim(plan.localPath);
  if (!plan.claim) {
    log("LoadPatchDBFinished: job %d is in progress", index);
    return;
  }
  runner_.downloadFinished(std::move(plan), ok, cancelled);
}

bool VersionManager::PatchDBFile(int32_t index, const std::string& path) {
  if (index < 0 || static_cast<size_t>(index) >= jobs_.size()) return false;
  PackJobPlan plan = planFor(index);
  if (plan.localPath.empty() || path != plan.localPath) return false;
  plan.claim = PackJobRunner::claim(plan.localPath);
  if (!plan.claim) return false;
  // Runs in the calling thread and gives its outcome as the return value, unlike the runner's
  // route, which ends in onPackApplied.
  bool result = PackJobRunner::applyPackFile(plan);
  if (result && plan.job.kind == PackKindDiff) {
    local_.AddDiffPack(plan.job);
    // A pack that was applied but could not be recorded on disk also counts as a failure.
    result = local_.Save(localVersionPath());
  }
  return result;
}

void VersionManager::PatchDBFinished(bool ok, int32_t kind) {
  log(ok ? "Patch DB Succeeded!" : "Patch DB Failed!");
  // The done flag is false even at the end of the step; success shows as ok with progress 1,
  // failure as not ok with progress 0.
  sendEvent(kEventApply, ok, false, ok ? 1 : 0, 0, kind, false);
}

void VersionManager::SubmitLog(const std::string& url, std::map<std::string, std::string> fields) {
  if (!ResService::hasInstance()) return;
  ResService* service = ResService::getInstance();
  if (fields.find("log") == fields.end()) fields["log"] = service->getWriteError();
  // Short logs are not worth a request: 256 bytes are dropped, 257 are sent. fields is a by-value
  // copy, so filling in "log" above does not touch the caller's map.
  if (fields["log"].size() <= kLogPostThreshold || url.empty()) return;
  service->postHttpTask(url, fields, 0, kLogConnectTimeoutMs, kLogTimeoutMs);
}

// ---------------------------------------------------------------- runner events

void VersionManager::onPackDownloadProgress(const PackJobPlan& plan, double progress, double speed) {
  if (!callbackProgress_) return;
  RefPtr<VersionManager> keep(this);
  sendEvent(kEventDownload, true, false, progress, speed, static_cast<int32_t>(plan.job.kind), false);
}

void VersionManager::onPackDownloaded(const PackJobPlan& plan, const PackDownloadResult& result) {
  RefPtr<VersionManager> keep(this);
  currentKind_ = static_cast<int32_t>(plan.job.kind);
  // Covers a failed transfer, a digest mismatch and a cancelled download alike; the script tells a
  // cancellation by the last event value. Nothing is applied in this case.
  if (!result.verified) {
    log("Load Patch DB Failed: %s! suc:%d md5:%s", plan.localPath.c_str(), result.transferOk ? 1 : 0,
        result.fileMd5.c_str());
    sendEvent(kEventDownload, false, false, 0, 0, currentKind_, result.cancelled);
    return;
  }
  log("Load Patch DB Succeeded: %s!", plan.localPath.c_str());
  sendEvent(kEventDownload, true, true, 1, 0, currentKind_, result.cancelled);
  // Set after the event on purpose: a handler that calls LoadNextDiffPatch changes both members,
  // and they have to describe the pack about to be applied.
  completionJob_ = plan.index;
  currentPath_ = plan.localPath;
  runner_.apply(plan, callbackProgress_);
}

void VersionManager::onPackApplyProgress(const PackJobPlan& plan, double progress) {
  RefPtr<VersionManager> keep(this);
  sendEvent(kEventApply, true, false, progress, 0, static_cast<int32_t>(plan.job.kind), plan.downloadCancelled);
}

void VersionManager::onPackApplied(const PackJobPlan& plan, bool ok) {
  RefPtr<VersionManager> keep(this);
  bool result = ok;
  // The loss is checked before recording. If this pack were added to a list whose earlier packs
  // had vanished, the list would claim content that is no longer there.
  if (ok && forgetLostPatches()) {
    // This pack went into an empty package; the list starts again below it
    // and the scripts hear of a failure, so that they check again.
    result = false;
  } else if (ok && plan.job.kind == PackKindDiff) {
    // Recorded only now, on the main thread, after the package committed.
    local_.AddDiffPack(plan.job);
    // A failed save is reported as a failed apply, because after a restart the old list would be
    // loaded and the pack would be offered again.
    result = local_.Save(localVersionPath());
    if (!result) log("VersionManager: cannot save %s", localVersionPath().c_str());
  }
  PatchDBFinished(result, static_cast<int32_t>(plan.job.kind));
}

// ---------------------------------------------------------------- checks

std::string VersionManager::validate() const {
  // The upper bound is inclusive, since currentJob_ stands one past the end once the last job has
  // started. An empty result means that every check passed.
  if (currentJob_ < -1 || currentJob_ > static_cast<int64_t>(jobs_.size())) return "currentJob out of range";
  if (levelPackSpeed_ != -1 && levelPackSpeed_ < 1) return "levelPackSpeed below 1";
  if (!local_.validate()) return "local pack list out of order";
  if (!remote_.validate()) return "remote pack list out of order";
  for (const DiffPackInfo& job : jobs_) {
    std::string why;
    if (!isUsablePackJob(job, &why)) return "job " + std::to_string(job.info.version) + ": " + why;
  }
  return {};
}

}  // namespace kiln
