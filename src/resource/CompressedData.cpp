/*
 * Recognises data that starts with a marker and a decimal size, inflates the zlib stream behind
 * it, and builds such data in the other direction. unwrapCompressedData() parses the header,
 * limits the declared size before allocating, inflates through UnZipFunc() and accepts the result
 * only if the sizes agree. getRealFileData() reduces its three outcomes to whether the output
 * replaces the input, and unwrapRawFile() applies that to a Data in place.
 */
#include "resource/CompressedData.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "engine/core/Log.h"

namespace kiln {
namespace {

constexpr size_t kMaxSizeDigits = 10;

// Parses "&<digits>&" after the marker. Returns the header length, or 0 when
// the header is malformed.
size_t parseHeader(const uint8_t* bytes, size_t length, uint64_t& declared) {
  size_t pos = kCompressedMarker.size();
  if (pos >= length || bytes[pos] != '&') return 0;
  ++pos;
  const size_t digitsBegin = pos;
  declared = 0;
  while (pos < length && bytes[pos] >= '0' && bytes[pos] <= '9') {
    // Refusing an eleventh digit keeps declared below 10^10, so the multiplication cannot overflow
    // 64 bits.
    if (pos - digitsBegin == kMaxSizeDigits) return 0;
    declared = declared * 10 + (bytes[pos] - '0');
    ++pos;
  }
  if (pos == digitsBegin || pos >= length || bytes[pos] != '&') return 0;
  // The result points past the closing '&': for "&12&" declared is 12 and the header length is the
  // marker length plus 4.
  return pos + 1;
}

}  // namespace

int UnZipFunc(const uint8_t* src, size_t srcLength, uint8_t* dst, size_t dstCapacity, size_t* outLength) {
  z_stream stream{};
  int rc = inflateInit(&stream);  // zlib wrapper: not raw deflate, not gzip
  if (rc != Z_OK) return rc;
  // zlib refuses a null output pointer even with no room; a declared size of
  // zero still has to inflate an empty stream.
  uint8_t dummy = 0;
  stream.next_in = const_cast<Bytef*>(src);
  stream.next_out = dstCapacity ? dst : &dummy;
  size_t inLeft = srcLength;
  size_t outLeft = dstCapacity;
  for (;;) {
    // Feed at most what a uInt holds; refill as zlib consumes.
    if (stream.avail_in == 0 && inLeft > 0) {
      stream.avail_in = static_cast<uInt>(std::min<size_t>(inLeft, UINT_MAX));
      inLeft -= stream.avail_in;
    }
    if (stream.avail_out == 0 && outLeft > 0) {
      stream.avail_out = static_cast<uInt>(std::min<size_t>(outLeft, UINT_MAX));
      outLeft -= stream.avail_out;
    }
    // With no input or no room left, zlib makes no progress and returns Z_BUF_ERROR, so truncated
    // data and output beyond dstCapacity both end the loop as errors.
    rc = inflate(&stream, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK) {
      inflateEnd(&stream);
      return rc;
    }
  }
  const size_t produced = static_cast<size_t>(stream.total_out);
  rc = inflateEnd(&stream);
  if (rc != Z_OK) return rc;
  if (outLength) *outLength = produced;
  return Z_OK;
}

WrappedData unwrapCompressedData(const uint8_t* bytes, size_t length, Data& out) {
  if (!bytes || length < kCompressedMarker.size() ||
      std::memcmp(bytes, kCompressedMarker.data(), kCompressedMarker.size()) != 0)
    return WrappedData::NotWrapped;
  uint64_t declared = 0;
  const size_t headerLength = parseHeader(bytes, length, declared);
  if (headerLength == 0) return WrappedData::NotWrapped;
  const size_t payloadLength = length - headerLength;
  // Deflate expands at most about 1032 to 1, so a 10-byte payload cannot produce more than about
  // 10320 bytes. Checking this first keeps a false header from causing a large allocation.
  if (declared > kMaxCompressedDataSize || declared > uint64_t{payloadLength} * 1032) {
    log("compressed file declares %llu bytes from a %zu-byte payload; read as stored",
        static_cast<unsigned long long>(declared), payloadLength);
    return WrappedData::NotWrapped;
  }
  std::vector<uint8_t> contents(static_cast<size_t>(declared));
  size_t produced = 0;
  const int rc = UnZipFunc(bytes + headerLength, payloadLength, contents.data(), contents.size(), &produced);
  if (rc != Z_OK) {
    log("UnZipFunc err! : %d", rc);
    return WrappedData::Corrupt;
  }
  // A stream longer than declared has already failed for want of room; this catches one that ends
  // early.
  if (produced != declared) {
    log("compressed file inflates to %zu bytes, its header says %llu", produced,
        static_cast<unsigned long long>(declared));
    return WrappedData::Corrupt;
  }
  out.fastSet(std::move(contents));
  return WrappedData::Inflated;
}

bool getRealFileData(const uint8_t* bytes, size_t length, Data& out) {
  switch (unwrapCompressedData(bytes, length, out)) {
    case WrappedData::NotWrapped:
      return false;
    case WrappedData::Corrupt:
      // Corrupt data still counts as wrapped: true with an empty out makes unwrapRawFile() replace
      // the packed bytes instead of keeping them.
      out.clear();
      return true;
    case WrappedData::Inflated:
      return true;
  }
  return false;
}

std::vector<uint8_t> wrapCompressedData(const uint8_t* bytes, size_t length, int level) {
  uLongf packedSize = ::compressBound(static_cast<uLong>(length));
  std::vector<uint8_t> packed(packedSize);
  uint8_t dummy = 0;
  if (::compress2(packed.data(), &packedSize, length ? bytes : &dummy, static_cast<uLong>(length), level) != Z_OK)
    return {};
  const std::string header = std::string(kCompressedMarker) + "&" + std::to_string(length) + "&";
  std::vector<uint8_t> out(header.begin(), header.end());
  // compress2() has lowered packedSize from the bound to the bytes it wrote, so only that part of
  // packed is copied.
  out.insert(out.end(), packed.begin(), packed.begin() + static_cast<ptrdiff_t>(packedSize));
  return out;
}

void unwrapRawFile(Data& bytes) {
  Data inflated;
  if (getRealFileData(bytes.getBytes(), bytes.getSize(), inflated)) bytes = std::move(inflated);
}

}  // namespace kiln
