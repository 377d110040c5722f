// Messages per second from the server socket to the script's "OnNetRecv",
// for each worker, against two anchors reading the same stream in the same
// run: a blocking loop that frames the stream itself and calls the same
// script callback per packet (the fair anchor: same script work, no worker),
// and a plain blocking recv loop (bytes only). The sender writes bursts of packets and waits for
// a 4-byte acknowledgement after each, so no worker's buffers can overflow
// (a server that outpaces the scripts closes the connection by design).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "BenchLua.h"
#include "net/ILuaNetCallback.h"
#include "net/Network0.h"
#include "net/Network1.h"
#include "net/Network2.h"
#include "net/NetBuffer.h"
#include "net/PacketFraming.h"
#include "net/UserMsgAdapter.h"

namespace kiln::bench {
namespace {

// Must be a multiple of kBurst, since both ends count in whole bursts: 200000 / 2000 = 100 of
// them.
constexpr int kPackets = 200000;
constexpr int kBurst = 2000;
constexpr int kPayload = 12;  // u32 index + 8 bytes
// A 7-byte header and the payload make 19 bytes, so a burst is 38000 bytes.
constexpr int kPacketSize = 7 + kPayload;

// Lays all packets end to end: the total size at offset 0, a 16-bit value at 4, the running index
// at 7. The buffer starts zeroed, so byte 6 and the last 8 payload bytes stay zero.
std::string buildStream() {
  std::string stream(static_cast<size_t>(kPackets) * kPacketSize, '\0');
  auto* p = reinterpret_cast<unsigned char*>(stream.data());
  for (int i = 0; i < kPackets; ++i, p += kPacketSize) {
    writeU32(p, kPacketSize);
    writeU16(p + 4, 3);
    writeU32(p + 7, static_cast<uint32_t>(i));
  }
  return stream;
}

// send may accept only part of the data, so this loops over the rest. MSG_NOSIGNAL turns a closed
// peer into a false return instead of a SIGPIPE that would kill the process.
bool sendAll(int fd, const char* data, size_t n) {
  while (n) {
    const ssize_t k = ::send(fd, data, n, MSG_NOSIGNAL);
    if (k <= 0) return false;
    data += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// A return of 0 means the peer closed, which counts as failure here because n bytes were still
// due.
bool recvAll(int fd, char* data, size_t n) {
  while (n) {
    const ssize_t k = ::recv(fd, data, n, 0);
    if (k <= 0) return false;
    data += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// One connection's worth of the stream, in acknowledged bursts.
class Sender {
 public:
  // Binds to port 0, so the kernel picks a free port, which getsockname then reads back. The
  // socket is already listening when the constructor returns, so a client may connect before the
  // thread reaches accept.
  explicit Sender(const std::string& stream) : stream_(stream) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 1);
    socklen_t n = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    // Started last, when the listener and port are set, because run uses the listener at once.
    thread_ = std::thread([this] { run(); });
  }
  // The thread uses the listener and the stream, so it must end before the listener is closed.
  ~Sender() {
    thread_.join();
    ::close(listener_);
  }
  unsigned short port() const { return port_; }

 private:
  void run() {
    const int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char ack[4];
    for (int first = 0; first < kPackets; first += kBurst) {
      const size_t bytes = static_cast<size_t>(kBurst) * kPacketSize;
      if (!sendAll(fd, stream_.data() + static_cast<size_t>(first) * kPacketSize, bytes)) break;
      // Holding the next burst until the acknowledgement arrives limits the data in flight to
      // 38000 bytes.
      if (!recvAll(fd, ack, sizeof ack)) break;
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }

  // Only a reference: the stream must outlive the sender.
  const std::string& stream_;
  int listener_;
  unsigned short port_ = 0;
  std::thread thread_;
};

// The sender counts these four bytes and does not look at their values.
const char kAck[4] = {0, 4, 0, 1};

// A blocking client socket to the sender, without Nagle's delay.
int connectLoopback(unsigned short port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

double blockingRecvRate(const std::string& stream) {
  Sender sender(stream);
  const auto start = std::chrono::steady_clock::now();
  const int fd = connectLoopback(sender.port());
  static char buffer[65536];
  const size_t burstBytes = static_cast<size_t>(kBurst) * kPacketSize;
  for (int first = 0; first < kPackets; first += kBurst) {
    size_t got = 0;
    while (got < burstBytes) {
      const ssize_t k = ::recv(fd, buffer, std::min(sizeof buffer, burstBytes - got), 0);
      if (k <= 0) return 0;
      got += static_cast<size_t>(k);
    }
    sendAll(fd, kAck, sizeof kAck);
  }
  const double seconds = secondsSince(start);
  ::close(fd);
  return kPackets / seconds;
}

// The fair anchor: blocking reads, framing inline, the same "OnNetRecv"
// through the same callback object, one call per packet.
double blockingScriptRate(lua_State* L, const std::string& stream) {
  Sender sender(stream);
  runLua(L, "received = 0 last = -1");
  ILuaNetCallback callback;
  const auto start = std::chrono::steady_clock::now();
  const int fd = connectLoopback(sender.port());
  static char buffer[1 << 17];
  const size_t burstBytes = static_cast<size_t>(kBurst) * kPacketSize;
  for (int first = 0; first < kPackets; first += kBurst) {
    size_t got = 0, parsed = 0;
    while (got < burstBytes) {
      const ssize_t k = ::recv(fd, buffer + got, burstBytes - got, 0);
      if (k <= 0) return 0;
      got += static_cast<size_t>(k);
      while (got - parsed >= 7) {
        const auto* p = reinterpret_cast<const unsigned char*>(buffer) + parsed;
        const uint32_t total = readU32(p);
        if (got - parsed < total) break;
        callback.onRecv(readU16(p + 4), p[6] != 0, reinterpret_cast<const char*>(p) + 7, total - 7);
        parsed += total;
      }
    }
    sendAll(fd, kAck, sizeof kAck);
  }
  const double seconds = secondsSince(start);
  ::close(fd);
  lua_getglobal(L, "last");
  const int last = static_cast<int>(lua_tointeger(L, -1));
  lua_pop(L, 1);
  if (last != kPackets - 1) return 0;
  return kPackets / seconds;
}

double workerRate(lua_State* L, const std::string& stream, int kind) {
  Sender sender(stream);
  // Resets the script's counters for each worker. With last at -1, a run that received nothing
  // differs from one that stopped at index 0.
  runLua(L, "received = 0 last = -1");
  std::unique_ptr<INetwork> network;
  auto* callback = new ILuaNetCallback;
  if (kind == 0) network = std::make_unique<Network0>(callback);
  if (kind == 1) network = std::make_unique<Network1>(callback);
  if (kind == 2) network = std::make_unique<Network2>(callback);
  const auto start = std::chrono::steady_clock::now();
  if (!network->connect("127.0.0.1", sender.port(), 3000)) return 0;
  int acknowledged = 0;
  // Gives up after 60 seconds; the check on last then reports the shortfall.
  while (secondsSince(start) < 60) {
    network->update();
    lua_getglobal(L, "received");
    const int received = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    // Leaves before acknowledging the final burst, so the sender's last wait ends when the
    // connection closes.
    if (received >= kPackets) break;
    // With one burst in flight, received cannot pass acknowledged + kBurst, so one acknowledgement
    // per turn is enough. At 50 packets per update, a burst takes at least 40 updates.
    if (received >= acknowledged + kBurst) {
      acknowledged += kBurst;
      network->sendPacket(kAck, sizeof kAck);
    }
  }
  const double seconds = secondsSince(start);
  lua_getglobal(L, "last");
  const int last = static_cast<int>(lua_tointeger(L, -1));
  lua_pop(L, 1);
  network->manualDisconnect();
  network->update();
  // The final index must be 199999; a full count with another last packet also yields 0.
  if (last != kPackets - 1) {
    std::fprintf(stderr, "bench: worker %d stopped at packet %d\n", kind, last);
    return 0;
  }
  return kPackets / seconds;
}

// The delivery alone, without a socket: the stream appended to a receive
// buffer and split 50 packets at a time into "OnNetRecv", as a worker's
// update does. Shows the per-packet cost of the path apart from waiting.
double splitOnlyNs(lua_State* L, const std::string& stream) {
  runLua(L, "received = 0 last = -1");
  ILuaNetCallback callback;
  NetBuffer buffer(NetBuffer::kReceiveCapacity);
  const uint32_t generation = 0;
  constexpr int kChunk = 10000;
  const auto start = std::chrono::steady_clock::now();
  for (int first = 0; first < kPackets; first += kChunk) {
    buffer.append(stream.data() + static_cast<size_t>(first) * kPacketSize, kChunk * kPacketSize);
    while (!buffer.empty()) splitPackets(buffer, callback, 50, generation);
  }
  return secondsSince(start) * 1e9 / kPackets;
}

// Its floor: the same handler called with lua_call in a loop, the message
// set for each call, no lookup, no protection, no framing.
double bareCallNs(lua_State* L, const std::string& stream) {
  runLua(L, "received = 0 last = -1");
  const auto start = std::chrono::steady_clock::now();
  lua_getglobal(L, "OnNetRecv");
  for (int i = 0; i < kPackets; ++i) {
    UserMsgAdapter::setRecvMsg(stream.data() + static_cast<size_t>(i) * kPacketSize + 7, 3, kPayload);
    lua_pushvalue(L, -1);
    lua_pushinteger(L, 3);
    lua_pushinteger(L, 1);
    lua_call(L, 2, 0);
  }
  lua_pop(L, 1);
  UserMsgAdapter::setRecvMsg(nullptr, 0, 0);
  return secondsSince(start) * 1e9 / kPackets;
}

}  // namespace
}  // namespace kiln::bench

int main() {
  using namespace kiln::bench;
  lua_State* L = openBenchLua();
  runLua(L, R"(
    function OnNetAsyncConnected(ok) if not ok then error("connect failed") end end
    function OnNetDisconnect() end
    function OnNetRecv(cmd)
      last = UserMsgAdapter.ReadFMT("I")
      received = received + 1
    end)");
  const std::string stream = buildStream();
  std::printf("net throughput: %d packets of %d bytes in acknowledged bursts of %d, default limit of 50 per update\n",
              kPackets, kPacketSize, kBurst);
  const char* names[] = {"Network0", "Network1", "Network2"};
  std::printf("  ratio = anchor time / ours (above 1: faster than the anchor)\n");
  double perPacket[3] = {0, 0, 0};
  for (int kind = 0; kind < 3; ++kind) {
    const double scripted = blockingScriptRate(L, stream);
    const double bytesOnly = blockingRecvRate(stream);
    const double rate = workerRate(L, stream, kind);
    perPacket[kind] = rate > 0 ? 1e9 / rate : 0.0;
    std::printf("  %s: %6.1f ns/packet to OnNetRecv; same-script blocking loop %6.1f ns/packet ratio=%.3f; "
                "bytes-only recv loop %6.1f ns/packet ratio=%.3f\n",
                names[kind], rate > 0 ? 1e9 / rate : 0.0, scripted > 0 ? 1e9 / scripted : 0.0,
                scripted > 0 ? rate / scripted : 0.0, bytesOnly > 0 ? 1e9 / bytesOnly : 0.0,
                bytesOnly > 0 ? rate / bytesOnly : 0.0);
  }
  // The budget per packet, and the threaded workers against the one that
  // reads on the main thread (goal: within 1.3x, a ratio of 0.77 or more).
  constexpr double kBudgetNs = 50.0;
  std::printf("  Network0 against a 50 ns/packet budget: %6.1f ns/packet ratio=%.3f\n", perPacket[0],
              perPacket[0] > 0 ? kBudgetNs / perPacket[0] : 0.0);
  for (int kind = 1; kind < 3; ++kind) {
    std::printf("  %s against Network0: %6.1f ns/packet, Network0 %6.1f ns/packet ratio=%.3f\n", names[kind],
                perPacket[kind], perPacket[0], perPacket[kind] > 0 ? perPacket[0] / perPacket[kind] : 0.0);
  }
  const double split = splitOnlyNs(L, stream);
  const double bare = bareCallNs(L, stream);
  std::printf("  Network0 delivery without a socket against a bare lua_call loop: %6.1f ns/packet, bare %6.1f "
              "ns/packet ratio=%.3f\n",
              split, bare, split > 0 ? bare / split : 0.0);
  closeBenchLua();
  return 0;
}
