#pragma once
// The format-string message codec. Scripts build one outgoing message at a
// time in a fixed buffer ("WriteBegin", "WriteFMT", "Send") and read the
// incoming message that is being reported to them ("ReadFMT" inside
// "OnNetRecv"). Format letters: c C h H i I f l L (numbers, big-endian),
// s (u16 count + bytes), b (u16 count + bytes of a data object).
// Main thread only; all state is static.
#include <cstdint>

struct lua_State;

namespace kiln {

class Data;

class UserMsgAdapter {
 public:
  static constexpr int kSendBufferSize = 131072;
  static constexpr int kDecodeBufferSize = 8192;

  // Script functions (called without a receiver); each returns its result count.
  static int writeBegin(lua_State* L);
  static int writeFMT(lua_State* L);
  static int send(lua_State* L);
  static int readFMT(lua_State* L);

  // Makes `buffer` (borrowed) the current incoming message, read from its
  // start. setRecvMsg(nullptr, cmd, 0) clears it.
  static void setRecvMsg(const char* buffer, short cmd, int length);

  // Field helpers at the write position; false when the field does not fit.
  static bool writeItemToBuffer(unsigned short value);
  static bool writeItemToBuffer(unsigned int value);
  // An "s" field from a C string (logged and skipped when it does not fit).
  static bool writeStrToBuffer(const char* text);
  // The next "s" field: the decode buffer, or "" on error.
  static const char* readStr();
  // The next "b" field as a new data object (the caller owns it), or null.
  static Data* readData();

  // For tests and benchmarks.
  static void reset() {
    _sendIndex = 0;
    _sendCmd = 0;
    setRecvMsg(nullptr, 0, 0);
  }
  static const unsigned char* sendBuffer() { return _sendBuffer; }
  static int sendLength() { return _sendIndex; }
  static int recvIndex() { return _recvIndex; }
  static int recvLength() { return _recvLength; }

 private:
  static bool writeNumber(char letter, lua_State* L, int index);
  static bool writeString(lua_State* L, int index);
  static void writeData(lua_State* L, int index);
  static bool readNumber(char letter, lua_State* L);
  static bool fits(int bytes) { return _sendIndex <= kSendBufferSize - bytes; }
  static void putBytes(const void* bytes, int n);

  static unsigned char _sendBuffer[kSendBufferSize];
  static int _sendIndex;
  static short _sendCmd;

  static const char* _recvBuffer;
  static int _recvLength;
  static int _recvIndex;
  static short _recvCmd;

  static char _decodeBuffer[kDecodeBufferSize];
};

}  // namespace kiln
