#include "net/Network1.h"

namespace kiln {

Network1::Network1(INetCallback* callback) : NetworkBase(callback) {
  callback_->log("[net]---------Network1 select-----------");
}

Network1::~Network1() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    running_ = false;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

bool Network1::connect(const char* host, unsigned short port, unsigned int timeoutMs) {
  if (connecting_ || running_) return false;
  stopAndJoin();
  mainReceive_.clear();
  mainSend_.clear();
  workerReceive_.clear();
  workerSend_.clear();
  beginAttempt(host, port, timeoutMs);
  return startThread(worker_, [this, target = target_] { run(target); }, "worker");
}

void Network1::run(const NetTarget& target) {
  const int fd = openConnection(target, *callback_);
  if (fd < 0) {
    publishConnectResult(false);
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  socket_ = fd;
  if (stopping_) {
    closeSocketOnce(false);
    return;
  }
  running_ = true;
  wakeRequested_ = false;
  // Published only now that running_ is set, so a connect from inside
  // "OnNetAsyncConnected" is refused rather than joining this thread.
  publishConnectResult(true);
  while (running_) {
    busy_ = false;
    wake_.wait(lock, [this] { return wakeRequested_ || !running_; });
    if (!running_) break;
    wakeRequested_ = false;
    busy_ = true;
    if (!socketStep(fd, workerReceive_, workerSend_)) {
      closeSocketOnce(false);
      running_ = false;
    }
  }
  busy_ = false;
  if (socket_.load() >= 0) closeSocketOnce(false);
}

void Network1::update() {
  UpdateScope scope(updating_);
  if (!scope.entered() || !reportEvents()) return;
  if (!running_) return;
  if (!mainReceive_.empty()) {
    const SplitResult result = deliverPackets();
    if (result.interrupted || result.protocolError) return;
    // A full slice means more packets wait in the main buffer: with nothing
    // to send, the worker need not be woken (a futex wake per update) until
    // they are delivered. A partial packet never reaches the limit, so the
    // stream is always fetched further once the buffer is drained.
    if (result.delivered >= packetLimit_ && mainSend_.empty()) return;
  }
  if (busy_) return;
  bool alreadyWoken = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!mainReceive_.takeAll(workerReceive_)) {
      // More than the main buffer can ever hold: the stream is lost.
      workerReceive_.clear();
      mainReceive_.clear();
      ++generation_;
      running_ = false;
    }
    // Bytes that do not fit behind the worker's unsent ones wait here for
    // the next exchange; nothing is dropped.
    workerSend_.takeAll(mainSend_);
    // A wake the worker has not taken yet already stands for this update's
    // poll: notifying again would only cost a futex call per update.
    alreadyWoken = wakeRequested_;
    wakeRequested_ = true;
  }
  if (!alreadyWoken) wake_.notify_one();
}

void Network1::manualDisconnect() {
  if (connecting_) {
    cancelRequested_ = true;
    return;
  }
  closeFromMain();
}

void Network1::requestStop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
  }
  wake_.notify_all();
}

void Network1::stopAndJoin() {
  requestStop();
  if (worker_.joinable()) worker_.join();
}

void Network1::closeFromMain() {
  // The worker owns the socket while its loop runs; it closes it on leaving.
  ++generation_;
  mainReceive_.clear();
  requestStop();
}

void Network1::abandonConnection() {
  stopAndJoin();
  disconnected_ = false;
}

}  // namespace kiln
