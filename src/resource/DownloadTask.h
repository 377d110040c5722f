#pragma once
// A file download on the simple-task thread: into a file (resuming a
// partial one) or into memory. Made by ResService::downHttpFile.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "resource/Task.h"

namespace kiln {

class ResService;
struct TransferControl;

class DownloadTask : public Task {
 public:
  // ok, the body (null when empty or saved; a zero follows it that the
  // length does not count), its length, cancelled by a caller.
  using Completion = std::function<void(bool ok, const char* bytes, uint32_t length, bool cancelledByUser)>;

  // speedLimitKb <= 0: none.
  DownloadTask(ResService* service, std::string url, std::string savePath, Completion completion, long speedLimitKb);
  ~DownloadTask() override;

  bool Do() override;
  void Finish() override;
  // Stops the transfer from any thread: it fails within about a second.
  void Cancel(bool byUser) override;
  void setLimitSpeed(long kbPerSecond) override;

  const std::string& url() const { return url_; }
  const std::string& savePath() const { return savePath_; }
  bool result() const { return result_; }
  bool cancelled() const { return cancelled_.load(); }

 private:
  ResService* service_;
  std::string url_;
  std::string savePath_;
  Completion completion_;
  std::shared_ptr<TransferControl> control_;  // steers the transfer from the main thread
  std::atomic<long> speedLimitKb_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> cancelledByUser_{false};
  bool result_ = false;
  std::vector<uint8_t> body_;
};

}  // namespace kiln
