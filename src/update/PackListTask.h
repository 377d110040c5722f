#pragma once
// Fetches the remote pack list into memory on the resource service's
// simple-task thread. The body is capped (a list larger than the cap is a
// failure, and the transfer stops as soon as it passes it), and only a 2xx
// answer counts: an error page is never taken for a list.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "resource/Task.h"

namespace kiln {

struct TransferControl;

class PackListTask : public Task {
 public:
  // ok, the body, the HTTP status (0 when none arrived).
  using Completion = std::function<void(bool ok, const std::string& body, long status)>;

  PackListTask(std::string url, size_t maxBytes, Completion completion);
  ~PackListTask() override;

  bool Do() override;
  void Finish() override;
  // From any thread: the transfer fails within about a second.
  void Cancel(bool byUser) override;

  bool tooLarge() const { return tooLarge_; }

 private:
  static size_t write(const void* bytes, size_t size, size_t count, void* task);

  std::string url_;
  size_t maxBytes_;
  Completion completion_;
  std::shared_ptr<TransferControl> control_;
  std::string body_;
  long status_ = 0;
  bool ok_ = false;
  bool tooLarge_ = false;
};

}  // namespace kiln
