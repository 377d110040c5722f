// The socket layer: the timed connect over every resolved address, IPv6
// targets and the options of an opened connection.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "net/INetCallback.h"
#include "net/PISocket.h"

namespace kiln::test {
namespace {

// Collects log text for the tests and ignores the connection events, which they do not look at.
class LogOnly : public INetCallback {
 public:
  void onRecv(unsigned short, bool, const char*, unsigned int) override {}
  void onDisconnect() override {}
  void onConnect(bool) override {}
  void log(const char* text) override { lines += std::string(text) + "\n"; }
  std::string lines;
};

// A listening socket on loopback (IPv4 or IPv6).
struct Listener {
  // Binds to port 0, so the system picks a free port, which is then read back. With listen set to
  // false the port stays reserved but refuses connections. If binding fails, port remains 0, and a
  // test can use that to skip.
  explicit Listener(int family, bool listen = true) : family(family) {
    fd = ::socket(family, SOCK_STREAM, 0);
    sockaddr_storage address{};
    socklen_t length;
    if (family == AF_INET6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&address);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      length = sizeof(sockaddr_in6);
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&address);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof(sockaddr_in);
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) return;
    // The parameter hides the system function of the same name, hence the leading colons.
    if (listen) ::listen(fd, 8);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port)
                              : ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  }
  ~Listener() { ::close(fd); }
  int fd;
  int family;
  unsigned short port = 0;
};

// Accepts numeric addresses only, so no name server is asked. Returns null on failure; otherwise
// the caller has to free the list.
addrinfo* resolve(const char* host, unsigned short port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* out = nullptr;
  const std::string service = std::to_string(port);
  return ::getaddrinfo(host, service.c_str(), &hints, &out) == 0 ? out : nullptr;
}

TEST(PISocket, LaterAddressesAreTriedWithinTheLimit) {
  Listener open(AF_INET);
  unsigned short refusedPort;
  {
    // Keeping this socket bound stops another process from taking the port and accepting the
    // connection meant to be refused.
    Listener closed(AF_INET, false);  // bound, never listening: connects are refused
    refusedPort = closed.port;
    addrinfo* refused = resolve("127.0.0.1", refusedPort);
    addrinfo* good = resolve("127.0.0.1", open.port);
    ASSERT_TRUE(refused && good);
    refused->ai_next = good;  // the list a dual-stack name gives: first entry unusable
    const int fd = PISocket::Connect(refused, 2000);
    ASSERT_GE(fd, 0);
    // The socket must come back non-blocking, as the timed connect leaves it.
    EXPECT_TRUE(::fcntl(fd, F_GETFL) & O_NONBLOCK);
    // Only the second address leads to this listener, so a connection waiting here proves that the
    // refused entry was passed over.
    const int accepted = ::accept(open.fd, nullptr, nullptr);
    EXPECT_GE(accepted, 0);
    ::close(accepted);
    ::close(fd);
    // The two lists are separated again before they are freed. Otherwise freeing the first would
    // also free the second, and the next call would free it twice.
    refused->ai_next = nullptr;
    ::freeaddrinfo(refused);
    ::freeaddrinfo(good);
  }
}

TEST(PISocket, RefusedOnlyAddressGivesNoSocket) {
  Listener closed(AF_INET, false);
  addrinfo* list = resolve("127.0.0.1", closed.port);
  ASSERT_TRUE(list);
  // With no further address to try, the refusal gives -1 rather than a descriptor that is not
  // connected.
  EXPECT_EQ(PISocket::Connect(list, 1000), -1);
  ::freeaddrinfo(list);
}

TEST(OpenConnection, OptionsOfAnOpenedConnection) {
  Listener open(AF_INET);
  LogOnly callback;
  const int fd = openConnection({"127.0.0.1", std::to_string(open.port), 2000}, callback);
  ASSERT_GE(fd, 0);
  int noDelay = 0;
  socklen_t length = sizeof(noDelay);
  ::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length);
  EXPECT_EQ(noDelay, 1);
  int receiveBuffer = 0;
  length = sizeof(receiveBuffer);
  ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, &length);
  // The check is a lower bound because the system may report more than was requested; Linux, for
  // example, reports double the value set.
  EXPECT_GE(receiveBuffer, 262144);
  ::close(fd);
}

TEST(OpenConnection, IPv6OnlyHostConnectsToTheRequestedPort) {
  Listener open(AF_INET6);
  // Port 0 means that the bind to ::1 failed, as it does on a machine without IPv6, so there is
  // nothing to test.
  if (open.port == 0) GTEST_SKIP() << "no IPv6 loopback";
  LogOnly callback;
  const int fd = openConnection({"::1", std::to_string(open.port), 2000}, callback);
  ASSERT_GE(fd, 0);
  // A waiting connection on this listener shows that the requested port reached the IPv6 address
  // too.
  const int accepted = ::accept(open.fd, nullptr, nullptr);
  EXPECT_GE(accepted, 0);
  ::close(accepted);
  ::close(fd);
}

TEST(OpenConnection, ResolutionFailureIsLogged) {
  LogOnly callback;
  EXPECT_EQ(openConnection({"no-such-host.invalid", "80", 500}, callback), -1);
  // The log is searched rather than compared, so other lines around the message do not matter.
  EXPECT_NE(callback.lines.find("[net]----------getaddrinfo error----------"), std::string::npos);
}

}  // namespace
}  // namespace kiln::test
