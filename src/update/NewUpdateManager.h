#pragma once
// NewUpdateManager: the file-level updater. It downloads the server's file
// version database ("RemoteVersion.file"), compares it with the local one
// ("CurrentVersion.file"), downloads every changed file of the update set
// into the "patchs" directory of the external data directory, verifies each
// by MD5 before it replaces the old copy, records verified files through its
// database writer thread, and finally records the server's version row. It
// also feeds the resource service's download thread with every file the
// server lists, for background and on-demand downloads.
//
// Threads: the script methods, the launch and every event run on the main
// thread; the resource service's download thread calls the accessors marked
// below through a Lease, so releasing the manager waits for those calls and
// later ones find no manager. The databases, the version rows and the
// download list are guarded by one mutex; the fallback flag is atomic.
//
// Events to the update handler (the first value is the code):
//   1 local database failed to open      2 local database open
//   3 version file failed (file exists)  4 remote database open
//   5 remote database failed to open     6 file progress (name, received, total, KB/s)
//   7 update set done                    8 one file of the update set verified
//   9 version file progress (received, total)
//  10 a file failed from both networks and was skipped (name)
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/Ref.h"
#include "update/FileRecordWriter.h"
#include "update/VersionSqlite.h"

struct sqlite3;

namespace kiln {

class NewUpdateManager : public Ref {
 public:
  enum Event {
    kLocalOpenFailed = 1,
    kLocalOpened = 2,
    kVersionFileFailed = 3,
    kRemoteOpened = 4,
    kRemoteOpenFailed = 5,
    kFileProgress = 6,
    kUpdateDone = 7,
    kFileVerified = 8,
    kVersionProgress = 9,
    kFileFailed = 10,
  };

  // How often a failing file is tried again before it is skipped (event 10),
  // and the wait between attempts of the update set: none before the first
  // switch of network, then firstDelay doubling up to maxDelay.
  struct RetryPolicy {
    int maxAttempts = 6;
    double firstDelaySeconds = 1;
    double maxDelaySeconds = 60;
  };

  static constexpr const char* kLocalDatabaseName = "CurrentVersion.file";
  static constexpr const char* kRemoteDatabaseName = "RemoteVersion.file";
  static constexpr int kDefaultDownloadSpeed = 1024;  // KB/s

  // The singleton, created on first use (main thread).
  static NewUpdateManager* getInstance();
  static bool hasInstance();
  // Destroys the singleton once no other thread is inside a Lease.
  static void releaseInstance();

  // A hold on the singleton for another thread: while it lives the manager
  // is not destroyed. Empty when there is no manager.
  class Lease {
   public:
    Lease();
    NewUpdateManager* operator->() const { return manager_; }
    explicit operator bool() const { return manager_ != nullptr; }

   private:
    std::shared_lock<std::shared_mutex> lock_;
    NewUpdateManager* manager_ = nullptr;
  };

  // ---- script methods (main thread)
  void SetUpdateCallBack(int handler);  // takes the handler reference
  void SetRemoteVersionPath(const std::string& url, const std::string& fallbackUrl, const std::string& md5);
  void SetDownloadSpeed(int kbPerSecond);
  void CheckRemoteVersion();
  void CheckUpdateFile();
  void InitDownloadList();
  // 1 = local, 2 = remote; "" for any other value or a version not read.
  std::string GetVersionInDB(int which);
  std::string getRemoteDBFileMD5(const std::string& name);

  // ---- the rest of the system (main thread)
  // Launch: opens the local database (copying the packaged one first when
  // there is none); events 2 or 1.
  bool InitLocalFiles();
  // Cancels the running download; the phase it belongs to stops.
  void CancelJob();

  // ---- for the resource service (main thread and download thread)
  bool CompareFileMD5(const std::string& name);
  std::string GetCDNPath();
  std::string GetTempCDNPath();
  std::string GetRemoteFileMD5(const std::string& name);
  // The remote record's file_version ("0" when it has none).
  std::string GetRemoteFileVersion(const std::string& name);
  // The remote database's record for `name` (empty when it has none).
  VersionFileInfo getFileInfoInDB(const std::string& name);
  bool CanDownload();
  std::string GetDownloadFile();
  int GetDownloadSpeed();
  bool RefreshLocalFileInfo(const std::string& path, bool advance);
  // A listed name that cannot be fetched: skipped as a failed file.
  void GiveUpDownloadFile(const std::string& name);
  // A background transfer of `name` failed: counted like a wrong digest.
  void DownloadFileFailed(const std::string& name);

