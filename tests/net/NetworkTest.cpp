// The three connection workers against tools/game-server on loopback: the
// event rules, the packet limit, closing, time-outs and the calls a script
// may make from inside its handlers. Also run under ThreadSanitizer.
#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "GameServerProcess.h"
#include "net/Network0.h"
#include "net/Network1.h"
#include "net/Network2.h"
#include "net/PacketFraming.h"

namespace kiln::test {
namespace {

using namespace std::chrono_literals;

// One callback as it was received. Fields that do not apply to its kind keep neutral values, and
// update holds the number of the update() call that delivered it, which lets a test see how
// packets were spread over updates.
struct Event {
  enum Kind { Connect, Disconnect, Recv } kind;
  bool ok = false;
  unsigned short command = 0;
  bool compressed = false;
  std::string payload;
  int update = 0;
};

// Records the callbacks of a worker and then runs an optional hook, so a test can call back into
// the worker from inside a handler. The log lines have a lock of their own, while the events are
// left to the main thread.
class RecordingCallback : public INetCallback {
 public:
  void onRecv(unsigned short command, bool compressed, const char* payload, unsigned int length) override {
    // The event is stored before the hook runs, so a hook already finds its own event in the list.
    // Building the string with an explicit length keeps zero bytes in the payload.
    events.push_back({Event::Recv, false, command, compressed, std::string(payload, length), updates});
    if (onPacket) onPacket(command);
  }
  void onDisconnect() override {
    events.push_back({Event::Disconnect, false, 0, false, {}, updates});
    if (onDisconnected) onDisconnected();
  }
  void onConnect(bool ok) override {
    events.push_back({Event::Connect, ok, 0, false, {}, updates});
    if (onConnected) onConnected(ok);
  }
  void log(const char* text) override {
    std::lock_guard<std::mutex> lock(mutex);
    logLines.emplace_back(text);
  }
  bool logged(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const std::string& line : logLines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  size_t count(Event::Kind kind) const {
    size_t n = 0;
    for (const Event& e : events) n += e.kind == kind;
    return n;
  }
  // Returns the first match, and compares the command only for received packets. The pointer goes
  // into the events vector, so a later event or a clear() makes it invalid.
  const Event* find(Event::Kind kind, unsigned short command = 0) const {
    for (const Event& e : events)
      if (e.kind == kind && (kind != Event::Recv || e.command == command)) return &e;
    return nullptr;
  }

  std::vector<Event> events;  // main thread
  int updates = 0;
  std::function<void(bool)> onConnected;
  std::function<void(unsigned short)> onPacket;
  std::function<void()> onDisconnected;
  std::mutex mutex;
  std::vector<std::string> logLines;
};

enum class Kind { Network0, Network1, Network2 };

std::string kindName(const ::testing::TestParamInfo<Kind>& info) {
  switch (info.param) {
    case Kind::Network0: return "Network0";
    case Kind::Network1: return "Network1";
    case Kind::Network2: return "Network2";
  }
  return "unknown";
}

// Iterating as unsigned char matters: a byte such as 0xFF would be negative as a signed char, and
// the shift would give an index outside the table.
std::string toHex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::unique_ptr<NetworkBase> makeWorker(Kind kind, INetCallback* callback) {
  switch (kind) {
    case Kind::Network0: return std::make_unique<Network0>(callback);
    case Kind::Network1: return std::make_unique<Network1>(callback);
    case Kind::Network2: return std::make_unique<Network2>(callback);
  }
  return nullptr;
}

// The count includes the entries "." and ".." and the descriptor opened for the listing itself.
// These are the same in every call, so only differences between two counts are meaningful.
size_t openDescriptors() {
  size_t n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d)) ++n;
    ::closedir(d);
  }
  return n;
}

