/*
 * Loads files, fetches URLs and runs jobs on worker threads, and reports the results on the thread
 * that calls update. Requests with the same key share one record, which travels through one of
 * three priority queues to the loader thread, from there to the download thread if it is a
 * content-network download, and back through the completed queue. Plain jobs use two further
 * threads, each with its own in and out queue. Work queued before Start waits for it; Stop cancels
 * and joins the threads first and only then frees what is still queued, because that step assumes
 * no worker runs.
 */
#include "resource/ResService.h"

#include <unordered_set>

#include "app/StringHash.h"
#include "engine/core/FrameTrace.h"
#include "engine/core/Log.h"
#include "engine/script/LuaEngine.h"
#include "resource/ResServiceInternal.h"
#include "resource/UpdateFileSource.h"

namespace kiln {
namespace {
ResService* g_service = nullptr;
}

// Frees whatever buffer and job are still attached, so a consumer that keeps the buffer must clear
// `data` beforehand. The buffer has to come from malloc. The fields are reset, which makes a
// second call do nothing.
void ResLoadInfo::releaseLeftovers() {
  std::free(data);
  data = nullptr;
  size = 0;
  if (task) {
    Task* t = task;
    task = nullptr;
    t->Free();
  }
}

ResService* ResService::getInstance() {
  if (!g_service) g_service = new ResService;
  return g_service;
}

bool ResService::hasInstance() { return g_service != nullptr; }

// The global is cleared before the release, so hasInstance already answers false while the service
// shuts down. The destructor clears it only if it still points to itself, and so leaves a newer
// instance alone.
void ResService::destroyInstance() {
  ResService* service = g_service;
  g_service = nullptr;
  if (service) service->release();
}

ResService::ResService()
    : requestQueues_{CircularBuffer<ResRequest*>(kRequestQueueCapacity),
                     CircularBuffer<ResRequest*>(kRequestQueueCapacity),
                     CircularBuffer<ResRequest*>(kRequestQueueCapacity)},
      downloadQueue_(kDownloadQueueCapacity),
      completed_(kRequestQueueCapacity),
      simpleIn_(kTaskQueueCapacity),
      simpleOut_(kTaskQueueCapacity),
      postIn_(kTaskQueueCapacity),
      postOut_(kTaskQueueCapacity),
      progress_(kProgressQueueCapacity),
      updateSource_(makeNewUpdateManagerSource()) {
  if (g_service) log("ResService:Attempted to allocate a second instance of a singleton.");
  resservice::httpGlobalInit();
}

// Stop joins the workers, after which the queues can be emptied without locks. releaseQueued runs
// again for work queued while no thread was running. Jobs that finished but were not collected by
// update are freed without their Finish.
ResService::~ResService() {
  if (running_) Stop();
  releaseQueued();
  for (auto* out : {&simpleOut_, &postOut_}) {
    Task* task = nullptr;
    while (out->tryPop(task)) {
      tasks_.erase(task->getTaskId());
      task->Free();
    }
  }
  closePackages();
  resservice::httpGlobalCleanup();
  if (g_service == this) g_service = nullptr;
}

// ---------------------------------------------------------------- requests

ResRequest* ResService::acquireRequest() {
  if (freeList_.empty()) return new ResRequest;
  ResRequest* request = freeList_.back();
  freeList_.pop_back();
  request->clear();
  return request;
}

// The buffer and job are released here and not left to clear(), which overwrites `result` and
// would lose the pointers. The rest of the record is reset when acquireRequest hands it out again.
void ResService::recycleRequest(ResRequest* request) {
  request->extra.reset();
  request->result.releaseLeftovers();
  request->listeners.clear();
  freeList_.push_back(request);
}

uint32_t ResService::addListener(ResRequest* request, IResourceLoadListner* listener) {
  uint32_t id = nextListenerId_++;
  if (id == 0) id = nextListenerId_++;  // 0 marks an emptied entry
  request->listeners.emplace_back(id, listener);
  return id;
}

uint32_t ResService::RequestAsyncLoad(const std::string& path, uint32_t key, IResourceLoadListner* listener,
                                      uint8_t priority, bool reportProgress, ResRequestType type,
                                      const std::string& savePath) {
  auto found = pending_.find(key);
  // The first request for a key decides path, priority, type and save path; a later one only adds
  // its listener and its other arguments are ignored. A request whose last listener aborted has
  // left pending_, so the same key then starts afresh.
  if (found != pending_.end()) return addListener(found->second, listener);

  ResRequest* request = acquireRequest();
  pending_[key] = request;
  request->type = type;
  request->path = path;
  request->key = key;
  request->priority = priority;
  request->reportProgress = reportProgress;
  request->timeoutMs = 0;

  std::string save = savePath;
  if (path.find(".csprite") != std::string::npos && !updateFileSource()->CompareFileMD5(path)) {
    // An out-of-date sprite comes from the content network and is kept
    // under "patchs/", where the lookup finds it first next time.
    if (std::optional<std::string> target = patchsPathFor(path)) {
      request->type = ResCdnDownload;
      request->priority = 0;
      save = *target;
    }
  } else if (path.compare(0, 4, "http") == 0) {
    // Only the first four characters are tested, so https addresses match as well. The type passed
    // by the caller is overridden.
    request->type = ResHttpUrl;
    request->priority = 0;
  }
  if (request->type == ResHttpUrl || request->type == ResCdnDownload) {
    request->extra = std::make_unique<TransferBlock>();
    request->extra->savePath = save;
    // Only a body kept in memory gets a time limit for the whole fetch; a download to a file may
    // take as long as it needs.
    request->extra->timeoutMs = save.empty() ? kMemoryFetchTimeoutMs : 0;
  }

  const uint32_t id = addListener(request, listener);
  request->result = ResLoadInfo();
  request->result.type = request->type;
  request->result.result = ResResultQueued;
  // Queued last, because the loader may take the record at once. Its type, path and result must be
  // complete by then.
  queueRequest(request);
  return id;
}

// Takes over the job in either case: it is freed here when the key is already pending, otherwise
// it travels in result.task and goes when the record is recycled. Jobs and files share pending_,
// so a job can also join a file request with its key.
uint32_t ResService::RequestAsyncTask(uint32_t key, Task* task, IResourceLoadListner* listener, uint8_t priority) {
  auto found = pending_.find(key);
  if (found != pending_.end()) {
    // The pending job runs once for everybody; this one is not needed.
    if (task) task->Free();
    return addListener(found->second, listener);
  }
  ResRequest* request = acquireRequest();
  pending_[key] = request;
  request->type = ResTask;
  request->key = key;
  request->priority = priority;
  const uint32_t id = addListener(request, listener);
  request->result = ResLoadInfo();
  request->result.type = ResTask;
  request->result.result = ResResultQueued;
  request->result.task = task;
  queueRequest(request);
  return id;
}

uint32_t ResService::RequestAsyncTask(const std::string& name, Task* task, IResourceLoadListner* listener,
                                      uint8_t priority) {
  return RequestAsyncTask(hashString(name, 0), task, listener, priority);
}

void ResService::queueRequest(ResRequest* request) {
  // Queue 0 is served first, and priorities of 2 and above share the last one: 7 ends up in queue
  // 2.
  const int queue = request->priority > 2 ? 2 : request->priority;
  {
    std::lock_guard<std::mutex> lock(loaderMutex_);
    requestQueues_[queue].push(request);
  }
  loaderCond_.notify_one();
}

void ResService::AbortAsyncLoad(uint32_t key, uint32_t listenerId) {
  if (isStopping() || listenerId == 0) return;
  ResRequest* request = nullptr;
  auto found = pending_.find(key);
  if (found != pending_.end()) {
    request = found->second;
  } else if (delivering_ && delivering_->key == key) {
    // deliver takes the record out of pending_ before it calls anyone, so an abort made from a
    // callback finds it only through delivering_.
    request = delivering_;
  }
  if (!request) return;
  for (auto& entry : request->listeners) {
    if (entry.first != listenerId) continue;
    IResourceLoadListner* listener = entry.second;
    // Emptied before Free, so an abort nested inside Free finds no entry with this id and cannot
    // free the listener twice.
    entry = {0, nullptr};
    if (listener) listener->Free();
    break;
  }
  if (request == delivering_ || request->liveListenerCount() != 0) return;
  // A worker may be using the record, so it is only marked and not freed. It still comes back
  // through the completed queue, where deliver skips the listeners and recycles it. Leaving
  // pending_ lets a new request for the key start its own load.
  request->cancelled.store(true, std::memory_order_release);
  auto again = pending_.find(key);  // Free() may have changed the map
  if (again != pending_.end() && again->second == request) pending_.erase(again);
}

void ResService::pushCompleted(ResRequest* request) {
  std::lock_guard<std::mutex> lock(completedMutex_);
  completed_.push(request);
}

ResRequest* ResService::popCompleted() {
  std::lock_guard<std::mutex> lock(completedMutex_);
  ResRequest* request = nullptr;
  return completed_.tryPop(request) ? request : nullptr;
}

size_t ResService::completedQueueSize() const {
  std::lock_guard<std::mutex> lock(completedMutex_);
  return completed_.size();
}

void ResService::deliver(ResRequest* request) {
  const bool cancelled = request->cancelled.load(std::memory_order_acquire);
  // The script is told of a finished sprite download even if its listeners have aborted meanwhile,
  // since this test does not look at `cancelled`.
  if (request->type == ResCdnDownload && request->result.result == ResResultOk &&
      request->path.find(".csprite") != std::string::npos && request->path.find("media") != std::string::npos &&
      LuaEngine::hasInstance()) {
    LuaStack* stack = LuaEngine::getInstance()->getLuaStack();
    stack->pushString(request->path.c_str());
    stack->executeGlobalFunction("OnFileDownloaded", 1);
  }
  // Out of the map before anyone is called: a request for the same key made
  // from a callback starts afresh instead of joining this finished one.
  auto found = pending_.find(request->key);
  // After an abort the key may already belong to a newer request, and that entry must stay; hence
  // the comparison with this record.
  if (found != pending_.end() && found->second == request) pending_.erase(found);
  if (!cancelled) {
    delivering_ = request;
    for (size_t i = 0; i < request->listeners.size(); ++i) {
      const ResRequest::Listener entry = request->listeners[i];
      if (entry.first == 0) continue;
      request->listeners[i] = {0, nullptr};  // an abort from inside the callback finds nothing left to free
      if (!entry.second) continue;
      entry.second->OperationCompleted(entry.first, request->result);
      // Each listener gets one Free from the service: here after its call, in an abort, or at stop
      // without a call.
      entry.second->Free();
    }
    delivering_ = nullptr;
  }
  recycleRequest(request);
}

void ResService::update(float) {
  for (int i = 0; i < kCompletionsPerFrame; ++i) {
    ResRequest* request = popCompleted();
    if (!request) break;
    deliver(request);
  }
  deliverProgress();
  finishTasks(simpleOut_, simpleOutMutex_);
  finishTasks(postOut_, postOutMutex_);
}

// ---------------------------------------------------------------- jobs

uint32_t ResService::queueTask(Task* task, CircularBuffer<Task*>& queue, std::mutex& mutex,
                               std::condition_variable& cond) {
  if (!task) return 0;
  uint32_t id = ++nextTaskId_;
  if (id == 0) id = ++nextTaskId_;
  task->setTaskId(id);
  // The job has its id and map entry before the push, since a worker may run it at once.
  tasks_.insert({id, task});
  {
    std::lock_guard<std::mutex> lock(mutex);
    queue.push(task);
  }
  cond.notify_one();
  return id;
}

uint32_t ResService::DoAsyncTask(Task* task) { return queueTask(task, simpleIn_, simpleMutex_, simpleCond_); }

uint32_t ResService::DoAsyncTask(FuncTask::Work work, FuncTask::Completion completion) {
  return DoAsyncTask(new FuncTask(std::move(work), std::move(completion)));
}

uint32_t ResService::DoAsyncPostTask(Task* task) { return queueTask(task, postIn_, postMutex_, postCond_); }

void ResService::cancelTask(uint32_t taskId) {
  auto found = tasks_.find(taskId);
  // The job stays in the map and in its queue; a cancelled job is still freed through finishTasks
  // or at stop.
  if (found != tasks_.end()) found->second->Cancel(true);
}

void ResService::finishTasks(CircularBuffer<Task*>& out, std::mutex& mutex) {
  for (;;) {
    Task* task = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!out.tryPop(task)) return;
    }
    // Called without the lock, so the completion may queue further jobs and the worker can go on
    // pushing. The id is read from the job afterwards, which is why Free comes last.
    task->Finish();
    tasks_.erase(task->getTaskId());
    task->Free();
  }
}

