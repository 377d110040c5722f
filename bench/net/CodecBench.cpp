// Codec encode ("WriteFMT") and decode ("ReadFMT") time per field, from Lua,
// against an empty native function called with the same values (the cost of
// the call itself) in the same run.
#include <chrono>
#include <cstdio>
#include <string>

#include "BenchLua.h"
#include "net/UserMsgAdapter.h"

namespace kiln::bench {
namespace {

int emptyFunction(lua_State*) { return 0; }

std::string g_message;

// Makes the encoded message current again, read from its start.
int rewindMessage(lua_State*) {
  kiln::UserMsgAdapter::setRecvMsg(g_message.data(), 1, static_cast<int>(g_message.size()));
  return 0;
}

// Returns nine numbers, as "ReadFMT" of nine numeric letters does.
int nineNumbers(lua_State* L) {
  for (int i = 0; i < 9; ++i) lua_pushnumber(L, i);
  return 9;
}

double timeChunk(lua_State* L, const std::string& code) {
  const auto start = std::chrono::steady_clock::now();
  runLua(L, code);
  return secondsSince(start);
}

}  // namespace
}  // namespace kiln::bench

int main() {
  using namespace kiln::bench;
  lua_State* L = openBenchLua();
  lua_register(L, "emptyFunction", &emptyFunction);
  lua_register(L, "nineNumbers", &nineNumbers);
  lua_register(L, "rewindMessage", &rewindMessage);
  constexpr int kIterations = 300000;
  constexpr int kFields = 9;
  const std::string loop = "for i = 1, " + std::to_string(kIterations) + " do ";

  // Encode: WriteBegin once per message, then nine numeric fields.
  const double encode = timeChunk(L, loop +
      "UserMsgAdapter.WriteBegin(1) UserMsgAdapter.WriteFMT('cChHiIflL', -5, 250, -1234, 60000, -100000, "
      "4000000000, 1.5, -2, 123456789) end");
  const double encodeAnchor = timeChunk(L, loop +
      "emptyFunction(1) emptyFunction('cChHiIflL', -5, 250, -1234, 60000, -100000, 4000000000, 1.5, -2, 123456789) end");
  const double strings = timeChunk(L, loop + "UserMsgAdapter.WriteBegin(1) UserMsgAdapter.WriteFMT('sss', "
                                             "'player-name', 'guild', 'a longer chat line of text') end");
  const double stringsAnchor = timeChunk(L, loop + "emptyFunction(1) emptyFunction('sss', 'player-name', 'guild', "
                                                   "'a longer chat line of text') end");

  // Decode: the message just encoded, read back nine numbers at a time.
  runLua(L, "UserMsgAdapter.WriteBegin(1) UserMsgAdapter.WriteFMT('cChHiIflL', -5, 250, -1234, 60000, -100000, "
            "4000000000, 1.5, -2, 123456789)");
  g_message.assign(reinterpret_cast<const char*>(kiln::UserMsgAdapter::sendBuffer()) + 4,
                   static_cast<size_t>(kiln::UserMsgAdapter::sendLength() - 4));
  const double decode = timeChunk(L, loop + "rewindMessage() UserMsgAdapter.ReadFMT('cChHiIflL') end");
  const double decodeAnchor = timeChunk(L, loop + "rewindMessage() nineNumbers('cChHiIflL') end");
  runLua(L, "rewindMessage() local a, b, c, d, e, f, g, h, i = UserMsgAdapter.ReadFMT('cChHiIflL') "
            "assert(a == -5 and i == 123456789, 'decode check')");

  const double perField = 1e9 / (static_cast<double>(kIterations) * kFields);
  const double perString = 1e9 / (static_cast<double>(kIterations) * 3);
  // ratio= anchor time / ours, as every benchmark prints it (above 1: faster
  // than the anchor; here the anchor is the bare call, so below 1 is expected).
  std::printf("net codec, %d messages each:\n", kIterations);
  std::printf("  encode numbers: %6.1f ns/field; empty call with the same values %6.1f ns/field; ratio=%.3f\n",
              encode * perField, encodeAnchor * perField, encodeAnchor / encode);
  std::printf("  encode strings: %6.1f ns/field; empty call with the same values %6.1f ns/field; ratio=%.3f\n",
              strings * perString, stringsAnchor * perString, stringsAnchor / strings);
  std::printf("  decode numbers: %6.1f ns/field; call returning nine numbers     %6.1f ns/field; ratio=%.3f\n",
              decode * perField, decodeAnchor * perField, decodeAnchor / decode);
  closeBenchLua();
  return 0;
}
