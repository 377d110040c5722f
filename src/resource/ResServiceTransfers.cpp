// The resource service's HTTP work: URL fetches on the loader thread,
// content-network and background downloads on the download thread, the
// adaptive download limit, and the HTTP jobs of the task threads.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "engine/app/Director.h"
#include "engine/app/Scheduler.h"
#include "engine/core/FrameTrace.h"
#include "engine/core/Log.h"
#include "engine/core/Thread.h"
#include "engine/io/FileUtils.h"
#include "engine/script/LuaEngine.h"
#include "resource/CompressedData.h"
#include "resource/DownloadTask.h"
#include "resource/HttpTask.h"
#include "resource/ResService.h"
#include "resource/ResServiceInternal.h"
#include "resource/UpdateFileSource.h"
#include "update/DownloadFileSink.h"
#include "update/LibcurlWrapper.h"
#include "update/Md5.h"
#include "update/PathTool.h"
#include "update/SafePath.h"

namespace kiln {

namespace resservice {

void httpGlobalInit() { LibcurlWrapper::globalInit(); }
void httpGlobalCleanup() { LibcurlWrapper::globalCleanup(); }

int relayProgress(void* service, uint32_t bytesSinceLastReport, uint32_t total) {
  // Counts above INT32_MAX are capped because the service takes ints: 3,000,000,000 bytes are
  // reported as 2147483647 rather than as a negative number.
  const auto clamp = [](uint32_t v) { return static_cast<int>(std::min<uint32_t>(v, INT32_MAX)); };
  static_cast<ResService*>(service)->NotifyUpdateProgressInfo(clamp(bytesSinceLastReport), clamp(total));
  return 0;
}

void postScriptCall(const char* function, const std::string& argument) {
  // The name and the argument are copied into the closure, since it may run after the caller's
  // strings are gone. The script engine is looked up only when the closure runs, so a call that
  // outlives the engine does nothing.
  auto call = [name = std::string(function), argument] {
    if (!LuaEngine::hasInstance()) return;
    LuaStack* stack = LuaEngine::getInstance()->getLuaStack();
    stack->pushString(argument.c_str(), argument.size());
    stack->executeGlobalFunction(name.c_str(), 1);
  };
  if (Director::hasInstance()) {
    Director::getInstance()->getScheduler()->performFunctionInMainThread(std::move(call));
  } else if (isMainThread()) {
    // With no director there is no scheduler to post to: the main thread makes the call at once,
    // and a call from a worker is dropped, because the script must not run there.
    call();
  }
}

}  // namespace resservice

namespace {

constexpr long kConnectTimeoutMs = 5000;
constexpr int kFirstBackoffSeconds = 5;
constexpr int kMaxBackoffSeconds = 300;

// The bytes in a malloc'd buffer with a terminating zero the size leaves out.
uint8_t* copyWithZero(const uint8_t* bytes, size_t length) {
  // A length of 0 still gives a one-byte buffer, so a null result means only that the allocation
  // failed. Whoever ends up with the buffer must release it with free(), not delete.
  auto* out = static_cast<uint8_t*>(std::malloc(length + 1));
  if (!out) return nullptr;
  if (length) std::memcpy(out, bytes, length);
  out[length] = 0;
  return out;
}

// base + "/" + version + "/" (unless the version is "0") + name + "?version=" + digest.
std::string contentUrl(UpdateFileSource& source, const std::string& name, const std::string& digest) {
  std::string url = source.GetCDNPath();
  const std::string version = source.GetRemoteFileVersion(name);
  // With version "12" and name "a.png" the base is followed by "/12/a.png?version=" and the
  // digest; without a version directory the name follows the base directly, with no slash added.
  if (!version.empty() && version != "0") url += "/" + version + "/";
  return url + name + "?version=" + digest;
}

}  // namespace

// Registers the transfer so that a stop can cancel it. False means the service is stopping and
// nothing was registered: the caller must not start the transfer and owes no endTransfer.
bool ResService::beginTransfer(const std::shared_ptr<TransferControl>& control) {
  std::lock_guard<std::mutex> lock(activeMutex_);
  // Checked under the lock Stop cancels under (see the loader's jobs).
  if (stopping_.load(std::memory_order_acquire)) return false;
  activeTransfers_.push_back(control);
  return true;
}

void ResService::endTransfer(const std::shared_ptr<TransferControl>& control) {
  std::lock_guard<std::mutex> lock(activeMutex_);
  activeTransfers_.erase(std::remove(activeTransfers_.begin(), activeTransfers_.end(), control),
                         activeTransfers_.end());
}

void ResService::cancelActiveTransfers() {
  std::lock_guard<std::mutex> lock(activeMutex_);
  // Only sets a flag that the transfer shares through its control. The entry stays listed until
  // the thread running the transfer calls endTransfer.
  for (auto& control : activeTransfers_) control->cancelled = true;
}

// ---------------------------------------------------------------- URL fetch (loader)

void ResService::ExcuteHttpRequest(ResRequest* request) {
  request->result.result = ResResultStarted;
  // A path that starts with "http" is taken as a full URL; any other is appended to the remote
  // base as it stands.
  const std::string url = request->path.compare(0, 4, "http") == 0 ? request->path : GetRemoteUrlPath() + request->path;
  const int32_t timeoutMs = request->extra ? request->extra->timeoutMs : kMemoryFetchTimeoutMs;
  // The save path decides where the body goes: into that file, with the result's data and size
  // left alone, or, when there is none, into a buffer handed over in the result.
  const std::string savePath = request->extra ? request->extra->savePath : std::string();

  auto control = std::make_shared<TransferControl>();
  if (!beginTransfer(control)) {
    request->result.result = ResResultFailed;
    return;
  }
  LibcurlWrapper http(control);
  bool ok = http.Init(kConnectTimeoutMs, timeoutMs);
  if (ok && request->reportProgress) http.setProgressFunc(&resservice::relayProgress, this);
  std::vector<uint8_t> body;
  bool sent = false;
  if (ok && !savePath.empty()) {
    // Resumes a partial file: the transfer asks for the bytes after what it
    // holds, and starts over when the server sends the whole file.
    DownloadFileSink file;
    if (!file.open(savePath)) {
      setWriteError(true, "ExcuteHttpRequest");
      ok = false;
    } else {
      file.attach(http);
      ok = sent = http.SendRequest(url, {}, nullptr, nullptr);
      // close() stands on the left so that it runs after a failed transfer too; with ok first, the
      // && would skip it.
      ok = file.close() && ok;
      if (file.writeFailed()) setWriteError(true, "FileHttpWriteFunc");
    }
  } else if (ok) {
    ok = sent = http.SendRequest(url, {}, nullptr, &body);
  }
  endTransfer(control);
  // A stop turns even a completed fetch into a failure. The log line is for a transfer that failed
  // or never began; trouble with the file is reported through setWriteError instead.
  if (!ok || isStopping()) {
    if (!sent) log("ResService: fetch failed: %s (%s)", url.c_str(), http.errorText().c_str());
    request->result.result = ResResultFailed;
    return;
  }
  if (savePath.empty()) {
    request->result.data = copyWithZero(body.data(), body.size());
    request->result.size = static_cast<uint32_t>(body.size());
  }
  request->result.result = ResResultOk;
}

// ---------------------------------------------------------------- downloads (download thread)

void ResService::DownloadSpeedAdapt(size_t bytes) {
  // A transfer under a limit cannot show how fast the line really is, so the 17th call after the
  // count was zeroed drops the limit. At 0 the callers use the updater's own speed until a new
  // rate is measured.
  if (++transferCount_ > 16) {
    downloadLimit_.store(0, std::memory_order_relaxed);
    transferCount_ = 0;
    log("download unlimit!");
  }
  // A limit above 160 stays until the count drops it, and a body of 256 KB or less is too small to
  // judge the line by.
  if (downloadLimit_.load(std::memory_order_relaxed) > 160 || bytes <= 262144) return;
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - transferStart_).count();
  // Too short to measure: a rate from it would be meaningless (or infinite).
  if (elapsed <= 0.001) return;
  // The rate is in KB/s: 1048576 bytes in 4 s are 1024 / 4 = 256. The cap keeps the conversion to
  // int below in range.
  const double rate = std::min(static_cast<double>(bytes / 1024) / elapsed, static_cast<double>(INT_MAX));
  // Above 400 the limit is 95% of the rate, otherwise 80% with a floor of 95: a rate of 500 gives
  // 475, 256 gives 204, and 100 gives 80, which is raised to 95.
  int limit = rate > 400 ? static_cast<int>(rate * 0.95) : static_cast<int>(rate * 0.8);
  if (rate <= 400 && limit <= 94) limit = 95;
  downloadLimit_.store(limit, std::memory_order_relaxed);
  log("download limit %d", limit);
  // After a rate below 200 the count starts at 14, so the third call from here drops the limit
  // unless another measurement sets the count again first. A faster line starts from 0.
  transferCount_ = rate < 200 ? 14 : 0;
}

