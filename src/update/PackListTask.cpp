/*
 * Downloads a remote text over HTTP into a size-capped memory buffer. Do runs the transfer, during
 * which write collects the bytes through the task pointer given to the wrapper; Finish then hands
 * the stored outcome to the completion. Cancel raises a flag that Do tests before starting and
 * shares with the wrapper.
 */
#include "update/PackListTask.h"

#include "engine/core/Log.h"
#include "update/LibcurlWrapper.h"

namespace kiln {
namespace {
constexpr long kConnectTimeoutMs = 5000;
}  // namespace

PackListTask::PackListTask(std::string url, size_t maxBytes, Completion completion)
    : url_(std::move(url)),
      maxBytes_(maxBytes),
      completion_(std::move(completion)),
      control_(std::make_shared<TransferControl>()) {}

PackListTask::~PackListTask() = default;

size_t PackListTask::write(const void* bytes, size_t size, size_t count, void* data) {
  auto* self = static_cast<PackListTask*>(data);
  const size_t length = size * count;
  // body_ never outgrows maxBytes_, so this subtraction cannot wrap. With a cap of 100 and 90
  // bytes held, 10 more fit and 11 stop the transfer.
  if (length > self->maxBytes_ - self->body_.size()) {
    self->tooLarge_ = true;
    return 0;  // stops the transfer
  }
  self->body_.append(static_cast<const char*>(bytes), length);
  return length;
}

bool PackListTask::Do() {
  ok_ = false;
  if (control_->cancelled.load()) return false;
  LibcurlWrapper http(control_);
  // The connect phase is bounded; the body then by the stall timeout.
  if (!http.Init(kConnectTimeoutMs, 0)) return false;
  http.setWriteFunc(&PackListTask::write, 0, this);
  ok_ = http.SendRequest(url_, {}, nullptr, nullptr) && !tooLarge_;
  status_ = http.responseCode();
  if (tooLarge_) log("remote pack list %s is larger than %zu bytes", url_.c_str(), maxBytes_);
  // Drops the partial body of a broken transfer before Finish can pass it on.
  if (!ok_) body_.clear();
  return ok_;
}

void PackListTask::Finish() {
  if (completion_) completion_(ok_, body_, status_);
}

void PackListTask::Cancel(bool) { control_->cancelled = true; }

}  // namespace kiln
