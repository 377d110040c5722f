#pragma once
// The two packet formats of the game-server connection (big-endian):
//   client to server: u16 length including the 4-byte header, u16 command, payload
//   server to client: u32 length including the 7-byte header, u16 command,
//                     u8 compressed (non-zero: the payload is a zlib stream), payload
#include <cstdint>

namespace kiln {

class INetCallback;
class NetBuffer;

constexpr uint32_t kClientHeaderSize = 4;
constexpr uint32_t kServerHeaderSize = 7;
// The client header's length field is 16 bits.
constexpr uint32_t kMaxClientPacket = 65535;

inline uint16_t readU16(const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t readU32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
inline void writeU16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v >> 8);
  p[1] = static_cast<unsigned char>(v);
}
inline void writeU32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

// Appends header and payload to `out`; false (nothing appended) when the
// framed packet would not fit its 16-bit length or the buffer.
bool appendFramedPacket(NetBuffer& out, uint16_t command, const char* data, uint16_t length);

struct SplitResult {
  int delivered = 0;
  // A length field below the header size or beyond what the buffer can ever
  // hold: the stream cannot be followed any further.
  bool protocolError = false;
  uint32_t badLength = 0;
  // A callback started a new connection or dropped this one; the buffer was
  // left as the callback left it.
  bool interrupted = false;
  // The slice stopped at the limit with another full slice of complete
  // packets already waiting in the buffer.
  bool fullSliceWaits = false;
};

// Delivers complete packets from the start of `buffer` to callback.onRecv,
// at most `limit` of them, then moves the unprocessed bytes to the start.
// `generation` is the worker's receive generation: when a callback changes
// it, splitting stops at once.
SplitResult splitPackets(NetBuffer& buffer, INetCallback& callback, int limit, const uint32_t& generation);

}  // namespace kiln
