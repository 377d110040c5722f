#pragma once
// VersionManager: the pack-level hot update. It keeps the local pack list
// (Version.xml in the external data directory), fetches the remote one,
// works out which resource packs the client lacks, downloads them one at a
// time into "patchs/", checks each download's digest, applies it into the
// writable "game.data" on the resource service's worker, records applied
// packs in Version.xml, and reports every step to a script function as a
// 7-value event:
//
//   code, ok, done, progress (0-1), speed (KB/s), pack kind, cancelled
//     -2  InitDB                 (ok = the external data directory is known)
//      1  download progress, then done or failed
//      3  apply progress, then finished (ok = the result)
//
// and the version check's 12-value result to another (see sendVersionResult).
// Scripts start every job themselves (LoadNextDiffPatch, or a single pack).
//
// Order on disk: "game.data" is committed (its crash-safe flush) before
// Version.xml is saved (atomically), so a crash in between costs only a
// re-download of that pack, which applies again harmlessly.
//
// A singleton and a reference-counted object; the singleton holds its own
// reference, so a script that created it with "new" cannot collect it away.
// Main thread only.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/core/Ref.h"
#include "update/PackComparison.h"
#include "update/PackInfo.h"
#include "update/PackJobRunner.h"
#include "update/PackVersionFile.h"
#include "update/UpdateScriptHandler.h"

namespace kiln {

class VersionManager : public Ref, private PackJobRunner::Client {
 public:
  static constexpr int32_t kDefaultLevelPackSpeed = 600;  // KB/s
  static constexpr size_t kMaxRemoteListBytes = PackVersionFile::kDefaultMaxJsonBytes;

  // Event codes.
  static constexpr int kEventInitDB = -2;
  static constexpr int kEventDownload = 1;
  static constexpr int kEventApply = 3;

  static VersionManager* getInstance();
  static bool hasInstance();
  // Makes a new manager the singleton (the scripts' "new"); an existing one
  // is reported as a second instance and replaced.
  static VersionManager* createInstance();
  // Drops the singleton's reference; the next getInstance makes a new one.
  // Work in flight is cancelled or left to finish without reporting.
  static void releaseInstance();

  bool InitLocalFiles();
  void InitDB();
  // Takes over the script function references (the previous one is released).
  void SetUpdateCallBack(int handler);
  void setIsCallbackProgress(bool on) { callbackProgress_ = on; }
  void setLevelPackSpeed(int32_t kbPerSecond) { levelPackSpeed_ = kbPerSecond < 1 ? -1 : kbPerSecond; }
  void GetVersionInfo(int handler, const std::string& url);
  std::vector<uint32_t> getDiffArray() const;
  int32_t GetMaxPackVersion() const { return remote_.maxVersion; }
  int32_t GetLocalMaxCfgVersion() const { return local_.cfgVersion; }
  // Starts job n (1-based); false when there is no such job or it cannot start.
  bool LoadNextDiffPatch(int32_t n);
  // Single packs, started at once. False (nothing queued) for a name or
  // digest that cannot be used, or a configuration URL that does not fit.
  bool LoadLevelPack(int32_t level, uint32_t size, const std::string& name, const std::string& md5);
  bool LoadExtraPack(uint32_t size, const std::string& name, const std::string& md5);
  bool LoadConfigPack(const std::string& url, const std::string& second, const std::string& name, uint32_t size,
                      const std::string& md5);
  // The download-completion step for job `index` (0-based) whose file is
  // `path` (it must be the job's own local file).
  void LoadPatchDBFinished(int32_t index, const std::string& path, bool ok, bool cancelled);
  // The apply step for job `index`, run on the calling (main) thread.
  bool PatchDBFile(int32_t index, const std::string& path);
  // The apply completion: the listener goes, the log line, event 3.
  void PatchDBFinished(bool ok, int32_t kind);
  // The local level, and the remote level packs above it (level, size, ...).
  std::pair<int32_t, std::vector<int64_t>> GetLevelDiffPack() const;
  // Posts the fields to `url` when their "log" value is longer than 256 characters.
  void SubmitLog(const std::string& url, std::map<std::string, std::string> fields);
  void resetHandles();
  void CancelJob();
  bool ClearLocalVersionXml();
  bool isFullNewApk() const { return fullNewApk_; }

  // ---- inspection (tests)
  const std::vector<DiffPackInfo>& jobs() const { return jobs_; }
  int32_t currentJob() const { return currentJob_; }
  int32_t compareResult() const { return compareResult_; }
  int32_t effectiveVersion() const { return effectiveVersion_; }
  int32_t effectiveCfgVersion() const { return effectiveCfgVersion_; }
  int32_t effectiveMapVersion() const { return effectiveMapVersion_; }
  const PackVersionFile& localFile() const { return local_; }
  const PackVersionFile& remoteFile() const { return remote_; }
  const std::string& versionUrl() const { return versionUrl_; }
  int32_t levelPackSpeed() const { return levelPackSpeed_; }
  bool callbackProgress() const { return callbackProgress_; }
  uint32_t taskId() const { return runner_.taskId(); }
  // "" when the state is consistent, else what is wrong.
  std::string validate() const;
  // The local and packaged Version.xml paths.
  static std::string localVersionPath();
  static std::string packagedVersionPath();

  VersionManager();
  ~VersionManager() override;

 private:
  // The comparison's outcome applied: the local list cut back, the user
  // defaults, the jobs. -1 when a job cannot be used (nothing changes).
  int32_t applyComparison();
  // When the resource service had to replace a damaged writable package and
  // the local list records packs beyond the application's, resets the list
  // to the application's (once per service); true then.
  bool forgetLostPatches();
  // The plan of job `index`: its paths, limit and texts.
  PackJobPlan planFor(int32_t index) const;
  bool queueSinglePack(const DiffPackInfo& job);
  void onRemoteList(bool ok, const std::string& body, long status);
  void sendEvent(int code, bool ok, bool done, double progress, double speed, int32_t kind, bool cancelled);
  void sendVersionResult();

  // PackJobRunner::Client
  void onPackDownloadProgress(const PackJobPlan& plan, double progress, double speed) override;
  void onPackDownloaded(const PackJobPlan& plan, const PackDownloadResult& result) override;
  void onPackApplyProgress(const PackJobPlan& plan, double progress) override;
  void onPackApplied(const PackJobPlan& plan, bool ok) override;

  std::vector<DiffPackInfo> jobs_;
  int32_t currentJob_ = -1;
  int32_t completionJob_ = 0;
  PackVersionFile local_;
  PackVersionFile remote_;
  PackVersionFile packaged_;  // the application's own Version.xml, when read
  bool packagedRead_ = false;
  UpdateScriptHandler updateHandler_;
  UpdateScriptHandler versionHandler_;
  int32_t compareResult_ = 0;
  bool fullNewApk_ = false;
  std::string versionUrl_;
  int32_t currentKind_ = -1;
  std::string currentPath_;
  int32_t effectiveVersion_ = 0;
  int32_t effectiveCfgVersion_ = 0;
  int32_t effectiveMapVersion_ = 0;
  bool callbackProgress_ = true;
  int32_t levelPackSpeed_ = kDefaultLevelPackSpeed;
  PackJobRunner runner_{*this};
  std::shared_ptr<VersionManager*> self_;  // version-list completions hold a weak copy
};

}  // namespace kiln