// ---------------------------------------------------------------- progress

void ResService::AddUpdateProgressListner(ProgressListener listener) {
  RemoveUpdateProgressListner();
  progressListener_ = std::move(listener);
  ++progressGeneration_;
}

void ResService::RemoveUpdateProgressListner() {
  {
    std::lock_guard<std::mutex> lock(progressMutex_);
    progress_.clear();
  }
  progressListener_ = nullptr;
  // A changed generation ends a deliverProgress loop that is running. If it started at 4 and the
  // listener replaces itself, the count goes to 6 and the remaining reports are dropped.
  ++progressGeneration_;
}

void ResService::NotifyUpdateProgressInfo(int received, int total) {
  std::lock_guard<std::mutex> lock(progressMutex_);
  if (progress_.full()) {
    // Bounded while no frame runs (the application in the background): the
    // newest entry absorbs the bytes, so no byte count is lost.
    UpdateProgressInfo* newest = progress_.back();
    // `received` counts the bytes of one report, not a running sum: {300, 1000} followed by a
    // report of 200 out of 1000 becomes {500, 1000}.
    newest->received += received;
    newest->total = total;
    return;
  }
  progress_.tryPush(UpdateProgressInfo{received, total});
}

void ResService::deliverProgress() {
  // Reports are moved out under the lock and passed on without it, because a listener that removes
  // itself needs progressMutex_ again.
  std::vector<UpdateProgressInfo> batch;
  {
    std::lock_guard<std::mutex> lock(progressMutex_);
    UpdateProgressInfo info;
    while (progress_.tryPop(info)) batch.push_back(info);
  }
  const uint64_t generation = progressGeneration_;
  for (const UpdateProgressInfo& info : batch) {
    // A listener replaced or removed from inside a call does not receive
    // the rest of the old transfer's reports.
    if (!progressListener_ || progressGeneration_ != generation) break;
    // The copy keeps the callable alive if the listener removes or replaces itself during the
    // call.
    ProgressListener listener = progressListener_;
    listener(info.received, info.total);
  }
}

