#pragma once
// ResService: the asynchronous I/O service. It reads resource files on a
// worker thread, fetches files over HTTP, downloads missing or out-of-date
// files from the update server's content network, runs jobs on worker
// threads, posts HTTP forms for scripts, relays download progress, and owns
// the resource packages through which every file read of the game resolves.
// Every result comes back on the main thread in update(), at most
// kCompletionsPerFrame requests per frame.
//
// Threads: the main thread makes every public call unless a method says
// otherwise; four workers run between Start() and Stop():
//   loader      local reads, URL fetches and ResTask jobs, by priority 0, 1, 2
//   simple-task DoAsyncTask jobs (downloads of the pack updaters, patching)
//   post-task   DoAsyncPostTask jobs (script HTTP posts)
//   download    content-network downloads and the updater's background list
// Requests and jobs cross between threads only through locked queues that
// grow instead of dropping entries; no lock is held across file or network
// I/O. The pending-request map, the task map, the free list and every
// listener are touched on the main thread only.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/VectorMap.h"
#include "engine/core/Ref.h"
#include "resource/CircularBuffer.h"
#include "resource/IResourceLoadListner.h"
#include "resource/ResLoadInfo.h"
#include "resource/ResRequest.h"
#include "resource/Task.h"

namespace zp {
class IPackage;
}

namespace kiln {

class DownloadTask;
class UpdateFileSource;
struct TransferControl;

// Bytes received since the last report, and the transfer's total.
struct UpdateProgressInfo {
  int32_t received = 0;
  int32_t total = 0;
};

class ResService : public Ref {
 public:
  static constexpr int kCompletionsPerFrame = 4;
  static constexpr uint32_t kRequestQueueCapacity = 1024;
  static constexpr uint32_t kDownloadQueueCapacity = 2048;
  static constexpr uint32_t kTaskQueueCapacity = 1024;
  static constexpr uint32_t kProgressQueueCapacity = 256;
  static constexpr int32_t kMemoryFetchTimeoutMs = 10000;  // URL fetches kept in memory
  static constexpr uint32_t kPatchChunkSize = 262144;

  using ProgressListener = std::function<void(int received, int total)>;
  // ok, the body (null when empty or saved to a file; followed by a zero the
  // length does not count), its length, and whether a caller cancelled.
  using DownloadCompletion = std::function<void(bool ok, const char* bytes, uint32_t length, bool cancelledByUser)>;

  // The singleton, created on first use.
  static ResService* getInstance();
  static bool hasInstance();
  // Stops the threads when running and destroys the singleton.
  static void destroyInstance();

  // Public for the scripts' "new"; the system uses getInstance(). A second
  // construction is reported.
  ResService();
  ~ResService() override;
  ResService(const ResService&) = delete;
  ResService& operator=(const ResService&) = delete;

  // ---- requests

  // Asks for the bytes of `path` (or a URL, or a content-network download)
  // under `key`; returns the listener id. A request for a key already pending
  // takes the listener in and reads once. `savePath` is for URL and download
  // requests (empty: the body is kept in memory).
  uint32_t RequestAsyncLoad(const std::string& path, uint32_t key, IResourceLoadListner* listener, uint8_t priority,
                            bool reportProgress = false, ResRequestType type = ResLocalFile,
                            const std::string& savePath = std::string());
  // Runs task->Do() on the loader thread; the listener gets result 0 when it
  // returned true (else 1) with the task in ResLoadInfo::task.
  uint32_t RequestAsyncTask(uint32_t key, Task* task, IResourceLoadListner* listener, uint8_t priority);
  // The same with key = hashString(name, 0).
  uint32_t RequestAsyncTask(const std::string& name, Task* task, IResourceLoadListner* listener, uint8_t priority);
  // Frees that listener (Free()) and forgets it; when no listener is left the
  // request is cancelled, and a later request for the key starts afresh.
  // Also honoured for a request whose listeners are being called. Does
  // nothing once the service is stopping.
  void AbortAsyncLoad(uint32_t key, uint32_t listenerId);

  // ---- jobs

  // Queues the task for the simple-task thread; returns its id. Do() runs
  // there, then Finish() and Free() in update().
  uint32_t DoAsyncTask(Task* task);
  uint32_t DoAsyncTask(FuncTask::Work work, FuncTask::Completion completion);
  // The same on the post-task thread.
  uint32_t DoAsyncPostTask(Task* task);
  // Cancel(true) on a queued or running task, when it is still known.
  void cancelTask(uint32_t taskId);
  // Downloads `url` (relative: against the remote base URL) on the
  // simple-task thread, into `savePath` (resuming a partial file) or into
  // memory; installs `progress` as the progress listener. Returns the task,
  // whose id cancels it; the service frees it after `completion`.
  DownloadTask* downHttpFile(const std::string& url, DownloadCompletion completion, const std::string& savePath,
                             ProgressListener progress, long speedLimitKb = -1);
  // Posts `fields` as a form on the post-task thread; `handler` (a script
  // function reference, 0 for none) gets (ok, response). Field keys
  // beginning with "file" name local files to upload.
  void postHttpTask(const std::string& url, const std::map<std::string, std::string>& fields, int handler,
                    long connectTimeoutMs, long timeoutMs);
  bool hasTask(uint32_t taskId) const { return tasks_.contains(taskId); }

