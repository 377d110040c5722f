#pragma once
// What the three connection workers share: the callback, the target, the
// connection flags, the main thread's receive and send buffers, reporting,
// queueing and delivery.
//
// Flag rules. The opening thread publishes its result (connectOk_, then
// connectFinished_) only after the worker's loop flags are set, so `connect`
// called from inside "OnNetAsyncConnected" always sees the connection as
// running and is refused instead of joining a live loop. The socket is
// claimed with exchange(-1) by whoever closes it; only that side logs the
// close and sets disconnected_, so one connection gives one onDisconnect.
// open_ turns true only when onConnect(true) has been raised: no packet is
// delivered before the connection was reported.
#include <atomic>
#include <cstdint>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "net/INetCallback.h"
#include "net/INetwork.h"
#include "net/NetBuffer.h"
#include "net/PISocket.h"
#include "net/PacketFraming.h"

namespace kiln {

class NetworkBase : public INetwork {
 public:
  ~NetworkBase() override;
  bool sendPacket(unsigned short command, const char* data, unsigned short length) override;
  bool sendPacket(const char* data, unsigned short length) override;
  void setFramePacket(int limit) override { packetLimit_ = limit; }

  // For tests: the connection reported open and not yet reported closed.
  bool isOpen() const { return open_; }
  bool validate() const;

 protected:
  explicit NetworkBase(INetCallback* callback);

  void logf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Records the target and the start of an attempt (main thread).
  void beginAttempt(const char* host, unsigned short port, unsigned int timeoutMs);
  // Starts a worker thread; false (attempt abandoned, logged) when the system
  // refuses a thread.
  template <class Body>
  bool startThread(std::thread& thread, Body body, const char* what) {
    try {
      thread = std::thread(std::move(body));
      return true;
    } catch (const std::system_error&) {
      threadRefused(what);
      return false;
    }
  }
  void threadRefused(const char* what);
  // Opening threads end an attempt with this.
  void publishConnectResult(bool ok);
  // The first part of every update(): raises onConnect and onDisconnect.
  // True when the connection is open for the rest of the update.
  bool reportEvents();
  // Claims the socket; the winner logs, closes it (or only shuts it down) and
  // sets disconnected_. False when someone else closed it first.
  bool closeSocketOnce(bool shutdownOnly);
  // Splits the main receive buffer; a protocol error closes the connection.
  SplitResult deliverPackets();
  // One poll of a non-blocking socket (Network0, Network1); false means the
  // connection must be closed.
  static bool socketStep(int fd, NetBuffer& receive, NetBuffer& send);

  // Closes the connection from the main thread (errors, overflows).
  virtual void closeFromMain() = 0;
  // The attempt succeeded: take the connection over (Network0 adopts the
  // opened socket). False when there is nothing to take.
  virtual bool adoptConnection() { return true; }
  // A disconnect request overtook the attempt: close the new connection
  // without a disconnection event.
  virtual void abandonConnection() = 0;

  std::unique_ptr<INetCallback> callback_;
  NetTarget target_;
  int packetLimit_ = 50;
  NetBuffer mainReceive_{NetBuffer::kReceiveCapacity};  // main thread only
  NetBuffer mainSend_{NetBuffer::kSendCapacity};        // main thread only

  std::atomic<int> socket_{-1};
  std::atomic<bool> connecting_{false};
  std::atomic<bool> connectFinished_{false};
  std::atomic<bool> connectOk_{false};
  std::atomic<bool> disconnected_{false};
  std::atomic<bool> stopping_{false};  // the worker is being destroyed

  // Main thread only.
  bool open_ = false;
  bool cancelRequested_ = false;
  // Changed by connect and by every close on the main thread; the splitter
  // stops when a callback changes it.
  uint32_t generation_ = 0;
  bool updating_ = false;  // a nested update() returns at once

  struct UpdateScope {
    explicit UpdateScope(bool& flag) : flag_(flag), entered_(!flag) { flag_ = true; }
    ~UpdateScope() {
      if (entered_) flag_ = false;
    }
    bool entered() const { return entered_; }
    bool& flag_;
    bool entered_;
  };
};

}  // namespace kiln
