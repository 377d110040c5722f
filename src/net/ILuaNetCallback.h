#pragma once
// Turns a worker's events into calls of the scripts' network globals. A
// flagged payload is inflated first, and every payload is the codec's
// current incoming message only while "OnNetRecv" runs.
#include <cstdint>

#include "net/INetCallback.h"

namespace kiln {

class LuaStack;

class ILuaNetCallback final : public INetCallback {
 public:
  static const char* ON_NET_ASYNC_CONNECTED;
  static const char* ON_NET_DISCONNCT;
  static const char* ON_NET_RECV;
  static constexpr uint32_t kInflateBufferSize = 131072;

  void onRecv(unsigned short command, bool compressed, const char* payload, unsigned int length) override;
  // Within a slice the stack is looked up once and "OnNetRecv" is called
  // through LuaStack's batch calls: still looked up and protected per packet.
  void beginSlice() override;
  void endSlice() override;
  void onDisconnect() override;
  void onConnect(bool ok) override;
  void log(const char* text) override;

  // Inflates one whole zlib stream into the decompression buffer; false when
  // the stream is broken or does not end within the buffer.
  static bool inflatePayload(const char* payload, unsigned int length, const char*& out, unsigned int& outLength);

 private:
  // The engine's stack, looked up at each event so a callback never holds a
  // stack that was replaced.
  static LuaStack* stack();

  static unsigned char s_inflateBuffer[kInflateBufferSize];

  LuaStack* sliceStack_ = nullptr;  // set between beginSlice and endSlice
  int sliceBase_ = 0;
};

}  // namespace kiln
