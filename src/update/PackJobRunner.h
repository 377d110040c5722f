#pragma once
// One pack job's way from the update server into the writable resource
// package, shared by the version manager and the download manager: the
// check of a file already on disk, the download through the resource service
// (resuming a partial file), the digest check, and the apply step that
// patches the pack into "game.data" on the service's worker thread.
//
// Everything a step needs travels with it by value (PackJobPlan), so a job
// finishes correctly whatever the owner's lists have become meanwhile; the
// runner's own fields (the transfer meter, the task id) describe the job
// begun last, as the owners' script events expect. Completions that arrive
// after the runner is gone do nothing. A local path is held by one job at a
// time, from the start of its download to the end of its apply step.
//
// Main thread, except applyPackFile (any thread).
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "update/PackInfo.h"

namespace kiln {

// Holds a local path for one job. The runner lets go of it when the job
// ends (a failed download, the end of its apply step); the last copy going
// away lets go too (a queued step freed unrun at Stop).
class PathClaim {
 public:
  explicit PathClaim(std::string path) : path_(std::move(path)) {}
  ~PathClaim() { release(); }
  PathClaim(const PathClaim&) = delete;
  PathClaim& operator=(const PathClaim&) = delete;
  void release();

 private:
  std::string path_;
  std::atomic<bool> released_{false};
};

struct PackJobPlan {
  DiffPackInfo job{};
  int32_t index = -1;          // the owner's job index, -1 when it keeps none
  std::string remotePath;      // a full URL, or a path under the remote base
  std::string localPath;       // where the pack is downloaded to
  long speedLimitKb = -1;      // 0 or less: none
  bool checkVersion = false;   // keep patch-package files that are newer (level packs)
  std::string writeErrorText;  // appended to the path in the write error
  bool downloadCancelled = false;
  std::shared_ptr<PathClaim> claim;  // held from the start of the job to its last step
};


struct PackDownloadResult {
  bool transferOk = false;  // the transfer completed (or the file was already there)
  bool verified = false;    // ... and the file's digest is the job's
  bool cancelled = false;   // a caller cancelled the transfer
  std::string fileMd5;      // the file's digest text, empty when unreadable
};

class PackJobRunner {
 public:
  class Client {
   public:
    virtual ~Client() = default;
    // Transfer progress of the job begun last: received ÷ (total + resume
    // offset), clamped to [0, 1], and the last sampled speed in KB/s.
    virtual void onPackDownloadProgress(const PackJobPlan& plan, double progress, double speed) = 0;
    // The download ended and the file was checked. A file that failed the
    // check is already deleted; a partial one (a failed transfer) is kept for
    // a later resume.
    virtual void onPackDownloaded(const PackJobPlan& plan, const PackDownloadResult& result) = 0;
    // Bytes applied so far ÷ the job's size, clamped to [0, 1] (0 for size 0).
    virtual void onPackApplyProgress(const PackJobPlan& plan, double progress) = 0;
    virtual void onPackApplied(const PackJobPlan& plan, bool ok) = 0;
  };

  explicit PackJobRunner(Client& client);
  // Cancels a running download; pending completions then do nothing.
  ~PackJobRunner();
  PackJobRunner(const PackJobRunner&) = delete;
  PackJobRunner& operator=(const PackJobRunner&) = delete;

  // Starts the job. A file already at the local path that is at least the
  // job's size (any file, for a job of unknown size) is checked first and,
  // when it matches, handed on without a download; otherwise the download
  // starts, resuming from a shorter partial file (a mismatched file of the
  // job's size is deleted first). False (nothing started) when the local
  // path is held by another job or the resource service is gone.
  bool start(PackJobPlan plan, bool reportProgress);
  // The download-completion step: checks the file at plan.localPath on the
  // worker, then calls onPackDownloaded.
  void downloadFinished(PackJobPlan plan, bool ok, bool cancelled);
  // Queues the apply step (after onPackDownloaded said verified): the patch
  // on the worker, then, on the main thread, onPackApplied and the pack's
  // deletion.
  void apply(PackJobPlan plan, bool reportProgress);
  // Cancels the running download task, if any.
  void cancel();

  // The apply step itself: opens the pack read-only, patches it into the
  // writable "game.data" (reporting each file's stored size as progress),
  // and deletes the pack file. A failed patch reports the write error
  // "<path><writeErrorText>". Runs on the calling thread.
  static bool applyPackFile(const PackJobPlan& plan);
  // The same without deleting the pack: true once the patch is committed
  // durably. The queued apply step deletes the pack after it has reported.
  static bool patchPackFile(const PackJobPlan& plan);
  // Whether some job holds `path`.
  static bool isClaimed(const std::string& path);
  // A claim on `path`, or null when another job holds it.
  static std::shared_ptr<PathClaim> claim(const std::string& path);

  uint32_t taskId() const { return taskId_; }
  double speed() const { return speed_; }
  double received() const { return received_; }
  double resumeOffset() const { return resumeOffset_; }
  // The job begun last (its kind and path are what the events report).
  const PackJobPlan& current() const { return current_; }

 private:
  // What the digest check is to make of its verdict.
  struct Check {
    bool ok = false;           // the transfer's result
    bool cancelled = false;
    bool existingFile = false; // a file found on disk at the start, not a transfer
    bool reportProgress = false;
    int64_t offset = 0;        // the file's size when the transfer began (or was found)
    int64_t received = 0;      // bytes the transfer brought
  };
  static constexpr int kStalledResumeLimit = 3;

  void beginDownload(PackJobPlan plan, int64_t offset, bool reportProgress);
  void finishTransfer(PackJobPlan plan, bool ok, bool cancelled, int64_t offset, int64_t received);
  void verifyThen(PackJobPlan plan, Check check);
  void verified(PackJobPlan plan, const Check& check, const std::string& digest);
  void onTransferProgress(int received, int total, bool report);
  void onApplyProgress(const PackJobPlan& plan, int bytes);

  Client& client_;
  std::shared_ptr<PackJobRunner*> self_;  // completions hold a weak copy
  PackJobPlan current_;
  uint32_t taskId_ = 0;
  bool downloading_ = false;
  // The transfer meter of the job begun last.
  double lastSampleTime_ = 0;
  double bytesSinceSample_ = 0;
  double received_ = 0;
  double resumeOffset_ = 0;
  double speed_ = 0;
  // Failed resumes in a row that received nothing, by local path.
  std::map<std::string, int> stalledResumes_;
};

}  // namespace kiln