// ---------------------------------------------------------------- configuration

void ResService::SetRemoteUrlPath(const std::string& url) {
  std::lock_guard<std::mutex> lock(configMutex_);
  remoteUrl_ = url;
}

std::string ResService::GetRemoteUrlPath() const {
  std::lock_guard<std::mutex> lock(configMutex_);
  return remoteUrl_;
}

void ResService::setDownloadSpeedLimit(long kbPerSecond) {
  // Zero and negative values are stored as 0, and values beyond the int range are cut to
  // INT32_MAX.
  downloadLimit_.store(kbPerSecond > 0 ? static_cast<int>(std::min<long>(kbPerSecond, INT32_MAX)) : 0,
                       std::memory_order_relaxed);
}

void ResService::NotifyHttpDownloadHandle() {
  {
    std::lock_guard<std::mutex> lock(downloadMutex_);
    downloadWake_ = true;
  }
  downloadCond_.notify_one();
}

void ResService::setWriteError(bool failed, const std::string& where) {
  // A call with false leaves an earlier error in place.
  if (!failed) return;
  {
    std::lock_guard<std::mutex> lock(configMutex_);
    writeError_ = where;
  }
  log("ResService write error: %s", where.c_str());
  resservice::postScriptCall("ShowError", where);
}

void ResService::setUpdateFileSource(std::shared_ptr<UpdateFileSource> source) {
  std::lock_guard<std::mutex> lock(configMutex_);
  updateSource_ = source ? std::move(source) : makeNewUpdateManagerSource();
}

