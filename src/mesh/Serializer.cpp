/*
 * Bounds-checked reads that file-specific serializers build on, each reporting through its bool
 * whether the bytes were there. readChunk leaves the chunk's length in currentChunkLength_, which
 * the next successful readChunk overwrites, so a caller uses it before reading on.
 */
#include "mesh/Serializer.h"

namespace kiln {

bool Serializer::readFileHeader(ByteBuffer& buffer) {
  fileVersion_.clear();
  const uint32_t start = buffer.position();
  uint16_t id = 0;
  if (!buffer.readU16(id) || id != kHeaderChunkId || !readString(buffer, fileVersion_)) {
    // The id may already be consumed, so the cursor returns to the start. A version mismatch also
    // gives false but leaves the cursor past the header.
    buffer.seek(start);
    return false;
  }
  return fileVersion_ == version_;
}

bool Serializer::readChunk(ByteBuffer& buffer, uint16_t& id) {
  if (buffer.remaining() < kChunkHeaderSize) return false;
  uint16_t chunkId = 0;
  uint32_t length = 0;
  buffer.readU16(chunkId);
  buffer.readU32(length);
  id = chunkId;
  currentChunkLength_ = length;
  return true;
}

bool Serializer::readString(ByteBuffer& buffer, std::string& out) {
  const uint8_t* p = buffer.data() + buffer.position();
  // The extra byte is for the newline: a string of 1024 characters has it at p[1024].
  const uint32_t limit = buffer.remaining() < kMaxStringLength + 1 ? buffer.remaining() : kMaxStringLength + 1;
  for (uint32_t i = 0; i < limit; ++i) {
    if (p[i] == '\n') {
      out.assign(reinterpret_cast<const char*>(p), i);
      buffer.skip(i + 1);
      return true;
    }
  }
  return false;
}

bool Serializer::readBool(ByteBuffer& buffer, bool& out) {
  uint8_t v = 0;
  if (!buffer.readU8(v)) return false;
  out = v != 0;
  return true;
}

bool Serializer::readFloats(ByteBuffer& buffer, float* out, int n) {
  if (buffer.remaining() < static_cast<uint32_t>(n) * 4) return false;
  for (int i = 0; i < n; ++i) buffer.readF32(out[i]);
  return true;
}

}  // namespace kiln
