/*
 * A transfer runs in Do, either into body_ when savePath_ is empty or through a DownloadFileSink
 * to disk, and Finish then hands result_ and body_ to the completion. Cancel and setLimitSpeed may
 * come while Do runs, so they touch only atomic members and the shared control_ that steers the
 * transfer. Finish must follow Do, since it reports whatever result_ and body_ hold.
 */
#include "resource/DownloadTask.h"

#include "resource/ResService.h"
#include "resource/ResServiceInternal.h"
#include "update/DownloadFileSink.h"
#include "update/LibcurlWrapper.h"

namespace kiln {

DownloadTask::DownloadTask(ResService* service, std::string url, std::string savePath, Completion completion,
                           long speedLimitKb)
    : service_(service),
      url_(std::move(url)),
      savePath_(std::move(savePath)),
      completion_(std::move(completion)),
      control_(std::make_shared<TransferControl>()),
      speedLimitKb_(speedLimitKb) {}

DownloadTask::~DownloadTask() = default;

bool DownloadTask::Do() {
  result_ = false;
  if (cancelled_.load()) return false;
  LibcurlWrapper http(control_);
  // No whole-transfer timeout for files of any size; a silent connection
  // still fails after the transfer layer's stall timeout.
  if (!http.Init(0, 0)) return false;
  const long limit = speedLimitKb_.load();
  if (limit > 0) http.setSpeedLimit(limit);
  if (savePath_.empty()) {
    result_ = http.SendRequest(url_, {}, nullptr, &body_);
    return result_;
  }
  DownloadFileSink file;
  if (!file.open(savePath_)) {
    service_->setWriteError(true, "_limitspeed");
    return false;
  }
  http.setProgressFunc(&resservice::relayProgress, service_);
  file.attach(http);
  const bool sent = http.SendRequest(url_, {}, nullptr, nullptr);
  // Closing counts toward the result: a complete transfer whose file fails to close is still a
  // failure.
  const bool closed = file.close();
  if (file.writeFailed()) service_->setWriteError(true, "FileHttpWriteFunc");
  result_ = sent && closed;
  return result_;
}

void DownloadTask::Finish() {
  if (!completion_) return;
  const uint32_t length = static_cast<uint32_t>(body_.size());
  const char* bytes = nullptr;
  if (!body_.empty()) {
    // The length was taken before this, so a 5-byte body reports 5 while the buffer holds 6.
    body_.push_back(0);  // the terminating zero the length leaves out
    bytes = reinterpret_cast<const char*>(body_.data());
  }
  completion_(result_, bytes, length, cancelledByUser_.load());
}

void DownloadTask::Cancel(bool byUser) {
  if (byUser) cancelledByUser_ = true;
  // This flag stops a task that has not begun; control_ stops one already running.
  cancelled_ = true;
  control_->cancelled = true;
}

void DownloadTask::setLimitSpeed(long kbPerSecond) {
  if (cancelled_.load()) return;
  speedLimitKb_ = kbPerSecond;
  control_->speedLimitBytesPerSecond =
      kbPerSecond > 0 && kbPerSecond < INT64_MAX / 1024 ? static_cast<int64_t>(kbPerSecond) * 1024 : 0;
}

}  // namespace kiln
