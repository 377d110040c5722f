#pragma once
// The worker that polls a non-blocking socket from the main thread; only the
// opening runs on a thread of its own.
#include <atomic>
#include <thread>

#include "net/NetworkBase.h"

namespace kiln {

class Network0 final : public NetworkBase {
 public:
  // Takes ownership of the callback.
  explicit Network0(INetCallback* callback);
  ~Network0() override;

  void update() override;
  bool connect(const char* host, unsigned short port, unsigned int timeoutMs) override;
  void manualDisconnect() override;

 private:
  void closeFromMain() override;
  bool adoptConnection() override;
  void abandonConnection() override;

  std::thread connectThread_;
  // The opened socket, taken over by the update that reports the result.
  std::atomic<int> pendingSocket_{-1};
  // The last slice left another full slice buffered (main thread).
  bool fullSliceWaits_ = false;
};

}  // namespace kiln