  // ---- progress (the transfer's bytes since its last report, and its total)

  // Replaces the one progress listener (the queue is drained first).
  void AddUpdateProgressListner(ProgressListener listener);
  void RemoveUpdateProgressListner();
  // From any thread; delivered in update() in order.
  void NotifyUpdateProgressInfo(int received, int total);

  // ---- configuration

  // The base that relative URLs are resolved against.
  void SetRemoteUrlPath(const std::string& url);
  std::string GetRemoteUrlPath() const;
  // KB/s for the content-network and background downloads (0: none) until
  // the adaptive limit next changes it. From any thread.
  void setDownloadSpeedLimit(long kbPerSecond);
  int getDownloadSpeedLimit() const { return downloadLimit_.load(std::memory_order_relaxed); }
  // Where out-of-date files and the background list come from (the file
  // updater by default). From any thread.
  void setUpdateFileSource(std::shared_ptr<UpdateFileSource> source);
  std::shared_ptr<UpdateFileSource> updateFileSource() const;
  // Wakes the download thread (the file updater's download list is ready).
  // From any thread.
  void NotifyHttpDownloadHandle();

  // ---- packages and files (any thread unless noted)

  // Main thread, at launch: opens the application's packaged `name`.
  bool OpenAssetsPak(const std::string& name);
  // The writable patch package in the external data directory, opened or
  // created on first use; null when neither works.
  zp::IPackage* GetOrCreatePatchPak(const std::string& name);
  // Opens the existing writable patch package, if there is one (launch).
  bool OpenPatchPakIfExists(const std::string& name);
  // True once GetOrCreatePatchPak found the patch package unreadable and
  // replaced it with an empty one: the patches it held must be applied again.
  bool patchLevelLost() const { return patchLevelLost_.load(std::memory_order_acquire); }
  // index 0 or 1; opens `path` read-only into that slot when not empty.
  bool OpenExpansionPak(int index, const std::string& path);
  // Opens the patch package, first copying the packaged `name` out when no
  // external copy exists yet.
  bool CheckPatchPak(const std::string& name);
  // Writes `name` out of the packages into the external data directory
  // (once per name); false when it is in no package or cannot be written.
  bool readFromPatchWriteToDisk(const std::string& name);
  bool IsPatchPakOpen() const { return patchPak_.load(std::memory_order_acquire) != nullptr; }
  bool IsAssetsPakOpen() const { return assetsPak_.load(std::memory_order_acquire) != nullptr; }
  // True when the patch package, or failing that the assets package, holds `name`.
  bool isFileExistInData(const std::string& name);
  // True when the external "patchs/" directory holds `name` (the first
  // place a read looks).
  bool isFileInPatchs(const std::string& name) const;
  // The bytes of `name` by the lookup order: the external "patchs/" copy,
  // the patch package, the assets package, the search paths. malloc'd, with
  // a terminating zero that *size does not count; null when nowhere.
  uint8_t* getFileDataFromFileSytem(const std::string& name, uint32_t* size, bool forText);
  // The patch package, the assets package, then the expansion packages.
  uint8_t* getFileDataFromPatch(const std::string& name, uint32_t* size, bool forText);
  bool CheckGamePatchCompress() const { return true; }

  // ---- write errors

  // Remembers `where` and has the script global "ShowError" called with it
  // on the main thread. From any thread.
  void setWriteError(bool failed, const std::string& where);
  std::string getWriteError() const;

  // ---- lifecycle

  // Starts the four threads; true. A second call while running does nothing.
  bool Start();
  // Stops and joins every thread, then frees what is still queued: listeners
  // of pending requests get Free(), queued jobs are freed without running.
  void Stop();
  bool isRunning() const { return running_; }
  bool isStopping() const { return stopping_.load(std::memory_order_acquire); }

  // The per-frame delivery (main thread).
  void update(float dt);

  // ---- inspection (tests)

  // "" when the service's bookkeeping is consistent, else what is wrong.
  std::string validate() const;
  size_t pendingRequestCount() const { return pending_.size(); }
  size_t freeRequestCount() const { return freeList_.size(); }
  size_t taskCount() const { return tasks_.size(); }
  size_t completedQueueSize() const;

 private:
  using TaskMap = VectorMap<uint32_t, Task*>;

