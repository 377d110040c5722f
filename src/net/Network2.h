#pragma once
// The worker with blocking I/O: the opening thread becomes the receive loop
// and starts a send thread. The receive thread owns the send thread and the
// descriptor: closing from elsewhere only shuts the connection down (which
// ends the blocked calls), and the receive thread releases the descriptor
// after both loops have ended, so its number cannot be reused under a
// blocked call.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "net/NetworkBase.h"

namespace kiln {

class Network2 final : public NetworkBase {
 public:
  static constexpr uint32_t kChunkSize = 8192;

  // Takes ownership of the callback.
  explicit Network2(INetCallback* callback);
  ~Network2() override;

  void update() override;
  bool connect(const char* host, unsigned short port, unsigned int timeoutMs) override;
  void manualDisconnect() override;

 private:
  void receiveLoop(const NetTarget& target);
  void sendLoop(int fd);
  // The disconnect procedure; safe from any of the threads.
  void disconnect();
  void closeFromMain() override;
  void abandonConnection() override;

  std::mutex receiveMutex_;
  NetBuffer threadReceive_{NetBuffer::kReceiveCapacity};  // guarded by receiveMutex_
  // Set with receiveMutex_ held when threadReceive_ gains bytes, cleared when
  // update takes them: update locks only when there is something to take,
  // instead of contending with the receive thread on every call.
  std::atomic<bool> receivePending_{false};

  std::mutex sendMutex_;
  std::condition_variable sendWake_;
  NetBuffer threadSend_{NetBuffer::kSendCapacity};  // guarded by sendMutex_ unless sendBusy_
  bool sendBusy_ = false;                           // guarded by sendMutex_

  std::atomic<bool> receiving_{false};
  std::atomic<bool> sending_{false};  // changed under sendMutex_
  std::unique_ptr<char[]> chunk_{new char[kChunkSize]};  // the receive thread's
  std::thread receiveThread_;
  std::thread sendThread_;  // started and joined by the receive thread
};

}  // namespace kiln
