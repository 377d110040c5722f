// Hostile server bytes: the splitter, the inflation of flagged payloads and
// the codec's reads over whatever arrives.
#include <cstddef>
#include <cstdint>

#include <lua.hpp>

#include "engine/core/Log.h"
#include "engine/script/EngineBindings.h"
#include "engine/script/LuaBinding.h"
#include "net/ILuaNetCallback.h"
#include "net/INetCallback.h"
#include "net/NetBindings.h"
#include "net/NetBuffer.h"
#include "net/PacketFraming.h"
#include "net/UserMsgAdapter.h"

namespace {

// The Lua state is built on the first call and then shared by all inputs, so whatever a packet
// leaves on its stack has to be removed before the next one.
lua_State* state() {
  static lua_State* L = [] {
    kiln::setLogToStdout(false);
    lua_State* s = luaL_newstate();
    luaL_openlibs(s);
    kiln::script::openBindingLayer(s);
    kiln::openEngineBindings(s);
    kiln::registerNetBindings(s);
    return s;
  }();
  return L;
}

class ReadingCallback : public kiln::INetCallback {
 public:
  void onRecv(unsigned short command, bool compressed, const char* payload, unsigned int length) override {
    if (compressed && !kiln::ILuaNetCallback::inflatePayload(payload, length, payload, length)) return;
    // The command comes from the input and picks the format, so the input bytes can reach each of
    // the six: command 513 gives 513 % 6 = 3, the format "L".
    static const char* formats[] = {"cChHiIflLsb", "ssss", "bbbb", "L", "sbHq", "bsbsbs"};
    lua_State* L = state();
    kiln::UserMsgAdapter::setRecvMsg(payload, static_cast<short>(command), static_cast<int>(length));
    lua_pushcfunction(L, &kiln::UserMsgAdapter::readFMT);
    lua_pushstring(L, formats[command % 6]);
    // A protected call turns a Lua error into a status, which is ignored here, since a rejected
    // format read is a normal outcome. Resetting the stack then removes results and error message
    // alike.
    lua_pcall(L, 1, LUA_MULTRET, 0);
    lua_settop(L, 0);
    kiln::UserMsgAdapter::setRecvMsg(nullptr, 0, 0);
  }
  void onDisconnect() override {}
  void onConnect(bool) override {}
  void log(const char*) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kiln::NetBuffer buffer(kiln::NetBuffer::kReceiveCapacity);
  buffer.clear();
  // Input beyond the buffer's capacity is cut off.
  buffer.append(data, static_cast<uint32_t>(size < buffer.capacity() ? size : buffer.capacity()));
  ReadingCallback callback;
  const uint32_t generation = 0;
  // Each round delivers up to 50 packets, so 64 rounds handle 3200 at most. The loop ends early on
  // a protocol error or when no complete packet is left.
  for (int update = 0; update < 64; ++update) {
    const kiln::SplitResult r = kiln::splitPackets(buffer, callback, 50, generation);
    if (r.protocolError || r.delivered == 0) break;
  }
  // A full collection after each input keeps garbage from piling up across runs.
  lua_gc(state(), LUA_GCCOLLECT, 0);
  return 0;
}
