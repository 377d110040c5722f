#pragma once
// A thin static wrapper over the POSIX socket calls, and the procedure that
// resolves the game server's name and opens a TCP connection within a time
// limit. A socket is an int descriptor, -1 when there is none.
#include <cstdint>
#include <string>

struct addrinfo;

namespace kiln {

class INetCallback;

class PISocket {
 public:
  // Writing to a closed connection must fail with an error, not end the
  // process: the broken-pipe signal is ignored. Returns 0.
  static int Startup();
  static int Cleanup();
  static int Socket(int family, int type, int protocol);
  static int Close(int fd);
  // Shuts the connection down both ways without releasing the descriptor, so
  // a thread blocked on it returns while the number cannot be reused.
  static int Close2(int fd);
  // Tries the entries in order, all within the one time limit; returns a
  // connected non-blocking socket or -1.
  static int Connect(const addrinfo* list, unsigned int timeoutMs);
  static int Send(int fd, const void* buf, int len, int flags);
  static int Recv(int fd, void* buf, int len, int flags);
  static int Errno();
  // For int-valued requests such as FIONBIO (1 = non-blocking, 0 = blocking).
  static int Ioctl(int fd, long request, unsigned long* arg);
  static int GetSockopt(int fd, int level, int name, char* value, int* length);
};

// Errors after which a socket call is simply repeated.
inline bool isRetryableSocketError(int error) { return error == 11 /*EAGAIN*/ || error == 4 /*EINTR*/; }

// Where a worker connects. The host is kept whole: a name cut short would
// reach a different server.
struct NetTarget {
  std::string host;
  std::string port;  // decimal
  uint32_t timeoutMs = 0;
};

// Resolves and connects (on a worker thread); logs through `callback`.
// Returns the connected non-blocking socket with no-delay and a 262144-byte
// receive buffer, or -1.
int openConnection(const NetTarget& target, INetCallback& callback);

}  // namespace kiln
