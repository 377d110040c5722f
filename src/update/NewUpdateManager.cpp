// NewUpdateManager: the singleton and its lease, the local database, the
// events, and the download of the remote version database.
#include "update/NewUpdateManager.h"

#include <cstdio>

#include "engine/app/Director.h"
#include "engine/app/Scheduler.h"
#include "engine/core/Log.h"
#include "engine/io/FileUtils.h"
#include "engine/script/LuaEngine.h"
#include "resource/DownloadTask.h"
#include "resource/ResService.h"
#include "update/NewUpdateManagerInternal.h"
#include "update/PathTool.h"
#include "update/UpdateFileNames.h"
#include "update/UpdateProgressRelay.h"

namespace kiln {
namespace {

// Atomic because other threads read the pointer through a Lease while it is published or
// withdrawn.
std::atomic<NewUpdateManager*> g_manager{nullptr};
// Shared by every call from another thread (a Lease), exclusive while the
// singleton is taken away.
std::shared_mutex g_gate;
std::atomic<uint64_t> g_instanceCount{0};

void removeQuietly(const std::string& path) { std::remove(path.c_str()); }

}  // namespace

double updater::frameTime() { return Director::hasInstance() ? Director::getInstance()->getFrameTime() : 0; }

// ---------------------------------------------------------------- singleton

NewUpdateManager* NewUpdateManager::getInstance() {
  NewUpdateManager* manager = g_manager.load(std::memory_order_acquire);
  if (!manager) {
    manager = new NewUpdateManager;
    // Published only after the constructor has finished, so a thread that loads the pointer with
    // acquire sees a fully built manager. It also means the constructor finds g_manager still null
    // here, and logs its warning only when another instance is already published.
    g_manager.store(manager, std::memory_order_release);
  }
  return manager;
}

bool NewUpdateManager::hasInstance() { return g_manager.load(std::memory_order_acquire) != nullptr; }

void NewUpdateManager::releaseInstance() {
  NewUpdateManager* manager = nullptr;
  {
    // Waits for the download thread's calls in flight; later ones find none.
    std::unique_lock<std::shared_mutex> lock(g_gate);
    manager = g_manager.exchange(nullptr, std::memory_order_acq_rel);
  }
  // Released after the gate is dropped, so if this was the last reference, the destructor's work,
  // such as stopping the writer, does not hold up threads taking a Lease.
  if (manager) manager->release();
}

// While the lease holds its side of the gate, releaseInstance cannot withdraw the pointer.
// manager_ is null when there is no singleton, so a holder must test it first.
NewUpdateManager::Lease::Lease() : lock_(g_gate), manager_(g_manager.load(std::memory_order_acquire)) {}

NewUpdateManager::NewUpdateManager() : instance_(++g_instanceCount) {
  if (g_manager.load(std::memory_order_acquire)) {
    log("NewUpdateManager:Attempted to allocate a second instance of a singleton.");
  }
  const std::string& external = FileUtils::getInstance()->getExternalStoragePath();
  // Without external storage patchsDir_ stays empty and CheckRemoteVersion reports a failure;
  // InitLocalFiles asks for the path again and can fill it in later.
  if (!external.empty()) patchsDir_ = external + "patchs/";
  writer_.start();
}

NewUpdateManager::~NewUpdateManager() {
  alive_.reset();  // work posted earlier finds the manager gone
  UpdateProgressRelay::shared().stop(this);
  stopTicking();
  // The alive token is already gone, so if cancelling runs the completion callback, it stops
  // before touching this object.
  if (taskId_ && ResService::hasInstance()) ResService::getInstance()->cancelTask(taskId_);
  // Records still queued are written before the handle closes.
  writer_.stop();
  {
    std::lock_guard<std::mutex> lock(dbMutex_);
    VersionSqlite::CloseDB(remoteDb_);
    VersionSqlite::CloseDB(localDb_);
    remoteDb_ = localDb_ = nullptr;
  }
  if (handler_ && LuaEngine::hasInstance()) LuaEngine::getInstance()->getLuaStack()->removeScriptHandler(handler_);
}

// ---------------------------------------------------------------- events

bool NewUpdateManager::sendEvent(int code, std::initializer_list<EventValue> values) {
  if (!handler_ || !LuaEngine::hasInstance()) return true;
  // A local weak copy, because the member itself may no longer exist once the handler returns.
  std::weak_ptr<int> alive = alive_;
  LuaStack* stack = LuaEngine::getInstance()->getLuaStack();
  stack->pushInt(code);
  for (const EventValue& value : values) {
    if (value.isText) {
      stack->pushString(value.text.data(), value.text.size());
    } else {
      stack->pushNumber(value.number);
    }
  }
  stack->executeFunctionByHandler(handler_, 1 + static_cast<int>(values.size()));
  return !alive.expired();
}

void NewUpdateManager::postFileFailed(const std::string& name) {
  if (!Director::hasInstance()) return;
  // The lambda carries its own copy of the name and uses this only after the token shows the
  // manager is still there. That test runs inside the posted work, since the manager may go away
  // between posting and running.
  Director::getInstance()->getScheduler()->performFunctionInMainThread([this, alive = aliveToken(), name] {
    if (!alive.expired()) sendEvent(kFileFailed, {name});
  });
}

void NewUpdateManager::SetUpdateCallBack(int handler) {
  // Setting the same handler again must not remove it, hence the comparison. Passing 0 removes the
  // old handler and turns events off.
  if (handler_ && handler_ != handler && LuaEngine::hasInstance()) {
    LuaEngine::getInstance()->getLuaStack()->removeScriptHandler(handler_);
  }
  handler_ = handler;
}

// ---------------------------------------------------------------- per-frame work

void NewUpdateManager::startTicking() {
  if (ticking_ || !Director::hasInstance()) return;
  ticking_ = true;
  Director::getInstance()->getScheduler()->scheduleUpdate(this, 0, false, [this](float dt) { tick(dt); });
}

void NewUpdateManager::stopTicking() {
  if (!ticking_) return;
  ticking_ = false;
  if (Director::hasInstance()) Director::getInstance()->getScheduler()->unscheduleUpdate(this);
}

void NewUpdateManager::tick(float dt) {
  if (phase_ == Phase::Waiting) {
    // Counts down by frame time: 1.0 remaining with frames of 0.25 reaches 0 on the fourth frame,
    // which starts the update.
    retryRemaining_ -= dt;
    if (retryRemaining_ > 0) return;
    // Unscheduled before StartUpdate, so that a startTicking call made from there registers anew;
    // with ticking_ still true it would be ignored.
    stopTicking();
    phase_ = Phase::Files;
    StartUpdate();
    return;
  }
  if (phase_ == Phase::Committing) {
    // Taking the value and resetting it is one atomic step, so a result is handled once. 0 means
    // the commit has not reported yet, 1 is success and any other value is failure.
    const int result = commitResult_.exchange(0);
    if (result == 0) return;
    stopTicking();
    finishCommit(result == 1);
    return;
  }
  // No other phase needs frames, so a leftover registration removes itself.
  stopTicking();
}

// ---------------------------------------------------------------- local database

bool NewUpdateManager::InitLocalFiles() {
  FileUtils* files = FileUtils::getInstance();
  const std::string& external = files->getExternalStoragePath();
  if (external.empty()) {
    log("NewUpdateManager: no external data directory for %s", kLocalDatabaseName);
    sendEvent(kLocalOpenFailed);
    return false;
  }
  bool alreadyOpen = false;
  {
    std::lock_guard<std::mutex> lock(dbMutex_);
    alreadyOpen = localDb_ != nullptr;  // the writer keeps its handle
    if (!alreadyOpen) patchsDir_ = external + "patchs/";
  }
  if (alreadyOpen) {
    sendEvent(kLocalOpened);
    return true;
  }
  PathTool::CreateDirectoryInDisk(patchsDir_);
  const std::string localPath = patchsDir_ + kLocalDatabaseName;
  if (!PathTool::IsFileExsit(localPath)) {
    Data packaged = files->readRawFile(files->getDefaultResourceRootPath() + kLocalDatabaseName);
    // An empty or missing packaged copy leaves nothing behind; the open
    // below then starts an empty database of the schema.
    if (packaged.isNull() || !PathTool::CopyFileToTarget(packaged.getBytes(), packaged.getSize(), localPath)) {
      log("NewUpdateManager: no packaged %s, starting with an empty one", kLocalDatabaseName);
    }
  }
  // A damaged file is moved aside and created again (its files are then
  // simply checked again).
  sqlite3* db = VersionSqlite::OpenOrCreateDB(localPath);
  if (!db) {
    sendEvent(kLocalOpenFailed);
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(dbMutex_);
    localDb_ = db;
    // Read once and kept, so GetVersionInDB answers without a query.
    localVersion_ = VersionSqlite::GetDBVersion(db);
    localVersionRead_ = true;
  }
  // The writer has been running since the constructor, but has no database from this class until
  // this call.
  writer_.setDatabase(db);
  // Events are sent with dbMutex_ released: the handler may call GetVersionInDB or
  // getRemoteDBFileMD5, which take the same non-recursive mutex and would deadlock.
  sendEvent(kLocalOpened);
  return true;
}

// ---------------------------------------------------------------- remote database

void NewUpdateManager::SetRemoteVersionPath(const std::string& url, const std::string& fallbackUrl,
                                            const std::string& md5) {
  // One digest verifies the download from either URL, so both have to serve the same file. Nothing
  // is fetched until CheckRemoteVersion.
  versionUrl_ = url;
  fallbackUrl_ = fallbackUrl;
  versionMd5_ = md5;
}

void NewUpdateManager::CheckRemoteVersion() {
  // A call during a running phase is only logged; no event follows, so a script must not wait for
  // one.
  if (phase_ != Phase::Idle) {
    log("NewUpdateManager: CheckRemoteVersion ignored while a download runs");
    return;
  }
  if (patchsDir_.empty()) {
    log("NewUpdateManager: no external data directory for %s", kRemoteDatabaseName);
    sendEvent(kVersionFileFailed, {0.0});
    return;
  }
  // Each check starts from the first URL again.
  useFallback_ = false;
  const std::string remotePath = patchsDir_ + kRemoteDatabaseName;
  // A database already on disk with the expected digest is opened without any download.
  if (PathTool::FileMatchesMd5(remotePath, versionMd5_)) {
    sendEvent(openRemote(remotePath) ? kRemoteOpened : kRemoteOpenFailed);
    return;
  }
  startVersionDownload();
}

void NewUpdateManager::startVersionDownload() {
  const std::string& url = useFallback_ ? fallbackUrl_ : versionUrl_;
  // The download goes beside the database, which stays usable until the
  // new file has verified.
  const std::string partPath = patchsDir_ + kRemoteDatabaseName + std::string(kPartialDownloadSuffix);
  // Removing a leftover first means that a part file found at the end came from this attempt,
  // which is what the 1 or 0 sent with kVersionFileFailed tells.
  removeQuietly(partPath);
  received_ = 0;
  totalSize_ = 0;
  log("DownloadRemoteVersion : %s", url.c_str());
  if (!ResService::hasInstance()) {
    log("NewUpdateManager: no resource service to download with");
    sendEvent(kVersionFileFailed, {0.0});
    return;
  }
  // Each attempt captures its own number. If the first URL ran as 1 and the fallback runs as 2, a
  // late callback carrying 1 no longer matches and is dropped.
  const uint64_t serial = ++serial_;
  phase_ = Phase::Version;
  // The service's one progress listener is shared with the pack updaters.
  UpdateProgressRelay& relay = UpdateProgressRelay::shared();
  relay.listen(
      this,
      [this, alive = aliveToken(), serial](int bytes, int total) {
        // A total of 0 gives no size to measure progress against, so such a report is skipped.
        if (alive.expired() || serial != serial_ || phase_ != Phase::Version || total == 0) return;
        totalSize_ = total;
        // bytes is the amount since the last report, so reports of 1000 and 500 add up to 1500.
        received_ += bytes;
        // Kept as the last statement: the handler may destroy the manager, and nothing here
        // touches it afterwards.
        sendEvent(kVersionProgress, {static_cast<double>(received_), static_cast<double>(totalSize_)});
      },
      false);
  DownloadTask* task = ResService::getInstance()->downHttpFile(
      url,
      [this, alive = aliveToken(), serial](bool, const char*, uint32_t, bool cancelledByUser) {
        if (!alive.expired()) onVersionDownloaded(serial, cancelledByUser);
      },
      partPath, relay.serviceListener(), -1);
  taskId_ = task->getTaskId();
}

void NewUpdateManager::onVersionDownloaded(uint64_t serial, bool cancelledByUser) {
  if (serial != serial_ || phase_ != Phase::Version) return;
  // The id is cleared together with the return to Idle, because validate treats a task id while
  // idle as a broken state.
  taskId_ = 0;
  phase_ = Phase::Idle;
  UpdateProgressRelay::shared().stop(this);
  const std::string partPath = patchsDir_ + kRemoteDatabaseName + std::string(kPartialDownloadSuffix);
  if (cancelledByUser) {
    // A cancel ends the check; the fallback is not tried for it.
    useFallback_ = false;
    const bool exists = PathTool::IsFileExsit(partPath);
    removeQuietly(partPath);
    log("DownloadRemoteVersion cancelled");
    sendEvent(kVersionFileFailed, {exists ? 1.0 : 0.0});
    return;
  }
  // The transfer's own success flag is ignored; the digest alone decides. A truncated or wrong
  // file therefore takes the same path as a failed transfer.
  if (PathTool::FileMatchesMd5(partPath, versionMd5_)) {
    sendEvent(openRemote(partPath) ? kRemoteOpened : kRemoteOpenFailed);
    return;
  }
  // The first failure switches to the fallback URL and starts over. The second finds useFallback_
  // set, resets it and reports the failure, so a check makes at most two downloads.
  if (!useFallback_) {
    useFallback_ = true;
    startVersionDownload();
    return;
  }
  useFallback_ = false;
  const bool exists = PathTool::IsFileExsit(partPath);
  log("DownloadRemoteVersion fail %s != %s", PathTool::GetFileMd5(partPath).c_str(), versionMd5_.c_str());
  removeQuietly(partPath);
  sendEvent(kVersionFileFailed, {exists ? 1.0 : 0.0});
}

bool NewUpdateManager::openRemote(const std::string& downloaded) {
  const std::string target = patchsDir_ + kRemoteDatabaseName;
  // Both names lie in the same directory, so the rename replaces the previous database in one
  // step. If it fails, the part is deleted while the old file and its open handle stay in use.
  if (downloaded != target && std::rename(downloaded.c_str(), target.c_str()) != 0) {
    log("NewUpdateManager: cannot move %s into place", downloaded.c_str());
    removeQuietly(downloaded);
    return false;
  }
  // Opened read-only and defensively: the file came from the network.
  sqlite3* db = VersionSqlite::OpenDB(target, false);
  if (db && !VersionSqlite::HasUsableSchema(db, true)) {
    log("NewUpdateManager: %s has no file_version column", kRemoteDatabaseName);
    VersionSqlite::CloseDB(db);
    db = nullptr;
  }
  std::lock_guard<std::mutex> lock(dbMutex_);
  // Swapped under the lock every reader takes: no query runs on the old
  // handle while it closes.
  VersionSqlite::CloseDB(remoteDb_);
  // A failed open lands here too: the handle becomes null and the version blank, so queries answer
  // with empty text instead of data from a file that has been replaced.
  remoteDb_ = db;
  remoteVersion_ = db ? VersionSqlite::GetDBVersion(db) : VersionInfo{};
  remoteVersionRead_ = db != nullptr;
  return db != nullptr;
}

// ---------------------------------------------------------------- script queries

std::string NewUpdateManager::GetVersionInDB(int which) {
  std::lock_guard<std::mutex> lock(dbMutex_);
  // 1 asks for the local version and 2 for the remote one. Any other number, or a database not yet
  // opened, gives empty text.
  if (which == 1) return localVersionRead_ ? localVersion_.version : std::string();
  if (which == 2) return remoteVersionRead_ ? remoteVersion_.version : std::string();
  return {};
}

std::string NewUpdateManager::getRemoteDBFileMD5(const std::string& name) {
  std::lock_guard<std::mutex> lock(dbMutex_);
  return remoteDb_ ? VersionSqlite::GetFileMD5FromDB(remoteDb_, name) : std::string();
}

// Atomic, so the speed can be set and read without dbMutex_.
void NewUpdateManager::SetDownloadSpeed(int kbPerSecond) { downloadSpeed_.store(kbPerSecond); }

int NewUpdateManager::GetDownloadSpeed() { return downloadSpeed_.load(); }

void NewUpdateManager::setRetryPolicy(const RetryPolicy& policy) {
  std::lock_guard<std::mutex> lock(dbMutex_);
  policy_ = policy;
  // At least one attempt is kept: a policy with 0 or -3 is stored as 1.
  if (policy_.maxAttempts < 1) policy_.maxAttempts = 1;
}

NewUpdateManager::RetryPolicy NewUpdateManager::retryPolicy() const {
  std::lock_guard<std::mutex> lock(dbMutex_);
  return policy_;
}

// Checks the rules that hold between members and returns the first one broken, or empty text when
// all hold.
std::string NewUpdateManager::validate() const {
  // An index equal to the size is allowed: with three entries 3 passes and 4 is reported.
  if (currentIndex_ > updateList_.size()) return "update index past the list";
  if (phase_ == Phase::Idle && taskId_ != 0) return "a download task while idle";
  // These two phases advance only through tick, so without a registration they would never end.
  // Without a Director nothing can be scheduled, so that case is exempt.
  if ((phase_ == Phase::Waiting || phase_ == Phase::Committing) && !ticking_ && Director::hasInstance())
    return "waiting without a per-frame update";
  {
    std::lock_guard<std::mutex> lock(dbMutex_);
    if (downloadPosition_ > downloadList_.size()) return "download position past the list";
    for (const std::string& name : downloadList_) {
      if (!isUsableUpdateName(name)) return "an unusable name in the download list: " + name;
    }
    // openRemote sets the flag and the handle together under this lock, so they must agree here.
    if (remoteVersionRead_ != (remoteDb_ != nullptr)) return "remote version without a remote database";
  }
  for (const UpdateEntry& entry : updateList_) {
    // The path has to be exactly the directory followed by the record's name; even an equivalent
    // spelling of the same location is reported.
    if (entry.path != patchsDir_ + entry.record.name) return "an update entry outside patchs/: " + entry.path;
  }
  std::string writer = writer_.validate();
  return writer.empty() ? std::string() : "writer: " + writer;
}

}  // namespace kiln
