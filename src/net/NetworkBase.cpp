/*
 * Keeps the connection state that the workers build on and turns it into callbacks on the thread
 * that calls update. An attempt starts in beginAttempt, its thread leaves the result in two
 * atomics, and reportEvents raises the matching events. Outgoing packets are queued in mainSend_,
 * while deliverPackets splits what has arrived in mainReceive_. For non-blocking sockets,
 * socketStep moves bytes between a socket and a pair of buffers. A changed generation_ tells
 * running code that a callback replaced or closed the connection.
 */
#include "net/NetworkBase.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace kiln {

NetworkBase::NetworkBase(INetCallback* callback) : callback_(callback) { PISocket::Startup(); }

NetworkBase::~NetworkBase() { PISocket::Cleanup(); }

void NetworkBase::logf(const char* format, ...) {
  // Longer messages are cut to 255 characters.
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  callback_->log(text);
}

void NetworkBase::beginAttempt(const char* host, unsigned short port, unsigned int timeoutMs) {
  // A null host becomes an empty name, since a std::string must not be built from a null pointer.
  target_.host = host ? host : "";
  target_.port = std::to_string(port);
  target_.timeoutMs = timeoutMs;
  connecting_ = true;
  connectFinished_ = false;
  connectOk_ = false;
  // A close not yet reported belongs to the previous connection; the new
  // attempt's result supersedes it.
  disconnected_ = false;
  cancelRequested_ = false;
  open_ = false;
  ++generation_;
}

void NetworkBase::threadRefused(const char* what) {
  logf("[net]----------cannot start the %s thread----------", what);
  // No thread will publish a result, so the flag is cleared here; otherwise every later connect
  // would be refused.
  connecting_ = false;
}

void NetworkBase::publishConnectResult(bool ok) {
  // Stored first because the reader tests connectFinished_ before it reads this value.
  connectOk_ = ok;
  connectFinished_ = true;
}

bool NetworkBase::reportEvents() {
  if (connectFinished_.load()) {
    // Both flags are cleared before onConnect runs, so the result is reported once and the
    // callback may start a new attempt after a failure.
    connectFinished_ = false;
    connecting_ = false;
    bool ok = connectOk_.load();
    // A cancelled attempt that succeeded is closed and reported as onConnect(false).
    if (ok && cancelRequested_) {
      abandonConnection();
      ok = false;
    } else if (ok) {
      ok = adoptConnection();
    }
    cancelRequested_ = false;
    open_ = ok;
    const uint32_t generation = generation_;
    callback_->onConnect(ok);
    // The callback started another attempt or closed this connection, so the caller must not go on
    // with the old state.
    if (generation != generation_) return false;
  }
  if (socket_.load() < 0) {
    if (disconnected_.exchange(false)) {
      open_ = false;
      callback_->onDisconnect();
    }
    return false;
  }
  // The socket can already be set while the result is unpublished; open_ is still false then and
  // the update stops here.
  return open_;
}

bool NetworkBase::closeSocketOnce(bool shutdownOnly) {
  // Saved first, because the calls below may overwrite errno before it is logged.
  const int error = errno;
  const int fd = socket_.exchange(-1);
  if (fd < 0) return false;
  logf("[net]-------------- socket code onclose------------ %d %d", error, fd);
  callback_->log("[net]---------closeSocket--------");
  if (shutdownOnly) {
    PISocket::Close2(fd);
  } else {
    PISocket::Close(fd);
  }
  disconnected_ = true;
  return true;
}

SplitResult NetworkBase::deliverPackets() {
  SplitResult result = splitPackets(mainReceive_, *callback_, packetLimit_, generation_);
  if (result.protocolError) {
    logf("[net]----------packet length error---------- %u", result.badLength);
    closeFromMain();
  }
  return result;
}

bool NetworkBase::sendPacket(unsigned short command, const char* data, unsigned short length) {
  if (socket_.load() < 0) return false;
  const uint32_t total = uint32_t{length} + kClientHeaderSize;
  // The largest payload is 65531 bytes: with the 4-byte header it makes 65535, while 65532 would
  // make 65536.
  if (total > kMaxClientPacket) {
    // Its 16-bit length field would wrap and desynchronise the stream.
    logf("[net]----------send packet too long---------- %u", total);
    return false;
  }
  if (total > mainSend_.freeSpace()) {
    callback_->log("[net]----------send buffer overflow----------");
    closeFromMain();
    return false;
  }
  return appendFramedPacket(mainSend_, command, data, length);
}

// Queues the bytes as they are, without adding a header.
bool NetworkBase::sendPacket(const char* data, unsigned short length) {
  if (socket_.load() < 0) return false;
  if (length > mainSend_.freeSpace()) {
    callback_->log("[net]----------send buffer overflow----------");
    closeFromMain();
    return false;
  }
  return mainSend_.append(data, length);
}

bool NetworkBase::socketStep(int fd, NetBuffer& receive, NetBuffer& send) {
  pollfd p{fd, static_cast<short>(POLLIN | POLLOUT), 0};
  // A zero timeout makes this a check that never waits.
  int ready = ::poll(&p, 1, 0);
  if (ready < 0 && errno == EINTR) return true;
  if (ready < 0) return false;
  if (ready == 0) return true;
  if (p.revents & (POLLERR | POLLNVAL)) return false;
  // A hang-up is read like data, so bytes that arrived before it are still collected; the close
  // shows when Recv returns 0.
  if (p.revents & (POLLIN | POLLHUP)) {
    uint32_t room = 0;
    char* tail = receive.prepareTail(room);
    const int n = PISocket::Recv(fd, tail, static_cast<int>(room), 0);
    if (n > 0) {
      receive.grow(static_cast<uint32_t>(n));
    } else if (n == 0 || !isRetryableSocketError(PISocket::Errno())) {
      return false;
    }
    if (receive.full()) return false;
  }
  if ((p.revents & POLLOUT) && !send.empty()) {
    uint32_t sent = 0;
    while (sent < send.size()) {
      const int n = PISocket::Send(fd, send.data() + sent, static_cast<int>(send.size() - sent), MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<uint32_t>(n);
        continue;
      }
      const int error = PISocket::Errno();
      if (error == EINTR) continue;
      // The system's send buffer is full, so the rest waits for a later step.
      if (error == EAGAIN || error == EWOULDBLOCK) break;
      return false;
    }
    // With 500 bytes queued and 200 accepted, the remaining 300 move to the front and go first
    // next time.
    send.consumeFront(sent);
  }
  return true;
}

bool NetworkBase::validate() const {
  // Buffers of one kind may be swapped between threads, so the capacities must stay equal to the
  // constants.
  return mainReceive_.validate() && mainSend_.validate() && mainReceive_.capacity() == NetBuffer::kReceiveCapacity &&
         mainSend_.capacity() == NetBuffer::kSendCapacity && (!open_ || !connecting_.load());
}

}  // namespace kiln
