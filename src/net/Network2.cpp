/*
 * Runs one connection with blocking calls on two threads beside the main one. Received bytes pass
 * from chunk_ through threadReceive_ into mainReceive_, from which update delivers packets.
 * Outgoing bytes collect in mainSend_ and reach the send thread when update swaps them into
 * threadSend_, so a queued packet waits for the next update. Any thread may end the connection
 * through disconnect, which makes both loops finish; the receive thread then joins the sender and
 * releases the descriptor.
 */
#include "net/Network2.h"

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>

namespace kiln {

Network2::Network2(INetCallback* callback) : NetworkBase(callback) {
  callback_->log("[net]---------Network2 Block IO-----------");
}

Network2::~Network2() {
  stopping_ = true;
  disconnect();
  // An opening in progress is not interrupted, so this join can last until openConnection returns.
  if (receiveThread_.joinable()) receiveThread_.join();
}

bool Network2::connect(const char* host, unsigned short port, unsigned int timeoutMs) {
  if (connecting_ || receiving_) return false;
  // The previous receive loop has ended (or is ending after a shutdown).
  if (receiveThread_.joinable()) receiveThread_.join();
  // With the old thread joined, nothing else uses these buffers and no lock is needed. Bytes left
  // from the previous connection would otherwise be read as the start of the new stream.
  mainReceive_.clear();
  mainSend_.clear();
  threadReceive_.clear();
  threadSend_.clear();
  beginAttempt(host, port, timeoutMs);
  return startThread(receiveThread_, [this, target = target_] { receiveLoop(target); }, "receive");
}

void Network2::receiveLoop(const NetTarget& target) {
  const int fd = openConnection(target, *callback_);
  if (fd < 0) {
    publishConnectResult(false);
    return;
  }
  // openConnection returns a non-blocking socket. Left that way, Recv and Send would spin through
  // the retry branches on EAGAIN instead of sleeping.
  unsigned long blocking = 0;
  if (PISocket::Ioctl(fd, FIONBIO, &blocking) != 0) {
    PISocket::Close(fd);
    publishConnectResult(false);
    return;
  }
  {
    // sending_ must be true before the send thread starts, or its first wait would return at once
    // and end the loop.
    std::lock_guard<std::mutex> lock(sendMutex_);
    sending_ = true;
    sendBusy_ = false;
  }
  receiving_ = true;
  socket_ = fd;
  // The destructor sets stopping_ before it claims the socket: one of the two
  // sides sees the other.
  if (stopping_) disconnect();
  try {
    sendThread_ = std::thread([this, fd] { sendLoop(fd); });
  } catch (const std::system_error&) {
    callback_->log("[net]----------cannot start the send thread----------");
    // The success is still published below, so unless the attempt was cancelled, the next update
    // raises onConnect(true) and then onDisconnect.
    disconnect();
  }
  // Published only once the loops' flags are set, so a connect from inside
  // "OnNetAsyncConnected" is refused rather than joining this thread.
  publishConnectResult(true);

  while (receiving_) {
    const int n = PISocket::Recv(fd, chunk_.get(), static_cast<int>(kChunkSize), 0);
    if (n > 0) {
      bool overflow;
      {
        std::lock_guard<std::mutex> lock(receiveMutex_);
        overflow = !threadReceive_.append(chunk_.get(), static_cast<uint32_t>(n));
        receivePending_.store(true, std::memory_order_release);
      }
      if (overflow) {
        callback_->log("[net]----------Recv buffer overflow----------");
        // A lost chunk would leave the packet lengths out of step with the stream, so the
        // connection ends instead.
        disconnect();
      }
    } else if (n < 0 && isRetryableSocketError(PISocket::Errno())) {
      continue;
    } else {
      // After a shutdown from another thread the failed read is expected.
      if (socket_.load() == fd) callback_->log("[net]----------Recv error----------");
      // A result of 0, the peer's orderly close, takes this branch too.
      disconnect();
    }
  }
  if (socket_.load() == fd) {
    callback_->log("[net]----------Recv close loop end----------");
    disconnect();
  }
  {
    std::lock_guard<std::mutex> lock(sendMutex_);
    sending_ = false;
  }
  sendWake_.notify_all();
  if (sendThread_.joinable()) sendThread_.join();
  PISocket::Close(fd);
}

// Sends one handed-over batch at a time with the mutex released, so update never waits behind a
// blocked Send.
void Network2::sendLoop(int fd) {
  std::unique_lock<std::mutex> lock(sendMutex_);
  for (;;) {
    sendWake_.wait(lock, [this] { return !sending_ || !threadSend_.empty(); });
    // Tested before any sending, so bytes still queued when the connection closes are discarded.
    if (!sending_) break;
    sendBusy_ = true;
    lock.unlock();
    // Only this thread touches threadSend_ while sendBusy_ is set.
    bool ok = true;
    uint32_t sent = 0;
    // Send may accept only part: of 1000 bytes with 600 taken, the next call starts at offset 600
    // with 400 left.
    while (sent < threadSend_.size()) {
      const int n = PISocket::Send(fd, threadSend_.data() + sent, static_cast<int>(threadSend_.size() - sent),
                                   MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<uint32_t>(n);
      } else if (n < 0 && isRetryableSocketError(PISocket::Errno())) {
        continue;
      } else {
        ok = false;
        break;
      }
    }
    // disconnect locks sendMutex_ itself, so it must run before the lock is taken again. It clears
    // sending_, which ends the loop at the next wait.
    if (!ok) {
      if (socket_.load() == fd) callback_->log("[net]----------send  error----------");
      disconnect();
    }
    lock.lock();
    threadSend_.clear();
    sendBusy_ = false;
  }
}

// May run more than once for a connection: only one caller claims the socket, and clearing the
// flags again changes nothing. The caller must not hold sendMutex_.
void Network2::disconnect() {
  closeSocketOnce(true);
  receiving_ = false;
  {
    // Changed under the mutex so that the send thread cannot miss the wake-up between testing its
    // condition and falling asleep.
    std::lock_guard<std::mutex> lock(sendMutex_);
    sending_ = false;
  }
  sendWake_.notify_all();
}

void Network2::update() {
  UpdateScope scope(updating_);
  if (!scope.entered() || !reportEvents()) return;
  if (!receiving_ || !sending_) return;
  bool overflow = false;
  if (receivePending_.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(receiveMutex_);
    // Cleared under the lock the receive thread sets it under, so bytes appended after this take
    // raise it again.
    receivePending_.store(false, std::memory_order_relaxed);
    if (!mainReceive_.takeAll(threadReceive_)) {
      threadReceive_.clear();
      overflow = true;
    }
  }
  if (overflow) {
    callback_->log("[net] ---processCommands buffer overflow----\n");
    closeFromMain();
    return;
  }
  if (!mainReceive_.empty()) {
    const SplitResult result = deliverPackets();
    if (result.interrupted || result.protocolError) return;
  }
  if (!mainSend_.empty()) {
    bool handed = false;
    {
      std::lock_guard<std::mutex> lock(sendMutex_);
      // A new batch is handed over only after the previous one is finished. Until then packets
      // stay in mainSend_, which keeps their order.
      if (!sendBusy_ && threadSend_.empty()) {
        threadSend_.swap(mainSend_);
        handed = true;
      }
    }
    if (handed) sendWake_.notify_one();
  }
}

void Network2::manualDisconnect() {
  callback_->log("[net]----------manualDisconnect---------");
  if (connecting_) {
    cancelRequested_ = true;
    return;
  }
  // When the call comes from inside onRecv, the changed generation stops the packet splitting that
  // is under way.
  ++generation_;
  mainReceive_.clear();
  const bool closed = closeSocketOnce(true);
  // While idle a disconnect request is answered as by Network0; while a
  // connection is open its own close (by whichever thread claimed the
  // socket) is the one reported.
  if (!closed && !open_) disconnected_ = true;
  disconnect();
}

void Network2::closeFromMain() {
  ++generation_;
  mainReceive_.clear();
  disconnect();
}

void Network2::abandonConnection() {
  disconnect();
  if (receiveThread_.joinable()) receiveThread_.join();
  // Cleared only after the join, because closing the socket set it and the receive thread could
  // still have done so.
  disconnected_ = false;
}

}  // namespace kiln