void ResService::ExcuteDownloadRequest(ResRequest* request) {
  request->result.result = ResResultStarted;
  std::shared_ptr<UpdateFileSource> source = updateFileSource();
  const std::string& name = request->path;
  const std::string savePath = request->extra ? request->extra->savePath : std::string();
  const std::string digest = source->GetRemoteFileMD5(name);
  // The digest is needed twice, in the URL and to check the body, so without a well-formed one
  // nothing is requested.
  if (savePath.empty() || !isMd5Text(digest)) {
    log("ResService: no digest or no target to download %s", name.c_str());
    request->result.result = ResResultFailed;
    return;
  }
  const std::string url = contentUrl(*source, name, digest);
  auto control = std::make_shared<TransferControl>();
  if (!beginTransfer(control)) {
    request->result.result = ResResultFailed;
    return;
  }
  LibcurlWrapper http(control);
  // extra cannot be null here: a save path that is not empty can only have come from it.
  bool ok = http.Init(kConnectTimeoutMs, request->extra->timeoutMs);
  if (ok) {
    const int adaptive = downloadLimit_.load(std::memory_order_relaxed);
    // A measured limit goes before the updater's speed, which applies while none is set.
    http.setSpeedLimit(adaptive > 0 ? adaptive : source->GetDownloadSpeed());
    if (request->reportProgress) http.setProgressFunc(&resservice::relayProgress, this);
  }
  std::vector<uint8_t> body;
  ok = ok && http.SendRequest(url, {}, nullptr, &body);
  endTransfer(control);
  if (!ok || isStopping()) {
    if (!ok) log("ResService: download failed: %s (%s)", url.c_str(), http.errorText().c_str());
    request->result.result = ResResultFailed;
    return;
  }
  // Checked before the good copy is touched: a wrong body never replaces it.
  if (!md5TextEquals(md5HexUpper(body.data(), body.size()), digest)) {
    log("ResService: downloaded %s does not match its digest %s", name.c_str(), digest.c_str());
    // The answer is not used, since the request fails either way; the download thread's loop
    // decides about a second attempt.
    source->RefreshLocalFileInfo(savePath, false);
    request->result.result = ResResultFailed;
    return;
  }
  // Measured before the save, so that time spent writing to disk does not lower the rate.
  if (!body.empty()) DownloadSpeedAdapt(body.size());
  if (!PathTool::SaveDataToFile(savePath, body.data(), body.size())) {
    log("ResService: cannot save %s", savePath.c_str());
    request->result.result = ResResultFailed;
    return;
  }
  if (!source->RefreshLocalFileInfo(savePath, false)) {
    request->result.result = ResResultFailed;
    return;
  }
  // The saved file stays as received; its user gets the contents.
  Data inflated;
  if (getRealFileData(body.data(), body.size(), inflated)) {
    // A true answer with null data fails the request, although the file has been saved and
    // recorded by now.
    if (inflated.isNull()) {
      request->result.result = ResResultFailed;
      return;
    }
    request->result.data = copyWithZero(inflated.getBytes(), inflated.getSize());
    request->result.size = static_cast<uint32_t>(inflated.getSize());
  } else {
    request->result.data = copyWithZero(body.data(), body.size());
    request->result.size = static_cast<uint32_t>(body.size());
  }
  request->result.result = ResResultOk;
}