// Runs each test once per worker kind. The server process is shared by the whole suite, while each
// test gets a new worker and a new callback, so recorded events and hooks do not carry over.
class NetworkTest : public ::testing::TestWithParam<Kind> {
 protected:
  static void SetUpTestSuite() { server_ = new GameServerProcess(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(server_->ready()) << server_->output();
    callback_ = new RecordingCallback;
    network_ = makeWorker(GetParam(), callback_);
  }
  void TearDown() override {
    // The worker's own consistency check runs once more before it is destroyed, which also
    // destroys the callback.
    EXPECT_TRUE(network_->validate());
    network_.reset();
  }

  void update() {
    // The counter goes up before the update, so events delivered by the first update carry the
    // number 1.
    ++callback_->updates;
    network_->update();
    EXPECT_TRUE(network_->validate());
  }
  // Updates (about one per millisecond) until `done` holds or the time is up.
  bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
    // The condition is tested after each update and not before the first one, so at least one
    // update normally runs even if it already holds. Running out of time gives false, not a test
    // failure; the caller has to assert.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      update();
      if (done()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  void pumpFor(std::chrono::milliseconds time) {
    // The condition never holds, so this runs for the full time. Tests use it after an expected
    // event to give a surplus one the chance to appear.
    pumpUntil([] { return false; }, time);
  }
  bool has(Event::Kind kind, unsigned short command = 0) const { return callback_->find(kind, command) != nullptr; }

  // Connects and waits for the greeting, packet 100, checking that a successful Connect came
  // first. The events are cleared at the end, so the counts in a test start after the greeting.
  void connectAndGreet() {
    ASSERT_TRUE(network_->connect(server_->host().c_str(), server_->port(), 3000));
    ASSERT_TRUE(pumpUntil([&] { return has(Event::Recv, 100); })) << server_->output();
    ASSERT_EQ(callback_->events.front().kind, Event::Connect);
    ASSERT_TRUE(callback_->events.front().ok);
    callback_->events.clear();
  }
  // Sends a client packet and waits for the answer with `answer`.
  const Event* ask(unsigned short command, const std::string& payload, unsigned short answer) {
    // An answer already in the list would satisfy the wait at once, so clear the events before
    // asking twice for the same command. The result points into that list and is null on a
    // time-out.
    EXPECT_TRUE(network_->sendPacket(command, payload.data(), static_cast<unsigned short>(payload.size())));
    if (!pumpUntil([&] { return has(Event::Recv, answer); })) return nullptr;
    return callback_->find(Event::Recv, answer);
  }

  static GameServerProcess* server_;
  RecordingCallback* callback_ = nullptr;  // owned by the worker
  std::unique_ptr<NetworkBase> network_;
};

GameServerProcess* NetworkTest::server_ = nullptr;

TEST_P(NetworkTest, ConnectIsReportedBeforeAnyPacket) {
  ASSERT_TRUE(network_->connect(server_->host().c_str(), server_->port(), 3000));
  // The first attempt has not been reported yet, and a pending attempt is enough to refuse
  // another.
  EXPECT_FALSE(network_->connect(server_->host().c_str(), server_->port(), 3000));
  ASSERT_TRUE(pumpUntil([&] { return has(Event::Recv, 100); }));
  ASSERT_GE(callback_->events.size(), 2u);
  EXPECT_EQ(callback_->events[0].kind, Event::Connect);
  EXPECT_TRUE(callback_->events[0].ok);
  EXPECT_EQ(callback_->events[1].kind, Event::Recv);
  // The first two bytes, 0007, are the length of the seven-character text that follows.
  EXPECT_EQ(toHex(callback_->events[1].payload), "0007" "77656C636F6D65");  // "welcome"
  EXPECT_FALSE(network_->connect(server_->host().c_str(), server_->port(), 3000)) << "connect while connected";
}

TEST_P(NetworkTest, FramedAndRawPacketsArriveByteExact) {
  connectAndGreet();
  // The length of 10 is given because the payload contains zero bytes, at which a plain literal
  // would be cut off.
  const std::string payload("\xFF\xFE\x00\x00\x01\x2C\x00\x02\x61\x62", 10);
  const Event* answer = ask(513, payload, 9);
  ASSERT_NE(answer, nullptr);
  // The server answers with the frame it received, written as hex after two leading bytes. 000E is
  // 14, the 4 header bytes plus the 10 of the payload, and 0201 is command 513.
  EXPECT_EQ(answer->payload.substr(2), "000E0201FFFE0000012C00026162");
  callback_->events.clear();
  // 0006 is the total length, 0001 the command and ABCD the payload. This overload sends the bytes
  // as they are; with a second header the echo would not come back as just ABCD.
  const std::string raw("\x00\x06\x00\x01\xAB\xCD", 6);  // an echo, already framed
  ASSERT_TRUE(network_->sendPacket(raw.data(), 6));
  ASSERT_TRUE(pumpUntil([&] { return has(Event::Recv, 1); }));
  EXPECT_EQ(callback_->find(Event::Recv, 1)->payload, "\xAB\xCD");
}

TEST_P(NetworkTest, CompressedPayloadIsPassedOnFlagged) {
  connectAndGreet();
  // The worker only sets the flag and leaves the payload compressed, so the bytes must differ from
  // the text.
  const Event* answer = ask(2, "hello hello hello", 2);
  ASSERT_NE(answer, nullptr);
  EXPECT_TRUE(answer->compressed);
  EXPECT_NE(answer->payload, "hello hello hello");
}

TEST_P(NetworkTest, BurstOf120IsDeliveredFiftyFiftyTwenty) {
  connectAndGreet();
  // The two bytes 0x0078 ask for 120 packets.
  ASSERT_TRUE(network_->sendPacket(3, "\x00\x78", 2));
  ASSERT_TRUE(pumpUntil([&] { return callback_->count(Event::Recv) == 120; }));
  std::vector<int> perUpdate;
  int last = -1;
  for (const Event& e : callback_->events) {
    // A change of update number opens a new group. With 50 events from one update, 50 from the
    // next and 20 from a third, the groups become 50, 50 and 20; the start value -1 matches no
    // real update.
    if (e.update != last) perUpdate.push_back(0);
    last = e.update;
    ++perUpdate.back();
  }
  EXPECT_EQ(perUpdate, (std::vector<int>{50, 50, 20}));
  // The fourth payload byte carries the packet's number, from 0 to 119, so this catches lost,
  // repeated and reordered packets.
  for (size_t i = 0; i < callback_->events.size(); ++i)
    EXPECT_EQ(static_cast<unsigned char>(callback_->events[i].payload[3]), i);
}

TEST_P(NetworkTest, ServerCloseGivesExactlyOneDisconnect) {
  connectAndGreet();
  // Command 5 makes the server close the connection.
  ASSERT_TRUE(network_->sendPacket(5, "", 0));
  ASSERT_TRUE(pumpUntil([&] { return has(Event::Disconnect); }));
  pumpFor(100ms);
  EXPECT_EQ(callback_->count(Event::Disconnect), 1u);
  EXPECT_EQ(callback_->count(Event::Recv), 0u);
  EXPECT_TRUE(callback_->logged("[net]---------closeSocket--------"));
  EXPECT_FALSE(network_->sendPacket(1, "", 0)) << "no socket";
  // A new connection works after the reported close.
  callback_->events.clear();
  connectAndGreet();
}

TEST_P(NetworkTest, ProtocolErrorsCloseOnce) {
  // Each of these commands makes the server send something the worker must treat as a protocol
  // error. The same worker is used for both, so the second round also shows that it can connect
  // again after such a close.
  for (unsigned short command : {6, 7}) {
    SCOPED_TRACE(command);
    connectAndGreet();
    ASSERT_TRUE(network_->sendPacket(command, "", 0));
    ASSERT_TRUE(pumpUntil([&] { return has(Event::Disconnect); }));
    pumpFor(50ms);
    EXPECT_EQ(callback_->count(Event::Disconnect), 1u);
    EXPECT_EQ(callback_->count(Event::Recv), 0u);
    callback_->events.clear();
  }
  EXPECT_TRUE(callback_->logged("[net]----------packet length error----------"));
}

TEST_P(NetworkTest, ConnectTimeOutIsAFailedConnectWithoutDisconnect) {
  // The silent port never accepts, so only the limit of 300 ms can end this attempt.
  ASSERT_TRUE(network_->connect(server_->host().c_str(), server_->silentPort(), 300));
  EXPECT_FALSE(network_->connect(server_->host().c_str(), server_->port(), 300));
  ASSERT_TRUE(pumpUntil([&] { return has(Event::Connect); }));
  EXPECT_FALSE(callback_->events[0].ok);
  pumpFor(100ms);
  // One event in total means that no Disconnect follows a connection that was never established.
  EXPECT_EQ(callback_->events.size(), 1u);
  // The worker is idle again.
  callback_->events.clear();
  connectAndGreet();
}

TEST_P(NetworkTest, UnresolvableHostFails) {
  // The top-level name "invalid" is reserved and does not resolve. The call itself still succeeds,
  // because the failure is reported later through onConnect.
  ASSERT_TRUE(network_->connect("no-such-host.invalid", 80, 500));
  ASSERT_TRUE(pumpUntil([&] { return has(Event::Connect); }));
  EXPECT_FALSE(callback_->events[0].ok);
  EXPECT_TRUE(callback_->logged("[net]----------getaddrinfo error----------"));
}

TEST_P(NetworkTest, ConnectFromInsideTheConnectHandlerIsRefused) {
  // -1 means the handler never ran, 0 that the inner connect was refused and 1 that it was
  // accepted, so a missing callback cannot pass for a refusal.
  int inner = -1;
  callback_->onConnected = [&](bool ok) {
    if (ok) inner = network_->connect(server_->host().c_str(), server_->port(), 3000) ? 1 : 0;
  };
  ASSERT_TRUE(network_->connect(server_->host().c_str(), server_->port(), 3000));
  ASSERT_TRUE(pumpUntil([&] { return has(Event::Recv, 100); }));
  EXPECT_EQ(inner, 0);
  // The connection is untouched.
  callback_->events.clear();
  // An echo over the same connection shows that the refused call did not disturb it.
  ASSERT_NE(ask(1, "x", 1), nullptr);
}

TEST_P(NetworkTest, ReconnectFromInsideTheDisconnectHandler) {
  connectAndGreet();
  int reconnected = -1;
  // The handler runs inside update(), and by then the worker must already be idle enough to accept
  // a new attempt.
  callback_->onDisconnected = [&] {
    reconnected = network_->connect(server_->host().c_str(), server_->port(), 3000) ? 1 : 0;
  };
  ASSERT_TRUE(network_->sendPacket(5, "", 0));
  ASSERT_TRUE(pumpUntil([&] { return has(Event::Recv, 100); }));
  EXPECT_EQ(reconnected, 1);
  EXPECT_EQ(callback_->count(Event::Disconnect), 1u);
  // The events were cleared after the first greeting, so this single Connect belongs to the second
  // connection, as does the packet 100 awaited above.
  EXPECT_EQ(callback_->count(Event::Connect), 1u);
}

TEST_P(NetworkTest, DisconnectFromInsideOnRecvStopsDelivery) {
  connectAndGreet();
  callback_->onPacket = [&](unsigned short command) {
    if (command == 3) network_->manualDisconnect();
  };
  // 0x000A asks for ten packets. The handler disconnects on the first, so the other nine must be
  // dropped even if they have already arrived.
  ASSERT_TRUE(network_->sendPacket(3, "\x00\x0A", 2));
  ASSERT_TRUE(pumpUntil([&] { return has(Event::Disconnect); }));
  pumpFor(50ms);
  EXPECT_EQ(callback_->count(Event::Recv), 1u);
  EXPECT_EQ(callback_->count(Event::Disconnect), 1u);
}

TEST_P(NetworkTest, NestedUpdateReturnsAtOnce) {
  connectAndGreet();
  // The hook calls the worker directly, so the update counter does not move. If the nested call
  // delivered packets itself, they would be recorded in the middle of the outer delivery.
  callback_->onPacket = [&](unsigned short) { network_->update(); };
  ASSERT_TRUE(network_->sendPacket(3, "\x00\x78", 2));
  ASSERT_TRUE(pumpUntil([&] { return callback_->count(Event::Recv) == 120; }));
  for (size_t i = 0; i < callback_->events.size(); ++i)
    EXPECT_EQ(static_cast<unsigned char>(callback_->events[i].payload[3]), i);
}

TEST_P(NetworkTest, ManualDisconnectWhileOpen) {
  connectAndGreet();
  network_->manualDisconnect();
  ASSERT_TRUE(pumpUntil([&] { return has(Event::Disconnect); }));
  pumpFor(50ms);
  EXPECT_EQ(callback_->count(Event::Disconnect), 1u);
  // The earlier Connect was cleared by connectAndGreet, so a count of 0 means that closing does
  // not report another one.
  EXPECT_EQ(callback_->count(Event::Connect), 0u);
}

TEST_P(NetworkTest, ManualDisconnectWhileIdle) {
  network_->manualDisconnect();
  pumpFor(30ms);
  // Network0 and Network2 answer every request; Network1 only closes its loop.
  EXPECT_EQ(callback_->count(Event::Disconnect), GetParam() == Kind::Network1 ? 0u : 1u);
}

TEST_P(NetworkTest, DisconnectDuringTheAttemptCancelsIt) {
  ASSERT_TRUE(network_->connect(server_->host().c_str(), server_->port(), 3000));
  // No update has run yet, so the attempt cannot have been reported. Cancelling it must give one
  // failed Connect and no Disconnect.
  network_->manualDisconnect();
  ASSERT_TRUE(pumpUntil([&] { return has(Event::Connect); }));
  EXPECT_FALSE(callback_->events[0].ok);
  pumpFor(50ms);
  EXPECT_EQ(callback_->events.size(), 1u);
  callback_->events.clear();
  connectAndGreet();
}

TEST_P(NetworkTest, SendLimits) {
  connectAndGreet();
  // A frame adds 4 header bytes: 65532 + 4 is 65536, one more than the 16-bit length field can
  // hold, while 65531 + 4 is 65535 and just fits.
  const std::string big(65532, 'x');
  // A framed packet of 65536 bytes would carry a length of 0: refused, kept open.
  EXPECT_FALSE(network_->sendPacket(1, big.data(), 65532));
  EXPECT_TRUE(callback_->logged("[net]----------send packet too long---------- 65536"));
  // No update runs between this send and the next, so the worker gets no chance there to report or
  // reset anything.
  EXPECT_TRUE(network_->sendPacket(1, big.data(), 65531));
  // 65535 queued: one more packet overflows the buffer and closes.
  EXPECT_FALSE(network_->sendPacket(1, "ab", 2));
  EXPECT_TRUE(callback_->logged("[net]----------send buffer overflow----------"));
  ASSERT_TRUE(pumpUntil([&] { return has(Event::Disconnect); }));
  pumpFor(30ms);
  EXPECT_EQ(callback_->count(Event::Disconnect), 1u);
}

TEST_P(NetworkTest, LargestPacketArrives) {
  connectAndGreet();
  // With its header this is a frame of 65535 bytes, the largest that can be sent. The echo must
  // pass through the receiving side at the same size.
  std::string big(65531, 'q');
  const Event* answer = ask(1, big, 1);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->payload, big);
}

TEST_P(NetworkTest, DescriptorsAreReleased) {
  // One full connection is opened and closed before the baseline is taken, so descriptors that
  // stay open after first use are not counted as leaks.
  connectAndGreet();
  network_->manualDisconnect();
  ASSERT_TRUE(pumpUntil([&] { return has(Event::Disconnect); }));
  pumpFor(20ms);
  const size_t before = openDescriptors();
  for (int i = 0; i < 10; ++i) {
    callback_->events.clear();
    connectAndGreet();
    // Odd rounds are closed by the client and even ones by the server, since each way of closing
    // has to release its descriptors.
    if (i % 2) {
      network_->manualDisconnect();
    } else {
      ASSERT_TRUE(network_->sendPacket(5, "", 0));
    }
    ASSERT_TRUE(pumpUntil([&] { return has(Event::Disconnect); }));
  }
  // The last connection's threads end within a few updates.
  pumpFor(50ms);
  callback_->events.clear();
  connectAndGreet();
  // The baseline was taken with no connection open, and the one extra descriptor allows for the
  // connection that is open now. A leak of one per round would add ten.
  EXPECT_LE(openDescriptors(), before + 1);
}

TEST_P(NetworkTest, DestroyedWhileConnectingOrConnected) {
  {
    auto attempt = makeWorker(GetParam(), new RecordingCallback);
    ASSERT_TRUE(attempt->connect(server_->host().c_str(), server_->silentPort(), 300));
  }  // destroyed mid-attempt: waits for the attempt, leaves nothing running
  {
    auto* callback = new RecordingCallback;
    auto open = makeWorker(GetParam(), callback);
    ASSERT_TRUE(open->connect(server_->host().c_str(), server_->port(), 3000));
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // The pumping helpers drive the fixture's own worker, so this separate one needs its own loop.
    while (!callback->find(Event::Recv, 100) && std::chrono::steady_clock::now() < deadline) {
      open->update();
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(callback->find(Event::Recv, 100));
    // Of the 120 packets asked for, a single update delivers at most 50, so the worker is
    // destroyed with the burst unfinished.
    ASSERT_TRUE(open->sendPacket(3, "\x00\x78", 2));
    open->update();
  }  // destroyed while packets are arriving
}

// The name function replaces the parameter index, giving test names that end in Network0 rather
// than 0.
INSTANTIATE_TEST_SUITE_P(Workers, NetworkTest, ::testing::Values(Kind::Network0, Kind::Network1, Kind::Network2),
                         kindName);

}  // namespace
}  // namespace kiln::test