  ResRequest* acquireRequest();
  void recycleRequest(ResRequest* request);
  uint32_t addListener(ResRequest* request, IResourceLoadListner* listener);
  void queueRequest(ResRequest* request);
  void pushCompleted(ResRequest* request);
  ResRequest* popCompleted();
  void deliver(ResRequest* request);
  uint32_t queueTask(Task* task, CircularBuffer<Task*>& queue, std::mutex& mutex, std::condition_variable& cond);
  void finishTasks(CircularBuffer<Task*>& out, std::mutex& mutex);
  void deliverProgress();
  void freeRequestAtStop(ResRequest* request);
  void releaseQueued();
  void closePackages();
  void cancelActiveTransfers();
  // external data directory + "patchs/" + name, or nullopt (logged) for a
  // name that would leave that directory.
  static std::optional<std::string> patchsPathFor(const std::string& name);
  // external data directory + name, or nullopt (logged).
  static std::optional<std::string> externalPathFor(const std::string& name);

  // Worker threads.
  void ThreadFunSimpleResourceHandle();
  void ThreadFunSimpleTaskHandle();
  void ThreadPostFunSimpleTaskHandle();
  void ThreadHttpDownloadHandle();
  void runTaskQueue(CircularBuffer<Task*>& in, std::mutex& inMutex, std::condition_variable& cond,
                    CircularBuffer<Task*>& out, std::mutex& outMutex, const std::atomic<bool>& stop);

  // Work on the loader and download threads.
  void executeLocalRead(ResRequest* request);
  void ExcuteHttpRequest(ResRequest* request);
  void ExcuteDownloadRequest(ResRequest* request);
  bool ExcuteDownloadFileRequest(const std::string& name);
  void DownloadSpeedAdapt(size_t bytes);
  // Registers a transfer for Stop to cancel; false (and not registered)
  // when the service is already stopping.
  bool beginTransfer(const std::shared_ptr<TransferControl>& control);
  void endTransfer(const std::shared_ptr<TransferControl>& control);
  bool backgroundDownloadAllowed(UpdateFileSource& source);

  // ---- main-thread state
  std::unordered_map<uint32_t, ResRequest*> pending_;
  std::vector<ResRequest*> freeList_;
  uint32_t nextListenerId_ = 1;
  ResRequest* delivering_ = nullptr;  // the request whose listeners are being called
  TaskMap tasks_;
  uint32_t nextTaskId_ = 0;
  ProgressListener progressListener_;
  uint64_t progressGeneration_ = 0;  // changes with every listener change
  bool running_ = false;

  // ---- queues
  mutable std::mutex loaderMutex_;
  std::condition_variable loaderCond_;
  CircularBuffer<ResRequest*> requestQueues_[3];
  mutable std::mutex downloadMutex_;
  std::condition_variable downloadCond_;
  CircularBuffer<ResRequest*> downloadQueue_;
  bool downloadWake_ = false;  // a signal arrived since the thread last looked
  mutable std::mutex completedMutex_;
  CircularBuffer<ResRequest*> completed_;
  std::mutex simpleMutex_;
  std::condition_variable simpleCond_;
  CircularBuffer<Task*> simpleIn_;
  std::mutex simpleOutMutex_;
  CircularBuffer<Task*> simpleOut_;
  std::mutex postMutex_;
  std::condition_variable postCond_;
  CircularBuffer<Task*> postIn_;
  std::mutex postOutMutex_;
  CircularBuffer<Task*> postOut_;
  std::mutex progressMutex_;
  CircularBuffer<UpdateProgressInfo> progress_;

  // ---- shared configuration and packages
  mutable std::mutex configMutex_;
  std::string remoteUrl_;
  std::string writeError_;
  std::shared_ptr<UpdateFileSource> updateSource_;
  std::atomic<zp::IPackage*> patchPak_{nullptr};
  std::atomic<zp::IPackage*> assetsPak_{nullptr};
  std::atomic<zp::IPackage*> expansionPak_[2] = {};
  std::mutex packageOpenMutex_;  // one opener at a time; readers use the atomics
  std::atomic<bool> patchLevelLost_{false};
  std::mutex extractedMutex_;
  std::set<std::string> extracted_;  // names readFromPatchWriteToDisk wrote out
  std::atomic<int> downloadLimit_{0};  // KB/s, 0: none

  // What Stop must interrupt: the loader's running job (freed only on the
  // main thread, so the pointer stays valid while listed here).
  std::mutex activeMutex_;
  Task* loaderTask_ = nullptr;
  std::vector<std::shared_ptr<TransferControl>> activeTransfers_;

  // ---- download-thread state
  bool canDownload_ = false;  // the updater once said yes: not asked again
  int transferCount_ = 0;     // downloads since the adaptive limit last lapsed
  std::chrono::steady_clock::time_point transferStart_;
  int backoffSeconds_ = 0;    // after failed background downloads
  std::chrono::steady_clock::time_point nextBackgroundAttempt_;

  // ---- threads
  std::atomic<bool> stopping_{false};      // loader, simple-task and download threads
  std::atomic<bool> postStopping_{false};  // post-task thread
  std::thread loaderThread_;
  std::thread simpleThread_;
  std::thread postThread_;
  std::thread downloadThread_;
};

}  // namespace kiln