// Fetches one file of the background list to disk. True lets the loop go on to the next file at
// once; false brings a second attempt and, if that fails too, the backoff.
bool ResService::ExcuteDownloadFileRequest(const std::string& name) {
  std::shared_ptr<UpdateFileSource> source = updateFileSource();
  std::optional<std::string> savePath = patchsPathFor(name);
  if (!savePath) {
    // Reported as true although nothing was fetched: the name is skipped, and neither another
    // attempt nor a wait would change its path.
    source->GiveUpDownloadFile(name);
    return true;
  }
  const std::string digest = source->GetRemoteFileMD5(name);
  const std::string url = contentUrl(*source, name, digest);
  auto control = std::make_shared<TransferControl>();
  if (!beginTransfer(control)) return false;
  LibcurlWrapper http(control);
  // A connect limit, and no whole-transfer limit: the stall timeout ends a
  // silent connection.
  bool ok = http.Init(kConnectTimeoutMs, 0);
  if (ok) {
    const int adaptive = downloadLimit_.load(std::memory_order_relaxed);
    http.setSpeedLimit(adaptive > 0 ? adaptive : source->GetDownloadSpeed());
  }
  std::vector<uint8_t> body;
  ok = ok && http.SendRequest(url, {}, nullptr, &body);
  endTransfer(control);
  if (!ok || isStopping()) {
    if (!ok) log("ResService: background download failed: %s (%s)", url.c_str(), http.errorText().c_str());
    // Counted by the updater like a wrong body: it switches networks and in
    // the end gives the file up instead of having it asked for forever.
    if (!ok && !isStopping()) source->DownloadFileFailed(name);
    return false;
  }
  if (!isMd5Text(digest) || !md5TextEquals(md5HexUpper(body.data(), body.size()), digest)) {
    // Not saved; the updater's own check of the file decides between a
    // retry from its fallback network and giving the file up.
    log("ResService: downloaded %s does not match its digest %s", name.c_str(), digest.c_str());
    return source->RefreshLocalFileInfo(*savePath, true);
  }
  if (!body.empty()) DownloadSpeedAdapt(body.size());
  if (!PathTool::SaveDataToFile(*savePath, body.data(), body.size())) {
    log("ResService: cannot save %s", savePath->c_str());
    return false;
  }
  return source->RefreshLocalFileInfo(*savePath, true);
}

