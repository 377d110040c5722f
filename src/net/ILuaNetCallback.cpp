/*
 * Carries connection events into Lua by pushing arguments and calling a named global. onRecv
 * inflates a flagged payload, publishes it through UserMsgAdapter, calls the script and withdraws
 * it again. Between beginSlice and endSlice it uses the stack and base saved by beginSlice;
 * outside a slice, or when no stack was found, it looks the stack up for each event. Without a
 * stack, connect, disconnect and receive events are dropped.
 */
#include "net/ILuaNetCallback.h"

#include <zlib.h>

#include "engine/core/Log.h"
#include "engine/script/LuaEngine.h"
#include "net/UserMsgAdapter.h"

namespace kiln {

const char* ILuaNetCallback::ON_NET_ASYNC_CONNECTED = "OnNetAsyncConnected";
const char* ILuaNetCallback::ON_NET_DISCONNCT = "OnNetDisconnect";
const char* ILuaNetCallback::ON_NET_RECV = "OnNetRecv";
// One buffer shared by every callback: an inflated payload is valid only until the next
// inflatePayload.
unsigned char ILuaNetCallback::s_inflateBuffer[kInflateBufferSize];

LuaStack* ILuaNetCallback::stack() {
  return LuaEngine::hasInstance() ? LuaEngine::getInstance()->getLuaStack() : nullptr;
}

bool ILuaNetCallback::inflatePayload(const char* payload, unsigned int length, const char*& out,
                                     unsigned int& outLength) {
  z_stream stream{};
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(payload));
  stream.avail_in = length;
  stream.next_out = s_inflateBuffer;
  stream.avail_out = kInflateBufferSize;
  if (inflateInit(&stream) != Z_OK) return false;
  // Loop only while zlib makes progress: with the output full and the stream
  // unfinished it answers Z_BUF_ERROR and would do so forever.
  int result;
  for (;;) {
    const uLong inBefore = stream.total_in;
    const uLong outBefore = stream.total_out;
    result = inflate(&stream, Z_NO_FLUSH);
    if (result != Z_OK) break;
    if (stream.total_in == inBefore && stream.total_out == outBefore) break;
  }
  // Only a stream that reached its end counts. Truncated input, or data needing more than the
  // buffer's 131072 bytes, stops the loop with another result and is refused.
  const bool ended = result == Z_STREAM_END;
  outLength = static_cast<unsigned int>(stream.total_out);
  // inflateEnd comes first in the condition so that zlib's state is freed for a broken stream too.
  if (inflateEnd(&stream) != Z_OK || !ended) return false;
  out = reinterpret_cast<const char*>(s_inflateBuffer);
  return true;
}

void ILuaNetCallback::onRecv(unsigned short command, bool compressed, const char* payload, unsigned int length) {
  if (compressed) {
    const char* inflated = nullptr;
    unsigned int inflatedLength = 0;
    if (!inflatePayload(payload, length, inflated, inflatedLength)) return;  // dropped; the connection stays
    payload = inflated;
    length = inflatedLength;
  }
  if (LuaStack* lua = sliceStack_) {
    // The function goes on the stack before its two arguments. When it cannot be pushed, the
    // message has not been published yet, so there is nothing to withdraw.
    if (!lua->pushBatchGlobal(sliceBase_, ON_NET_RECV)) return;
    UserMsgAdapter::setRecvMsg(payload, static_cast<short>(command), static_cast<int>(length));
    lua->pushInt(command);
    lua->pushInt(1);
    lua->callBatchGlobal(sliceBase_, 2);
    // Withdrawn after each packet, not once per slice, because the next compressed packet reuses
    // the inflate buffer.
    UserMsgAdapter::setRecvMsg(nullptr, static_cast<short>(command), 0);
    return;
  }
  LuaStack* lua = stack();
  if (!lua) return;
  UserMsgAdapter::setRecvMsg(payload, static_cast<short>(command), static_cast<int>(length));
  lua->pushInt(command);
  lua->pushInt(1);
  lua->executeGlobalFunction(ON_NET_RECV, 2);
  // The payload belongs to the worker (or to the next inflate): a later
  // "ReadFMT" must find nothing rather than memory another thread may write.
  UserMsgAdapter::setRecvMsg(nullptr, static_cast<short>(command), 0);
}

void ILuaNetCallback::beginSlice() {
  sliceStack_ = stack();
  // sliceBase_ has meaning only while sliceStack_ is set; it is handed back to that same stack in
  // endSlice.
  if (sliceStack_) sliceBase_ = sliceStack_->beginGlobalCalls(ON_NET_RECV);
}

void ILuaNetCallback::endSlice() {
  if (sliceStack_) sliceStack_->endGlobalCalls(sliceBase_);
  sliceStack_ = nullptr;
}

void ILuaNetCallback::onDisconnect() {
  LuaStack* lua = stack();
  if (!lua) return;
  lua->pushInt(1);
  lua->executeGlobalFunction(ON_NET_DISCONNCT, 1);
}

void ILuaNetCallback::onConnect(bool ok) {
  LuaStack* lua = stack();
  if (!lua) return;
  // Scripts receive the result first, then 1 and 1; the count given to the call must match these
  // three pushes.
  lua->pushBoolean(ok);
  lua->pushInt(1);
  lua->pushInt(1);
  lua->executeGlobalFunction(ON_NET_ASYNC_CONNECTED, 3);
}

void ILuaNetCallback::log(const char* text) {
  // May run on a worker thread, so it writes to the log and leaves the Lua stack alone.
  if (text) logLine(text);
}

}  // namespace kiln