  // ---- settings and inspection
  void setRetryPolicy(const RetryPolicy& policy);
  RetryPolicy retryPolicy() const;
  const std::string& patchsDirectory() const { return patchsDir_; }
  FileRecordWriter& recordWriter() { return writer_; }
  // True from CheckRemoteVersion or CheckUpdateFile until its phase ends.
  bool isBusy() const { return phase_ != Phase::Idle; }
  // "" when the state is consistent, else what is wrong.
  std::string validate() const;

 private:
  enum class Phase { Idle, Version, Files, Waiting, Committing };
  struct UpdateEntry {
    VersionFileInfo record;  // from the remote database
    std::string path;        // under "patchs/"
  };
  // A value of an event: a number or a string.
  struct EventValue {
    EventValue(double n) : number(n) {}  // NOLINT: implicit by design
    EventValue(const std::string& s) : isText(true), text(s) {}  // NOLINT
    double number = 0;
    bool isText = false;
    std::string text;
  };

  NewUpdateManager();
  ~NewUpdateManager() override;

  // False when the manager was destroyed by the handler: the caller must
  // not touch any member then.
  bool sendEvent(int code, std::initializer_list<EventValue> values = {});
  // From any thread: event 10 for `name` on the main thread.
  void postFileFailed(const std::string& name);

  // Version file.
  void startVersionDownload();
  void onVersionDownloaded(uint64_t serial, bool cancelledByUser);
  void finishVersionDownload();
  bool openRemote(const std::string& downloaded);

  // Update set.
  void StartUpdate();
  void onFileDownloaded(uint64_t serial, bool ok, bool cancelledByUser);
  void onFileProgress(uint64_t serial, int bytes, int total);
  void scheduleRetry(double seconds);
  double retryDelay(int attempts) const;
  void finishUpdateSet();
  void finishCommit(bool ok);

  // The per-frame update while a retry waits or the version row commits.
  void startTicking();
  void stopTicking();
  void tick(float dt);

  // Download-thread helpers; the caller holds dbMutex_.
  bool compareLocked(const std::string& name) const;
  void advancePastLocked(const std::string& name);
  // Counts a failed attempt of a background or on-demand file; true when
  // the file is given up (event 10 to be posted).
  bool countFailureLocked(const std::string& name);

  std::weak_ptr<int> aliveToken() const { return alive_; }

  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  const uint64_t instance_;  // tells this manager's posted work from a later one's

  // ---- main thread
  int handler_ = 0;
  std::string versionUrl_;
  std::string fallbackUrl_;
  std::string versionMd5_;
  Phase phase_ = Phase::Idle;
  uint32_t taskId_ = 0;
  uint64_t serial_ = 0;  // of the running download; stale completions are ignored
  int64_t totalSize_ = 0;
  int64_t received_ = 0;
  int64_t fileReceived_ = 0;
  double fileStart_ = 0;
  std::vector<UpdateEntry> updateList_;
  size_t currentIndex_ = 0;
  bool alternate_ = false;  // the next attempt goes to the temporary network
  int attempts_ = 0;        // failed attempts of the current file
  int skipped_ = 0;         // files of this update set given up
  double retryRemaining_ = 0;
  bool ticking_ = false;         // the per-frame update is scheduled
  VersionInfo committedVersion_;  // the row the writer is committing
  std::atomic<int> commitResult_{0};  // set by the writer: 1 committed, 2 failed
  std::string patchsDir_;
  std::string currentUrl_;

  // ---- shared with the download thread, under dbMutex_
  mutable std::mutex dbMutex_;
  sqlite3* localDb_ = nullptr;
  sqlite3* remoteDb_ = nullptr;
  bool localVersionRead_ = false;
  bool remoteVersionRead_ = false;
  VersionInfo localVersion_;
  VersionInfo remoteVersion_;
  std::vector<std::string> downloadList_;
  size_t downloadPosition_ = 0;
  std::unordered_map<std::string, int> backgroundAttempts_;
  RetryPolicy policy_;
  bool downloadEnabled_ = false;

  std::atomic<bool> useFallback_{false};
  std::atomic<int> downloadSpeed_{kDefaultDownloadSpeed};

  FileRecordWriter writer_;
};

}  // namespace kiln
