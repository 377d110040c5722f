/*
 * Opens a TCP connection within a time limit and passes the other socket operations to POSIX.
 * openConnection resolves the host, adjusts the IPv6 results, gives the list to Connect and tunes
 * the socket that comes back. Connect makes each socket non-blocking before connecting, so the
 * waiting happens in poll, where a deadline can be applied. A failed attempt closes its own
 * descriptor, and a returned one belongs to the caller.
 */
#include "net/PISocket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "net/INetCallback.h"

namespace kiln {

int PISocket::Startup() {
  // The setting covers the whole process, not just the sockets opened here.
  std::signal(SIGPIPE, SIG_IGN);
  return 0;
}

int PISocket::Cleanup() { return 0; }

// SOCK_CLOEXEC keeps the descriptor from being inherited by a program started with exec.
int PISocket::Socket(int family, int type, int protocol) { return ::socket(family, type | SOCK_CLOEXEC, protocol); }

// A negative descriptor means no socket and counts as closed already, so -1 can be passed here.
int PISocket::Close(int fd) { return fd >= 0 ? ::close(fd) : 0; }

int PISocket::Close2(int fd) { return fd >= 0 ? ::shutdown(fd, SHUT_RDWR) : 0; }

int PISocket::Send(int fd, const void* buf, int len, int flags) {
  return static_cast<int>(::send(fd, buf, static_cast<size_t>(len), flags));
}

int PISocket::Recv(int fd, void* buf, int len, int flags) {
  return static_cast<int>(::recv(fd, buf, static_cast<size_t>(len), flags));
}

int PISocket::Errno() { return errno; }

int PISocket::Ioctl(int fd, long request, unsigned long* arg) {
  // The requests used here read and write an int; passing the unsigned long
  // itself would only work on little-endian targets.
  int value = static_cast<int>(*arg);
  const int result = ::ioctl(fd, static_cast<unsigned long>(request), &value);
  *arg = static_cast<unsigned long>(value);
  return result;
}

int PISocket::GetSockopt(int fd, int level, int name, char* value, int* length) {
  socklen_t len = static_cast<socklen_t>(*length);
  const int result = ::getsockopt(fd, level, name, value, &len);
  *length = static_cast<int>(len);
  return result;
}

namespace {

using Clock = std::chrono::steady_clock;

// Waits until fd is writable or the deadline passes; true when writable
// with no pending error.
bool waitConnected(int fd, Clock::time_point deadline) {
  for (;;) {
    // Rounding up matters near the end: with 0.4 ms left, poll waits 1 ms instead of spinning with
    // a zero timeout.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd, POLLOUT, 0};
    // Once the deadline has passed the timeout is 0, one look without waiting; a negative value
    // would make poll block without limit.
    const int ready = ::poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
    // A signal cut the wait short. The remaining time is computed again, so repeated signals
    // cannot extend the deadline.
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    if (ready == 0) {
      if (Clock::now() >= deadline) return false;
      continue;
    }
    // A failed connect makes the socket writable too, so only SO_ERROR tells success from refusal.
    int error = 0;
    int length = sizeof(error);
    if (PISocket::GetSockopt(fd, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) return false;
    return error == 0;
  }
}

}  // namespace

int PISocket::Connect(const addrinfo* list, unsigned int timeoutMs) {
  // One deadline for the whole list: a dual-stack host whose first address
  // does not answer still connects through the next one.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (const addrinfo* entry = list; entry; entry = entry->ai_next) {
    const int fd = Socket(entry->ai_family, entry->ai_socktype, entry->ai_protocol);
    if (fd < 0) continue;
    unsigned long nonBlocking = 1;
    if (Ioctl(fd, FIONBIO, &nonBlocking) != 0) {
      Close(fd);
      continue;
    }
    const int started = ::connect(fd, entry->ai_addr, entry->ai_addrlen);
    // EINPROGRESS is the normal answer of a non-blocking connect; any other error moves on to the
    // next address. If the limit is 5000 ms and the first address refuses after 20 ms, the second
    // has 4980 ms left.
    if (started == 0 || (errno == EINPROGRESS && waitConnected(fd, deadline))) return fd;
    Close(fd);
    if (Clock::now() >= deadline) break;
  }
  return -1;
}

int openConnection(const NetTarget& target, INetCallback& callback) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* results = nullptr;
  if (::getaddrinfo(target.host.c_str(), target.port.c_str(), &hints, &results) != 0 || !results) {
    if (results) ::freeaddrinfo(results);
    callback.log("[net]----------getaddrinfo error----------");
    return -1;
  }
  const uint16_t port = static_cast<uint16_t>(std::strtoul(target.port.c_str(), nullptr, 10));
  for (addrinfo* entry = results; entry; entry = entry->ai_next) {
    if (entry->ai_family == AF_INET6 && entry->ai_addrlen >= sizeof(sockaddr_in6)) {
      auto* address = reinterpret_cast<sockaddr_in6*>(entry->ai_addr);
      // Network byte order puts the high byte first: port 8080 is 0x1F90 and is stored as 1F 90.
      address->sin6_port = htons(port);
      address->sin6_scope_id = 0;
    }
  }
  // The list is freed only after this returns, because Connect reads the addresses inside it.
  const int fd = PISocket::Connect(results, target.timeoutMs);
  ::freeaddrinfo(results);
  if (fd >= 0) {
    // Without Nagle's algorithm small packets leave at once. The results of both options are
    // ignored, since the connection works without them.
    int noDelay = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
    int receiveBuffer = 262144;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
  }
  return fd;
}

}  // namespace kiln
