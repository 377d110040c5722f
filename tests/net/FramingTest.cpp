// Packet framing and the splitter, and the callback's inflation of flagged
// payloads into the scripts' "OnNetRecv".
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "NetLuaFixture.h"
#include "net/ILuaNetCallback.h"
#include "net/NetBuffer.h"
#include "net/PacketFraming.h"
#include "engine/script/ScriptInterrupt.h"
#include "net/UserMsgAdapter.h"

namespace kiln::test {
namespace {

// Follows server bytes from the receive buffer to the Lua handlers, and client packets into the
// send buffer. serverPacket builds the stream, fill puts it into a NetBuffer, and splitPackets
// cuts whole packets out of it and hands each to a callback. With RecordingCallback the tests look
// at the cutting alone; with ILuaNetCallback the payload is inflated if flagged and passed to the
// script's OnNetRecv, which notes what it reads in the global `received`. The buffer and the
// generation counter are shared between splitter and callback, so that a callback can reset the
// connection in the middle of a run.
std::string serverPacket(uint16_t command, const std::string& payload, bool compressed = false) {
  std::string p(7, '\0');
  // The length counts the 7 header bytes too: "abcdef" gives 13. Command and compressed flag
  // follow at offsets 4 and 6.
  writeU32(reinterpret_cast<unsigned char*>(p.data()), static_cast<uint32_t>(payload.size() + 7));
  writeU16(reinterpret_cast<unsigned char*>(p.data()) + 4, command);
  p[6] = compressed ? 1 : 0;
  return p + payload;
}

std::string deflate(const std::string& bytes) {
  // compressBound is the worst case, so compress cannot run out of room. It sets n to the size
  // really used, to which the string is then cut.
  uLongf n = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(n, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(bytes.data()),
           static_cast<uLong>(bytes.size()));
  out.resize(n);
  return out;
}

struct Recorded {
  unsigned short command;
  bool compressed;
  std::string payload;
};

// Keeps a copy of each packet, since the payload pointer leads into a buffer that is consumed and
// refilled after the call.
class RecordingCallback : public INetCallback {
 public:
  void onRecv(unsigned short command, bool compressed, const char* payload, unsigned int length) override {
    packets.push_back({command, compressed, std::string(payload, length)});
    // Runs while splitPackets is still in its loop, which lets a test change the buffer or the
    // generation between two packets.
    if (onPacket) onPacket();
  }
  void onDisconnect() override {}
  void onConnect(bool) override {}
  void log(const char*) override {}
  std::vector<Recorded> packets;
  std::function<void()> onPacket;
};

// Replaces the content rather than adding to it. A failed ASSERT in here leaves just this helper,
// not the test that called it.
void fill(NetBuffer& buffer, const std::string& bytes) {
  buffer.clear();
  ASSERT_TRUE(buffer.append(bytes.data(), static_cast<uint32_t>(bytes.size())));
}

// The read offset: appends, tail writes (as recv makes them) and front
// consumes against a string model; the whole capacity stays usable however
// much was consumed before, and unread bytes are never lost or reordered.
TEST(NetBufferTest, ReadOffsetMatchesAStringModel) {
  NetBuffer buffer(4096);
  std::string model;
  uint32_t seed = 3;
  // A fixed seed makes each run take the same steps. Bits 8 to 23 are used because the lowest bits
  // of such a generator repeat after a few steps, which `% 3` could fall in with.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
  // Bytes count up across both ways of writing, so a lost or swapped stretch shows as a break in
  // the sequence.
  char counter = 0;
  for (int step = 0; step < 20000; ++step) {
    const uint32_t op = next() % 3;
    if (op == 0) {
      std::string bytes(next() % 900, '\0');
      for (char& c : bytes) c = counter++;
      // An append is taken whole or refused whole: with 4000 bytes held, 96 more fit and 97 leave
      // the buffer as it was. The model never exceeds 4096, so the subtraction cannot wrap.
      const bool fits = bytes.size() <= 4096 - model.size();
      ASSERT_EQ(buffer.append(bytes.data(), static_cast<uint32_t>(bytes.size())), fits);
      if (fits) model += bytes;
    } else if (op == 1) {
      uint32_t room = 0;
      // room is the stretch that can be written in one piece and may be smaller than freeSpace(),
      // as consumed bytes at the front need not have been reclaimed yet.
      char* tail = buffer.prepareTail(room);
      ASSERT_LE(room, buffer.freeSpace());
      // Either the reclaimed whole or at least a quarter of the block.
      ASSERT_TRUE(room == buffer.freeSpace() || room >= 1024u);
      const uint32_t n = std::min<uint32_t>(room, next() % 700);
      for (uint32_t i = 0; i < n; ++i) tail[i] = counter++;
      model.append(tail, n);
      // Bytes written to the tail count as content just from here on; n may be less than the room
      // offered.
      buffer.grow(n);
    } else {
      const uint32_t n = next() % 800;
      // n can be larger than what is held. Consuming then empties the buffer, which the model
      // copies with std::min.
      buffer.consumeFront(n);
      model.erase(0, std::min<size_t>(n, model.size()));
    }
    ASSERT_TRUE(buffer.validate());
    ASSERT_EQ(buffer.size(), model.size());
    ASSERT_EQ(std::string(buffer.data(), buffer.size()), model);
  }
  // After consuming, appending the full remaining free space still works.
  const std::string rest(buffer.freeSpace(), 'z');
  ASSERT_TRUE(buffer.append(rest.data(), static_cast<uint32_t>(rest.size())));
  EXPECT_TRUE(buffer.full());
  EXPECT_EQ(std::string(buffer.data(), buffer.size()), model + rest);
}

TEST(Splitter, HalfPacketStaysAtTheStart) {
  NetBuffer buffer(NetBuffer::kReceiveCapacity);
  const std::string first = serverPacket(513, "abcdef");
  const std::string second = serverPacket(7, "0123456789");
  // Eight bytes of the second packet: its whole header and one byte of payload. The splitter can
  // read the length, 17, and has to see that 9 bytes are still to come.
  fill(buffer, first + second.substr(0, 8));
  RecordingCallback callback;
  uint32_t generation = 0;
  SplitResult r = splitPackets(buffer, callback, 50, generation);
  EXPECT_EQ(r.delivered, 1);
  ASSERT_EQ(callback.packets.size(), 1u);
  EXPECT_EQ(callback.packets[0].command, 513);
  EXPECT_FALSE(callback.packets[0].compressed);
  EXPECT_EQ(callback.packets[0].payload, "abcdef");
  // The unfinished packet now stands at the start of the buffer, so that the rest can simply be
  // appended behind it.
  EXPECT_EQ(std::string(buffer.data(), buffer.size()), second.substr(0, 8));
  buffer.append(second.data() + 8, static_cast<uint32_t>(second.size() - 8));
  r = splitPackets(buffer, callback, 50, generation);
  EXPECT_EQ(r.delivered, 1);
  EXPECT_EQ(callback.packets.back().payload, "0123456789");
  EXPECT_TRUE(buffer.empty());
  EXPECT_TRUE(buffer.validate());
}

TEST(Splitter, HeaderShorterThanSevenBytesWaits) {
  NetBuffer buffer(NetBuffer::kReceiveCapacity);
  // Six bytes hold the whole length field but not the flag. That is a reason to wait, not an
  // error, and nothing may be consumed.
  fill(buffer, serverPacket(1, "x").substr(0, 6));
  RecordingCallback callback;
  uint32_t generation = 0;
  const SplitResult r = splitPackets(buffer, callback, 50, generation);
  EXPECT_EQ(r.delivered, 0);
  EXPECT_FALSE(r.protocolError);
  EXPECT_EQ(buffer.size(), 6u);
}

TEST(Splitter, LimitDeliversFiftyFiftyTwenty) {
  NetBuffer buffer(NetBuffer::kReceiveCapacity);
  std::string stream;
  // The payload is the packet's number, which lets the loop at the end check the order across the
  // separate calls.
  for (int i = 0; i < 120; ++i) stream += serverPacket(3, std::string(1, static_cast<char>(i)));
  fill(buffer, stream);
  RecordingCallback callback;
  uint32_t generation = 0;
  std::vector<int> counts;
  // The limit of 50 holds per call and what is left stays in the buffer: 120 packets go out as 50,
  // 50 and 20, then nothing.
  for (int update = 0; update < 4; ++update) counts.push_back(splitPackets(buffer, callback, 50, generation).delivered);
  EXPECT_EQ(counts, (std::vector<int>{50, 50, 20, 0}));
  ASSERT_EQ(callback.packets.size(), 120u);
  for (int i = 0; i < 120; ++i) EXPECT_EQ(callback.packets[static_cast<size_t>(i)].payload[0], static_cast<char>(i));
}

TEST(Splitter, BadLengthsAreProtocolErrors) {
  struct Case {
    const char* name;
    uint32_t length;
  };
  // Since the length includes the header, 0 and 6 are impossible. A length beyond the buffer has
  // to be an error as well, for waiting would never bring the packet in whole.
  for (const Case c : {Case{"zero", 0}, Case{"below the header", 6}, Case{"beyond the buffer", 262145},
                       Case{"huge", 0xFFFFFFFFu}}) {
    SCOPED_TRACE(c.name);
    NetBuffer buffer(NetBuffer::kReceiveCapacity);
    std::string bytes = serverPacket(1, "ok");
    std::string bad(7, '\0');
    writeU32(reinterpret_cast<unsigned char*>(bad.data()), c.length);
    // The bad header stands behind a good packet and has 16 bytes after it, so neither its place
    // nor a lack of data can hide the error.
    fill(buffer, bytes + bad + std::string(16, 'z'));
    RecordingCallback callback;
    uint32_t generation = 0;
    const SplitResult r = splitPackets(buffer, callback, 50, generation);
    EXPECT_EQ(r.delivered, 1);  // the packet before is still delivered
    EXPECT_TRUE(r.protocolError);
    EXPECT_EQ(r.badLength, c.length);
    EXPECT_EQ(callback.packets.size(), 1u);
  }
}

TEST(Splitter, ExactlySevenBytesIsAnEmptyPayload) {
  NetBuffer buffer(NetBuffer::kReceiveCapacity);
  // 65535 is the highest command 16 bits can hold. A packet that is all header is still delivered,
  // with an empty payload.
  fill(buffer, serverPacket(65535, ""));
  RecordingCallback callback;
  uint32_t generation = 0;
  EXPECT_EQ(splitPackets(buffer, callback, 50, generation).delivered, 1);
  EXPECT_EQ(callback.packets[0].command, 65535);
  EXPECT_EQ(callback.packets[0].payload, "");
}

TEST(Splitter, CallbackThatResetsTheConnectionStopsIt) {
  NetBuffer buffer(NetBuffer::kReceiveCapacity);
  fill(buffer, serverPacket(1, "a") + serverPacket(2, "b") + serverPacket(3, "c"));
  RecordingCallback callback;
  uint32_t generation = 0;
  // The splitter sees the reset by the changed generation. Without that check it would go on to
  // consume from a buffer that has been emptied, or to deliver packets "b" and "c" of the old
  // connection.
  callback.onPacket = [&] {
    ++generation;
    buffer.clear();  // what connect() does
  };
  const SplitResult r = splitPackets(buffer, callback, 50, generation);
  EXPECT_TRUE(r.interrupted);
  EXPECT_EQ(callback.packets.size(), 1u);
  EXPECT_TRUE(buffer.empty());
}

TEST(Framing, ClientHeaderAndSixteenBitLimit) {
  NetBuffer out(NetBuffer::kSendCapacity);
  ASSERT_TRUE(appendFramedPacket(out, 513, "\x01\x02", 2));
  // Length 0006 is 4 header bytes plus 2 of payload, 0201 is command 513, both with the high byte
  // first. Client packets have no compressed flag.
  EXPECT_EQ(toHex(out.data(), out.size()), "000602010102");
  out.clear();
  const std::string big(65532, 'x');
  EXPECT_FALSE(appendFramedPacket(out, 1, big.data(), 65532));  // 65536 would wrap to 0
  EXPECT_TRUE(out.empty());
  // 65531 + 4 = 65535, the largest length 16 bits can hold, hence the FFFF below.
  EXPECT_TRUE(appendFramedPacket(out, 1, big.data(), 65531));
  EXPECT_EQ(toHex(out.data(), 4), "FFFF0001");
  // Even an empty payload needs 4 bytes for the header, so one free byte is not enough.
  EXPECT_FALSE(appendFramedPacket(out, 1, "", 0));  // the buffer has one byte left
}

// ---------------------------------------------------------------- callback

class CallbackTest : public NetLuaFixture {
 protected:
  void SetUp() override {
    // The base goes first, since run needs the Lua state it sets up.
    NetLuaFixture::SetUp();
    // The handler reads three 16-bit values from the current message, so a test payload for it is
    // 6 bytes long. describe puts the number of its arguments in front.
    ASSERT_EQ(run(R"(
      received = {}
      function OnNetRecv(cmd, one)
        local a, b, c = UserMsgAdapter.ReadFMT("HHH")
        received[#received + 1] = describe(cmd, one, a, b, c)
      end
      function OnNetAsyncConnected(ok, a, b) received[#received + 1] = describe("connect", ok, a, b) end
      function OnNetDisconnect(a) received[#received + 1] = describe("disconnect", a) end
      return "ok")"),
              "ok");
  }
  std::string received() { return run("return table.concat(received, ';')"); }
  ILuaNetCallback callback;
};

TEST_F(CallbackTest, EventsCallTheScriptGlobals) {
  const std::string payload = fromHex("000100020003");
  callback.onConnect(true);
  callback.onConnect(false);
  callback.onRecv(513, false, payload.data(), 6);
  callback.onDisconnect();
  // In the third entry 513 is the command, the next 1 is the handler's second argument, and 1, 2,
  // 3 are the values read from the payload.
  EXPECT_EQ(received(), "n=4|connect|true|1|1;n=4|connect|false|1|1;n=5|513|1|1|2|3;n=2|disconnect|1");
  // The message is cleared once the call returned.
  EXPECT_EQ(UserMsgAdapter::recvLength(), 0);
}

TEST_F(CallbackTest, InflationLimits) {
  struct Case {
    const char* name;
    std::string payload;  // as sent, compressed flag set
    bool delivered;
  };
  const std::string exact(ILuaNetCallback::kInflateBufferSize, '\x07');
  // The limit includes the full buffer: output of exactly kInflateBufferSize passes and one byte
  // more drops the packet. A stream that fails is not passed on in part.
  const std::vector<Case> cases = {
      {"small stream", deflate(fromHex("000A000B000C")), true},
      {"exactly the buffer", deflate(exact), true},
      {"one byte more than the buffer", deflate(exact + "x"), false},
      {"corrupt stream", fromHex("789CFFFFFFFFFFFFFFFFFFFF"), false},
      {"truncated stream", deflate(fromHex("000A000B000C")).substr(0, 6), false},
      {"empty", "", false},
      {"bytes after the end are ignored", deflate(fromHex("000A000B000C")) + "trailing", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(run("received = {} return 'ok'"), "ok");
    callback.onRecv(9, true, c.payload.data(), static_cast<unsigned int>(c.payload.size()));
    // A packet whose inflation fails never reaches OnNetRecv, so `received` stays empty; it is
    // reset for each case because the Lua state lives on.
    EXPECT_EQ(received() != "", c.delivered) << received();
  }
  ASSERT_EQ(run("received = {} return 'ok'"), "ok");
  // A good packet after the failed ones shows that they left nothing behind in the inflater: 000A,
  // 000B and 000C come out as 10, 11 and 12.
  const std::string small = deflate(fromHex("000A000B000C"));
  callback.onRecv(9, true, small.data(), static_cast<unsigned int>(small.size()));
  EXPECT_EQ(received(), "n=5|9|1|10|11|12");
  const char* out = nullptr;
  unsigned int length = 0;
  const std::string full = deflate(exact);
  // Called directly to compare the content, since the handler above reads just the first 6 bytes.
  ASSERT_TRUE(ILuaNetCallback::inflatePayload(full.data(), static_cast<unsigned int>(full.size()), out, length));
  EXPECT_EQ(length, ILuaNetCallback::kInflateBufferSize);
  EXPECT_EQ(std::string(out, length), exact);
}

TEST_F(CallbackTest, ScriptErrorsDoNotStopDelivery) {
  ASSERT_EQ(run(R"(
    count = 0
    function OnNetRecv(cmd) count = count + 1; error("boom") end
    return "ok")"),
            "ok");
  const std::string payload = fromHex("0001");
  // The count goes up before the error is raised, so 2 shows that the second packet still reached
  // the handler.
  callback.onRecv(1, false, payload.data(), 2);
  callback.onRecv(1, false, payload.data(), 2);
  EXPECT_EQ(run("return count"), "2");
  EXPECT_TRUE(logs.contains("boom"));
}

// A slice of packets is delivered through one batch on the Lua stack; what
// the scripts see and what is logged must be what one call per packet gives.
std::string packetsOfIndices(int n) {
  std::string stream;
  for (int i = 1; i <= n; ++i) {
    std::string payload(2, '\0');
    // The handlers read this index with "H". Each packet is 7 + 2 = 9 bytes long, a figure the
    // test below counts on.
    writeU16(reinterpret_cast<unsigned char*>(payload.data()), static_cast<uint16_t>(i));
    stream += serverPacket(7, payload);
  }
  return stream;
}

// Keeps just the script errors, so that other log lines cannot upset the comparison of the two
// ways of delivery.
std::vector<std::string> luaErrors(const LogCapture& logs) {
  std::vector<std::string> out;
  for (const std::string& line : logs.lines()) {
    if (line.find("[LUA ERROR]") != std::string::npos) out.push_back(line);
  }
  return out;
}

TEST_F(CallbackTest, ASliceDeliversAsOneCallPerPacket) {
  struct Case {
    const char* name;
    const char* setup;  // defines OnNetRecv; packets carry their index 1..5 as "H"
    const char* received;
    size_t errors;
  };
  // The cases share one Lua state, so order matters: the last one takes off the metatable the one
  // before put on the globals. The handler is looked up anew for each packet, so replacing it in
  // packet 2 takes effect from packet 3, and removing it there gives one error each for 3, 4 and
  // 5.
  const std::vector<Case> cases = {
      {"an error in the middle",
       R"(function OnNetRecv(cmd)
            local i = UserMsgAdapter.ReadFMT("H")
            if i == 3 then error("boom at " .. i) end
            received[#received + 1] = i
          end)",
       "1;2;4;5", 1},
      {"a handler that replaces OnNetRecv",
       R"(function OnNetRecv(cmd)
            local i = UserMsgAdapter.ReadFMT("H")
            received[#received + 1] = i
            if i == 2 then
              OnNetRecv = function() received[#received + 1] = "new" .. UserMsgAdapter.ReadFMT("H") end
            end
          end)",
       "1;2;new3;new4;new5", 0},
      {"a handler that removes OnNetRecv",
       R"(function OnNetRecv(cmd)
            received[#received + 1] = UserMsgAdapter.ReadFMT("H")
            if #received == 2 then OnNetRecv = nil end
          end)",
       "1;2", 3},
      {"OnNetRecv found through the globals' __index",
       R"(local handler = function() received[#received + 1] = UserMsgAdapter.ReadFMT("H") end
          OnNetRecv = nil
          setmetatable(_G, {__index = function(_, k) if k == "OnNetRecv" then return handler end end}))",
       "1;2;3;4;5", 0},
      {"errors that are not strings",
       R"(setmetatable(_G, nil)
          function OnNetRecv(cmd)
            local i = UserMsgAdapter.ReadFMT("H")
            if i % 2 == 0 then error({}) end
            received[#received + 1] = i
          end)",
       "1;3;5", 2},
  };
  const std::string stream = packetsOfIndices(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Through the splitter: one slice.
    ASSERT_EQ(run(std::string("received = {} ") + c.setup + " return 'ok'"), "ok");
    logs.clear();
    NetBuffer buffer(NetBuffer::kReceiveCapacity);
    fill(buffer, stream);
    uint32_t generation = 0;
    // The batch keeps values on the Lua stack during a slice. They have to be gone afterwards,
    // also when a handler failed, or the stack would grow with each slice.
    const int top = lua_gettop(L);
    // A packet counts as delivered even if its handler raised an error or is missing.
    EXPECT_EQ(splitPackets(buffer, callback, 50, generation).delivered, 5);
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(received(), c.received);
    const std::vector<std::string> sliced = luaErrors(logs);
    EXPECT_EQ(sliced.size(), c.errors);
    // One onRecv per packet outside a slice: the same calls and log lines.
    ASSERT_EQ(run(std::string("received = {} ") + c.setup + " return 'ok'"), "ok");
    logs.clear();
    // Steps over the stream by hand: for i = 2 the payload starts at 2 * 9 + 7 = 25.
    for (int i = 0; i < 5; ++i) callback.onRecv(7, false, stream.data() + i * 9 + 7, 2);
    EXPECT_EQ(received(), c.received);
    // Compares the text of the lines and their order, not just how many there are.
    EXPECT_EQ(luaErrors(logs), sliced);
  }
  EXPECT_EQ(UserMsgAdapter::recvLength(), 0);
}

int requestInterruptFromScript(lua_State*) {
  script::requestInterrupt();
  return 0;
}

TEST_F(CallbackTest, AnInterruptedPacketDoesNotStopTheRestOfItsSlice) {
  // Packet 2 asks for the interrupt itself and then loops forever, so the test ends just if the
  // interrupt breaks into running Lua code.
  lua_register(L, "requestInterrupt", requestInterruptFromScript);
  ASSERT_EQ(run(R"(
    function OnNetRecv(cmd)
      local i = UserMsgAdapter.ReadFMT("H")
      if i == 2 then
        requestInterrupt()
        while true do end
      end
      received[#received + 1] = i
    end
    return "ok")"),
            "ok");
  // Interrupts are on for the slice alone; they are off again before received(), which runs a
  // script of its own.
  script::enableInterrupts(0);
  NetBuffer buffer(NetBuffer::kReceiveCapacity);
  fill(buffer, packetsOfIndices(4));
  uint32_t generation = 0;
  EXPECT_EQ(splitPackets(buffer, callback, 50, generation).delivered, 4);
  script::disableInterrupts();
  EXPECT_EQ(received(), "1;3;4");
  // One request ends one call: it is used up by packet 2, and packets 3 and 4 run to their end.
  EXPECT_EQ(script::interruptedCalls(), 1u);
  EXPECT_EQ(logs.count("[LUA ERROR] interrupted"), 1u);
}

}  // namespace
}  // namespace kiln::test