// Returns a shared pointer copied under the lock, so a source replaced meanwhile lives on until
// its current user is done.
std::shared_ptr<UpdateFileSource> ResService::updateFileSource() const {
  std::lock_guard<std::mutex> lock(configMutex_);
  return updateSource_;
}

std::string ResService::getWriteError() const {
  std::lock_guard<std::mutex> lock(configMutex_);
  return writeError_;
}

// ---------------------------------------------------------------- threads

bool ResService::Start() {
  if (running_) return true;
  // Stop leaves both flags raised. They must be lowered before the threads exist, or each thread
  // would return at its first check.
  stopping_.store(false, std::memory_order_release);
  postStopping_.store(false, std::memory_order_release);
  running_ = true;
  loaderThread_ = std::thread(&ResService::ThreadFunSimpleResourceHandle, this);
  simpleThread_ = std::thread(&ResService::ThreadFunSimpleTaskHandle, this);
  postThread_ = std::thread(&ResService::ThreadPostFunSimpleTaskHandle, this);
  downloadThread_ = std::thread(&ResService::ThreadHttpDownloadHandle, this);
  return true;
}

void ResService::Stop() {
  if (!running_) return;
  // Each flag is raised under the mutex its thread waits on, so no thread
  // can test it and then miss the wake-up.
  {
    // stopping_ is also tested by threads that wait on simpleMutex_ and downloadMutex_, so those
    // two are locked and unlocked once after it is raised. A thread that had just read false is
    // then already waiting and receives the notify below; one that takes the mutex later sees
    // true.
    std::lock_guard<std::mutex> lock(loaderMutex_);
    stopping_.store(true, std::memory_order_release);
  }
  { std::lock_guard<std::mutex> lock(simpleMutex_); }
  { std::lock_guard<std::mutex> lock(downloadMutex_); }
  {
    std::lock_guard<std::mutex> lock(postMutex_);
    postStopping_.store(true, std::memory_order_release);
  }
  for (auto& entry : tasks_) entry.second->Cancel(false);
  {
    std::lock_guard<std::mutex> lock(activeMutex_);
    // The loader's current job came with a request and is not in tasks_, so the loop above does
    // not reach it.
    if (loaderTask_) loaderTask_->Cancel(false);
  }
  cancelActiveTransfers();
  loaderCond_.notify_all();
  simpleCond_.notify_all();
  postCond_.notify_all();
  downloadCond_.notify_all();
  loaderThread_.join();
  simpleThread_.join();
  postThread_.join();
  downloadThread_.join();
  running_ = false;
  releaseQueued();
}

