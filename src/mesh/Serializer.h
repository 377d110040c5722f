#pragma once
// Serializer: the chunk reader shared by the mesh and skeleton files. A
// chunk is a 16-bit id, a 32-bit length counting its own 6-byte header, and
// its content. Strings end at a newline byte. Every read is checked: a
// failed read leaves its target alone and the caller stops.
#include <cstdint>
#include <string>

#include "resource/ByteBuffer.h"

namespace kiln {

class Serializer {
 public:
  static constexpr uint16_t kHeaderChunkId = 0x1000;
  static constexpr uint32_t kChunkHeaderSize = 6;
  // Longest string a file may hold (names, materials, links).
  static constexpr uint32_t kMaxStringLength = 1024;

  Serializer() : version_("[Serializer_v1.00]") {}
  virtual ~Serializer() = default;

  // Reads the header chunk's id and version string; true when both read and
  // the version is this serializer's. What was read stays in fileVersion().
  virtual bool readFileHeader(ByteBuffer& buffer);
  // Reads one chunk header: its id (returned through `id`) and its length
  // (kept as currentChunkLength()). False, cursor unchanged, when fewer than
  // 6 bytes remain.
  virtual bool readChunk(ByteBuffer& buffer, uint16_t& id);

  const std::string& version() const { return version_; }
  const std::string& fileVersion() const { return fileVersion_; }
  uint32_t currentChunkLength() const { return currentChunkLength_; }

 protected:
  // Bytes up to a newline (consumed, not kept). False, cursor unchanged,
  // without a newline within kMaxStringLength bytes.
  static bool readString(ByteBuffer& buffer, std::string& out);
  static bool readBool(ByteBuffer& buffer, bool& out);
  static bool readFloats(ByteBuffer& buffer, float* out, int n);
  // Steps back over the chunk header just read.
  static void stepBack(ByteBuffer& buffer) { buffer.seek(buffer.position() - kChunkHeaderSize); }

  std::string version_;
  std::string fileVersion_;
  uint32_t currentChunkLength_ = 0;
};

}  // namespace kiln
