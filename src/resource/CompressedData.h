#pragma once
// Compressed data files: any file read whole through the file utilities may
// be a zlib stream behind the text header "pk2018@lumo&<size>&". The raw
// whole-file read hands its callers the inflated contents; a file without the
// marker comes back exactly as stored.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/core/Data.h"

namespace kiln {

constexpr std::string_view kCompressedMarker = "pk2018@lumo";
// No wrapped file may claim more than this; deflate also cannot expand by
// more than about 1032:1, which bounds the claim by the payload's length.
constexpr uint64_t kMaxCompressedDataSize = 1ull << 30;

enum class WrappedData {
  NotWrapped,  // no marker or a malformed header: the bytes are the file
  Inflated,    // out holds the contents
  Corrupt,     // a valid header whose payload does not inflate to its size
};

WrappedData unwrapCompressedData(const uint8_t* bytes, size_t length, Data& out);

// True when bytes are a wrapped file: out then holds the inflated contents,
// or is left empty (and the error logged) when the payload is corrupt, which
// makes the read fail rather than hand back compressed bytes as content.
// False for anything else, with out untouched.
bool getRealFileData(const uint8_t* bytes, size_t length, Data& out);

// Inflates one zlib stream into dst (capacity dstCapacity); 0 on success with
// *outLength the bytes produced, else zlib's error code.
int UnZipFunc(const uint8_t* src, size_t srcLength, uint8_t* dst, size_t dstCapacity, size_t* outLength);

// The wrapper around contents, as the content build writes it.
std::vector<uint8_t> wrapCompressedData(const uint8_t* bytes, size_t length, int level = 9);

// The file utilities' raw filter: unwraps in place.
void unwrapRawFile(Data& bytes);

}  // namespace kiln