// Listeners are freed without OperationCompleted. The record is deleted, not recycled, as the free
// list is emptied too.
void ResService::freeRequestAtStop(ResRequest* request) {
  for (auto& entry : request->listeners) {
    if (entry.first != 0 && entry.second) entry.second->Free();
    entry = {0, nullptr};
  }
  request->result.releaseLeftovers();
  delete request;
}

void ResService::releaseQueued() {
  // No worker runs: everything still queued is the main thread's.
  for (auto* in : {&simpleIn_, &postIn_}) {
    Task* task = nullptr;
    while (in->tryPop(task)) {
      tasks_.erase(task->getTaskId());
      task->Free();
    }
  }
  // The queues are drained, not pending_, because cancelled requests are no longer in the map. The
  // set keeps addresses of deleted records for comparison only; a pending request that was in none
  // of the queues is logged.
  std::unordered_set<ResRequest*> freed;
  auto drain = [&](CircularBuffer<ResRequest*>& queue) {
    ResRequest* request = nullptr;
    while (queue.tryPop(request)) {
      freed.insert(request);
      freeRequestAtStop(request);
    }
  };
  for (auto& queue : requestQueues_) drain(queue);
  drain(downloadQueue_);
  drain(completed_);
  for (auto& entry : pending_) {
    if (!freed.count(entry.second)) log("ResService: pending request %u was in no queue", entry.first);
  }
  pending_.clear();
  for (ResRequest* request : freeList_) delete request;
  freeList_.clear();
}

void ResService::ThreadFunSimpleResourceHandle() {
  FrameTrace::setThreadName("res loader");
  for (;;) {
    ResRequest* request = nullptr;
    {
      std::unique_lock<std::mutex> lock(loaderMutex_);
      loaderCond_.wait(lock, [this] {
        return stopping_.load(std::memory_order_acquire) || !requestQueues_[0].empty() ||
               !requestQueues_[1].empty() || !requestQueues_[2].empty();
      });
      if (stopping_.load(std::memory_order_acquire)) return;
      // The search starts at queue 0 each time, so a request waiting in queue 2 is passed over
      // while the other two hold anything.
      for (auto& queue : requestQueues_)
        if (queue.tryPop(request)) break;
    }
    if (!request) continue;
    // A cancelled request skips its work but is still pushed to the completed queue, so the main
    // thread can recycle it.
    if (!request->cancelled.load(std::memory_order_acquire)) {
      switch (request->type) {
        case ResLocalFile: {
          const std::string name = FrameTrace::enabled() ? "load " + request->path : std::string();
          FrameTrace::Scope trace(name.c_str());
          executeLocalRead(request);
          trace.setBytes(request->result.result == ResResultOk ? int64_t(request->result.size) : 0);
          break;
        }
        case ResHttpUrl: {
          const std::string name = FrameTrace::enabled() ? "http " + request->path : std::string();
          FrameTrace::Scope trace(name.c_str());
          ExcuteHttpRequest(request);
          break;
        }
        case ResTask: {
          FrameTrace::Scope trace("task");
          Task* task = request->result.task;
          request->result.result = ResResultStarted;
          if (!task) break;
          {
            // Checked under the lock Stop cancels under: either Stop sees
            // this job and cancels it, or the job sees the stop and is skipped.
            std::lock_guard<std::mutex> lock(activeMutex_);
            if (stopping_.load(std::memory_order_acquire)) break;
            loaderTask_ = task;
          }
          if (task->Do()) request->result.result = ResResultOk;
          // Cleared under the lock before the request is handed back: the main thread may then
          // free the job, and Stop must not find it here.
          std::lock_guard<std::mutex> lock(activeMutex_);
          loaderTask_ = nullptr;
          break;
        }
        case ResCdnDownload: {
          {
            std::lock_guard<std::mutex> lock(downloadMutex_);
            downloadQueue_.push(request);
          }
          downloadCond_.notify_one();
          // Goes to the next round without pushCompleted, because the record now belongs to the
          // download thread.
          continue;
        }
      }
    }
    pushCompleted(request);
  }
}

