#include "net/Network0.h"

namespace kiln {

Network0::Network0(INetCallback* callback) : NetworkBase(callback) {
  callback_->log("[net]---------Network0 select-----------");
}

Network0::~Network0() {
  manualDisconnect();
  // The opening thread may still store a descriptor, so the join must precede the exchange that
  // collects it.
  if (connectThread_.joinable()) connectThread_.join();
  PISocket::Close(pendingSocket_.exchange(-1));
}

bool Network0::connect(const char* host, unsigned short port, unsigned int timeoutMs) {
  // An open connection is refused too, as by the other workers: two sockets
  // must never be in use.
  if (connecting_ || socket_.load() >= 0) return false;
  if (connectThread_.joinable()) connectThread_.join();
  PISocket::Close(pendingSocket_.exchange(-1));
  mainReceive_.clear();
  mainSend_.clear();
  fullSliceWaits_ = false;
  beginAttempt(host, port, timeoutMs);
  return startThread(
      connectThread_,
      [this, target = target_] {
        const int fd = openConnection(target, *callback_);
        pendingSocket_ = fd;
        publishConnectResult(fd >= 0);
      },
      "connect");
}

void Network0::update() {
  UpdateScope scope(updating_);
  if (!scope.entered() || !reportEvents()) return;
  // A full slice already buffered and nothing to send: this update needs no
  // system call (the socket is read again once less than a slice waits).
  if ((!fullSliceWaits_ || !mainSend_.empty()) && !socketStep(socket_.load(), mainReceive_, mainSend_)) {
    closeFromMain();
    return;
  }
  fullSliceWaits_ = deliverPackets().fullSliceWaits;
}

void Network0::manualDisconnect() {
  if (connecting_) {
    // Only flagged here; if the opening still succeeds, reportEvents abandons the socket and
    // reports a failed connect.
    cancelRequested_ = true;
    return;
  }
  closeFromMain();
}

void Network0::closeFromMain() {
  ++generation_;
  mainReceive_.clear();
  fullSliceWaits_ = false;
  closeSocketOnce(false);
  // Also without a socket: a disconnect request is always answered.
  disconnected_ = true;
}

bool Network0::adoptConnection() {
  socket_ = pendingSocket_.exchange(-1);
  return socket_.load() >= 0;
}

void Network0::abandonConnection() { PISocket::Close(pendingSocket_.exchange(-1)); }

}  // namespace kiln
