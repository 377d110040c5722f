#pragma once
// The worker that polls a non-blocking socket on a worker thread, woken once
// per update. The worker touches its own receive and send buffers only while
// it holds the mutex between a wake-up and its next wait; the main thread
// exchanges buffers under the same mutex while the worker waits.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "net/NetworkBase.h"

namespace kiln {

class Network1 final : public NetworkBase {
 public:
  // Takes ownership of the callback.
  explicit Network1(INetCallback* callback);
  ~Network1() override;

  void update() override;
  bool connect(const char* host, unsigned short port, unsigned int timeoutMs) override;
  void manualDisconnect() override;

 private:
  void run(const NetTarget& target);
  // Asks the worker to leave its loop (it closes the socket) and wakes it.
  void requestStop();
  void stopAndJoin();
  void closeFromMain() override;
  void abandonConnection() override;

  std::mutex mutex_;
  std::condition_variable wake_;
  bool wakeRequested_ = false;        // guarded by mutex_
  std::atomic<bool> running_{false};  // changed under mutex_
  std::atomic<bool> busy_{false};
  NetBuffer workerReceive_{NetBuffer::kReceiveCapacity};  // guarded by mutex_
  NetBuffer workerSend_{NetBuffer::kSendCapacity};        // guarded by mutex_
  std::thread worker_;
};

}  // namespace kiln
