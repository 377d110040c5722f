// TGA, the fallback for bytes no other format claims: only the plain image
// types (colour-mapped, true-colour, grey; raw or run-length encoded) with
// their usual depths are accepted, and every run and palette index is checked.
#include <cstring>
#include <vector>

#include "engine/core/Log.h"
#include "engine/image/Image.h"
#include "engine/image/ImageDecoders.h"

namespace kiln::image {
namespace {

// Assembles the value byte by byte, so it needs no alignment and does not depend on the machine's
// byte order: 0x34 0x12 gives 0x1234.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// One source pixel (bytes as stored) to the output format's bytes.
void expandPixel(const uint8_t* src, int bytes, uint8_t* dst, PixelFormat out) {
  switch (bytes) {
    case 1: dst[0] = src[0]; break;
    case 2: {
      const uint16_t v = le16(src);  // A1 R5 G5 B5
      // Scales five bits to the full byte range, rounding down: 31 becomes 255 and 16 becomes 131.
      dst[0] = static_cast<uint8_t>(((v >> 10) & 0x1F) * 255 / 31);
      dst[1] = static_cast<uint8_t>(((v >> 5) & 0x1F) * 255 / 31);
      dst[2] = static_cast<uint8_t>((v & 0x1F) * 255 / 31);
      if (out == PixelFormat::RGBA8888) dst[3] = (v & 0x8000) ? 255 : 0;
      break;
    }
    case 3:
      // Colours are stored blue first, so red and blue change places.
      dst[0] = src[2], dst[1] = src[1], dst[2] = src[0];
      if (out == PixelFormat::RGBA8888) dst[3] = 255;
      break;
    // Writes four bytes whatever out says; decodeTga picks RGBA8888 for every four-byte colour.
    case 4: dst[0] = src[2], dst[1] = src[1], dst[2] = src[0], dst[3] = src[3]; break;
    default: break;
  }
}

}  // namespace

bool decodeTga(Image& image, const uint8_t* data, size_t length) {
  // The fixed header is 18 bytes, so the field reads below stay inside the data.
  if (!data || length < 18) return false;
  const uint8_t idLength = data[0], mapType = data[1], type = data[2];
  const uint16_t mapFirst = le16(data + 3), mapLength = le16(data + 5);
  const uint8_t mapEntryBits = data[7];
  const int width = le16(data + 12), height = le16(data + 14);
  const uint8_t bits = data[16], descriptor = data[17];
  const bool rle = type >= 9;
  // Run-length types are the raw types plus 8, so type 10 is handled as base 2, true-colour.
  const uint8_t base = rle ? type - 8 : type;
  if ((type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) || mapType > 1) return false;
  // A palette must be present exactly when the pixels are indices; a true-colour file that carries
  // one is refused.
  if ((base == 1) != (mapType == 1)) return false;
  if (!dimensionsAcceptable(width, height)) return false;

  int sourceBytes;      // bytes of one stored pixel (or index)
  int colourBytes;      // bytes of one colour before expansion
  PixelFormat format;
  if (base == 1) {
    if (bits != 8 || (mapEntryBits != 15 && mapEntryBits != 16 && mapEntryBits != 24 && mapEntryBits != 32))
      return false;
    sourceBytes = 1;
    // Rounds up to whole bytes, so 15-bit entries take (15 + 7) / 8 = 2.
    colourBytes = (mapEntryBits + 7) / 8;
  } else if (base == 2) {
    if (bits != 16 && bits != 24 && bits != 32) return false;
    sourceBytes = colourBytes = bits / 8;
  } else {
    if (bits != 8) return false;
    sourceBytes = colourBytes = 1;
  }
  // The low four descriptor bits count the alpha bits. They matter only for two-byte colours,
  // whose top bit is ignored when the count is zero.
  const bool alphaBits = (descriptor & 0x0F) != 0;
  if (colourBytes == 1) format = PixelFormat::I8;
  else if (colourBytes == 4 || (colourBytes == 2 && alphaBits)) format = PixelFormat::RGBA8888;
  else format = PixelFormat::RGB888;

  uint64_t offset = 18 + uint64_t{idLength};
  const uint8_t* palette = nullptr;
  if (mapType == 1) {
    palette = data + offset;
    offset += uint64_t{mapLength} * colourBytes;
  }
  // Covers the id field and the palette together. With no id and 256 entries of 3 bytes, the
  // pixels start at 18 + 768 = 786.
  if (offset > length) return false;

  // Stored pixels (indices for colour-mapped files), run-length decoded.
  const size_t count = size_t(width) * size_t(height);
  std::vector<uint8_t> stored(count * sourceBytes);
  const uint8_t* p = data + offset;
  const uint8_t* end = data + length;
  if (!rle) {
    // Only a shortage is an error; bytes after the pixels are ignored.
    if (stored.size() > size_t(end - p)) {
      log("Image: TGA file shorter than its pixels");
      return false;
    }
    std::memcpy(stored.data(), p, stored.size());
  } else {
    size_t done = 0;
    while (done < count) {
      if (p >= end) return false;
      const uint8_t header = *p++;
      // The low seven bits hold the run length minus one, and the top bit selects the kind: 0x83
      // repeats one pixel four times, 0x03 is followed by four separate pixels.
      const size_t run = (header & 0x7F) + 1u;
      // A run may continue into the next row but not past the last pixel, which keeps the writes
      // inside stored.
      if (run > count - done) return false;
      if (header & 0x80) {
        if (size_t(end - p) < size_t(sourceBytes)) return false;
        for (size_t i = 0; i < run; ++i) std::memcpy(&stored[(done + i) * sourceBytes], p, sourceBytes);
        p += sourceBytes;
      } else {
        if (size_t(end - p) < run * sourceBytes) return false;
        std::memcpy(&stored[done * sourceBytes], p, run * sourceBytes);
        p += run * sourceBytes;
      }
      done += run;
    }
  }

  // Rows are stored bottom-up unless the descriptor says top-down.
  const bool topDown = (descriptor & 0x20) != 0;
  const bool rightToLeft = (descriptor & 0x10) != 0;
  const size_t outBytes = bytesPerPixel(format);
  std::vector<uint8_t> out(count * outBytes);
  for (int y = 0; y < height; ++y) {
    // Source pixels are read in file order and only the destination is mirrored: in a bottom-up
    // file of height 4, stored row 0 goes to output row 3.
    const int row = topDown ? y : height - 1 - y;
    for (int x = 0; x < width; ++x) {
      const int column = rightToLeft ? width - 1 - x : x;
      const uint8_t* src = &stored[(size_t(y) * width + x) * sourceBytes];
      if (palette) {
        // Indices count from mapFirst: with mapFirst 16, a stored 20 picks entry 4. Values below
        // it turn negative and are refused.
        const int index = src[0] - mapFirst;
        if (index < 0 || index >= mapLength) {
          log("Image: TGA palette index out of range");
          return false;
        }
        src = palette + size_t(index) * colourBytes;
      }
      expandPixel(src, colourBytes, &out[(size_t(row) * width + column) * outBytes], format);
    }
  }
  image.setDecoded(Image::Format::TGA, format, width, height, std::move(out));
  return true;
}

}  // namespace kiln::image
