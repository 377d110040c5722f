/*
 * Frames outgoing packets into a send buffer and cuts a received byte stream back into packets.
 * splitPackets walks the buffer from its start, passes each complete packet to onRecv inside one
 * slice, and removes the delivered bytes in a single move at the end. The payload pointer refers
 * to the buffer itself, so the bytes must stay in place during the callback.
 */
#include "net/PacketFraming.h"

#include "net/INetCallback.h"
#include "net/NetBuffer.h"

namespace kiln {

bool appendFramedPacket(NetBuffer& out, uint16_t command, const char* data, uint16_t length) {
  const uint32_t total = uint32_t{length} + kClientHeaderSize;
  // Room for both parts is checked beforehand, so a header is never queued without its payload.
  if (total > kMaxClientPacket || total > out.freeSpace()) return false;
  unsigned char header[kClientHeaderSize];
  writeU16(header, static_cast<uint16_t>(total));
  writeU16(header + 2, command);
  out.append(header, kClientHeaderSize);
  out.append(data, length);
  return true;
}

namespace {

// Opens the callback's slice at the first complete packet, closes it on
// every way out.
class SliceScope {
 public:
  explicit SliceScope(INetCallback& callback) : callback_(callback) {}
  ~SliceScope() {
    if (open_) callback_.endSlice();
  }
  void open() {
    if (open_) return;
    open_ = true;
    callback_.beginSlice();
  }

 private:
  INetCallback& callback_;
  bool open_ = false;
};

// Complete, well-framed packets from `position`, counted up to `most`.
int completePackets(const NetBuffer& buffer, uint32_t position, int most) {
  const uint32_t size = buffer.size();
  int count = 0;
  while (count < most && size - position >= kServerHeaderSize) {
    const uint32_t total = readU32(reinterpret_cast<const unsigned char*>(buffer.data()) + position);
    // Because total never exceeds the remainder, position stays within size and the unsigned
    // subtraction cannot wrap.
    if (total < kServerHeaderSize || total > size - position) break;
    position += total;
    ++count;
  }
  return count;
}

}  // namespace

SplitResult splitPackets(NetBuffer& buffer, INetCallback& callback, int limit, const uint32_t& generation) {
  SplitResult result;
  SliceScope slice(callback);
  // generation refers to the worker's live counter, so a copy is needed to notice a change made by
  // a callback.
  const uint32_t startGeneration = generation;
  const uint32_t size = buffer.size();
  uint32_t position = 0;
  while (size - position >= kServerHeaderSize) {
    const auto* p = reinterpret_cast<const unsigned char*>(buffer.data()) + position;
    const uint32_t total = readU32(p);
    if (total < kServerHeaderSize || total > buffer.capacity()) {
      result.protocolError = true;
      result.badLength = total;
      break;
    }
    // An incomplete packet waits for more bytes: with 30 buffered and lengths 12 and 20, the first
    // is delivered and 18 bytes stay.
    if (size - position < total) break;
    slice.open();
    callback.onRecv(readU16(p + 4), p[6] != 0, reinterpret_cast<const char*>(p) + kServerHeaderSize,
                    total - kServerHeaderSize);
    if (generation != startGeneration) {
      result.interrupted = true;
      // position belongs to the old contents, so nothing is consumed here; the open slice is still
      // ended.
      return result;
    }
    position += total;
    if (++result.delivered >= limit) {
      result.fullSliceWaits = completePackets(buffer, position, limit) >= limit;
      break;
    }
  }
  if (!result.protocolError) buffer.consumeFront(position);
  return result;
}

}  // namespace kiln