void ResService::executeLocalRead(ResRequest* request) {
  request->result.result = ResResultStarted;
  uint32_t size = 0;
  uint8_t* bytes = getFileDataFromFileSytem(request->path, &size, false);
  if (bytes) {
    // The request owns the buffer from here; what no listener keeps is freed when the record is
    // recycled.
    request->result.data = bytes;
    request->result.size = size;
    request->result.result = ResResultOk;
  } else {
    request->result.result = ResResultQueued;
  }
}

void ResService::runTaskQueue(CircularBuffer<Task*>& in, std::mutex& inMutex, std::condition_variable& cond,
                              CircularBuffer<Task*>& out, std::mutex& outMutex, const std::atomic<bool>& stop) {
  for (;;) {
    Task* task = nullptr;
    {
      std::unique_lock<std::mutex> lock(inMutex);
      cond.wait(lock, [&] { return stop.load(std::memory_order_acquire) || !in.empty(); });
      // Jobs still queued now are freed by Stop without running.
      if (stop.load(std::memory_order_acquire)) return;
      in.tryPop(task);
    }
    if (!task) continue;
    {
      FrameTrace::Scope trace("task");
      // Runs with neither queue locked, so jobs can be added and collected meanwhile. The result
      // of Do is not looked at: every job that ran goes to the out queue, where finishTasks ends
      // it on the main thread.
      task->Do();
    }
    std::lock_guard<std::mutex> lock(outMutex);
    out.push(task);
  }
}

void ResService::ThreadFunSimpleTaskHandle() {
  FrameTrace::setThreadName("res tasks");
  runTaskQueue(simpleIn_, simpleMutex_, simpleCond_, simpleOut_, simpleOutMutex_, stopping_);
}

void ResService::ThreadPostFunSimpleTaskHandle() {
  FrameTrace::setThreadName("res post tasks");
  runTaskQueue(postIn_, postMutex_, postCond_, postOut_, postOutMutex_, postStopping_);
}

// ---------------------------------------------------------------- checks

std::string ResService::validate() const {
  {
    // The queues are checked under their locks, one after the other. pending_, freeList_ and
    // tasks_ are read without any, so this belongs on the main thread.
    std::lock_guard<std::mutex> lock(loaderMutex_);
    for (const auto& queue : requestQueues_) {
      std::string problem = queue.validate();
      if (!problem.empty()) return "request queue: " + problem;
    }
  }
  {
    std::lock_guard<std::mutex> lock(completedMutex_);
    std::string problem = completed_.validate();
    if (!problem.empty()) return "completed queue: " + problem;
  }
  // A set drops duplicates, so a smaller size than the list's reveals a record recycled twice.
  std::unordered_set<const ResRequest*> free(freeList_.begin(), freeList_.end());
  if (free.size() != freeList_.size()) return "a request is twice on the free list";
  for (const auto& entry : pending_) {
    const ResRequest* request = entry.second;
    if (!request) return "null pending request";
    if (request->key != entry.first) return "pending request under another key";
    if (free.count(request)) return "a pending request is on the free list";
    if (request->cancelled.load()) return "a cancelled request is still pending";
  }
  if (!tasks_.validate()) return "task map out of order";
  for (const auto& entry : tasks_) {
    if (!entry.second || entry.second->getTaskId() != entry.first) return "task map entry under a wrong id";
  }
  return {};
}

}  // namespace kiln