bool ResService::backgroundDownloadAllowed(UpdateFileSource& source) {
  // The updater is asked until it first agrees. The yes is then kept, so a later refusal does not
  // stop background downloads.
  if (!canDownload_) canDownload_ = source.CanDownload();
  return canDownload_;
}

void ResService::ThreadHttpDownloadHandle() {
  using Clock = std::chrono::steady_clock;
  FrameTrace::setThreadName("res download");
  for (;;) {
    ResRequest* request = nullptr;
    {
      std::lock_guard<std::mutex> lock(downloadMutex_);
      if (stopping_.load(std::memory_order_acquire)) return;
      downloadWake_ = false;
      downloadQueue_.tryPop(request);
    }
    if (request) {
      const std::string traceName = FrameTrace::enabled() ? "download " + request->path : std::string();
      FrameTrace::Scope trace(traceName.c_str());
      transferStart_ = Clock::now();
      ExcuteDownloadRequest(request);
      if (request->result.result != ResResultOk && !isStopping()) {
        transferStart_ = Clock::now();
        ExcuteDownloadRequest(request);
      }
      trace.setBytes(request->result.result == ResResultOk ? int64_t(request->result.size) : 0);
      pushCompleted(request);
      continue;
    }
    std::shared_ptr<UpdateFileSource> source = updateFileSource();
    if (Clock::now() >= nextBackgroundAttempt_ && backgroundDownloadAllowed(*source)) {
      const std::string name = source->GetDownloadFile();
      if (!name.empty()) {
        const std::string traceName = FrameTrace::enabled() ? "download " + name : std::string();
        FrameTrace::Scope trace(traceName.c_str());
        transferStart_ = Clock::now();
        bool ok = ExcuteDownloadFileRequest(name);
        if (!ok && !isStopping()) {
          transferStart_ = Clock::now();
          ok = ExcuteDownloadFileRequest(name);
        }
        if (ok) {
          backoffSeconds_ = 0;
        } else if (!isStopping()) {
          // The network or the server is down: wait before the next file
          // instead of asking again at once.
          backoffSeconds_ = backoffSeconds_ ? std::min(backoffSeconds_ * 2, kMaxBackoffSeconds) : kFirstBackoffSeconds;
          nextBackgroundAttempt_ = Clock::now() + std::chrono::seconds(backoffSeconds_);
          log("ResService: background download of %s failed; next try in %d s", name.c_str(), backoffSeconds_);
        }
        continue;
      }
    }
    std::unique_lock<std::mutex> lock(downloadMutex_);
    // Looked at again under the lock: a request queued meanwhile, or a
    // signal, is not left waiting for the next one.
    auto ready = [this] {
      return stopping_.load(std::memory_order_acquire) || !downloadQueue_.empty() || downloadWake_;
    };
    if (Clock::now() < nextBackgroundAttempt_) {
      downloadCond_.wait_until(lock, nextBackgroundAttempt_, ready);
    } else {
      downloadCond_.wait(lock, ready);
    }
  }
}

// ---------------------------------------------------------------- HTTP jobs

DownloadTask* ResService::downHttpFile(const std::string& url, DownloadCompletion completion,
                                       const std::string& savePath, ProgressListener progress, long speedLimitKb) {
  // Added before the task is queued, so that the listener is in place for the first report.
  AddUpdateProgressListner(std::move(progress));
  const std::string full = url.compare(0, 4, "http") == 0 ? url : GetRemoteUrlPath() + url;
  auto* task = new DownloadTask(this, full, savePath, std::move(completion), speedLimitKb);
  DoAsyncTask(task);
  // The service disposes of the task through Free() when it is done, so the caller may use this
  // pointer, for example to cancel, only until then.
  return task;
}

void ResService::postHttpTask(const std::string& url, const std::map<std::string, std::string>& fields, int handler,
                              long connectTimeoutMs, long timeoutMs) {
  // No pointer goes back to the caller, so a single post cannot be cancelled from outside.
  DoAsyncPostTask(new HttpTask(url, fields, handler, connectTimeoutMs, timeoutMs));
}

}  // namespace kiln
