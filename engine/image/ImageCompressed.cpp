// GPU-ready formats that are kept as they are: ETC1 in PKM files, PVR (v2
// and v3 headers) and S3TC in DDS files. Each header's sizes and mip levels
// are checked against the bytes actually there.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/Log.h"
#include "engine/image/Image.h"
#include "engine/image/ImageDecoders.h"

namespace kiln::image {
namespace {

// PKM headers store their numbers big-endian, PVR and DDS headers little-endian, hence the two
// readers.
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t le32(const uint8_t* p) {
  // Each byte is widened to unsigned before the shift, so a top byte of 0x80 or more does not run
  // into a sign bit. The bytes 34 00 00 00 (hex) give 52.
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

constexpr uint32_t kPvr3Version = 0x03525650;  // "PVR\3"
constexpr uint32_t kPvr2HeaderSize = 52;
constexpr uint32_t kPvr3HeaderSize = 52;

// Bytes of one mip level of a w x h image.
uint64_t levelBytes(PixelFormat format, uint64_t w, uint64_t h) {
  switch (format) {
    // PVRTC data has a smallest size per level, so small levels are counted as 8x8 at 4 bits or
    // 16x8 at 2 bits. A 4x4 level takes 32 bytes either way: 8 * 8 * 4 / 8 or 16 * 8 * 2 / 8.
    case PixelFormat::PVRTC4:
    case PixelFormat::PVRTC4A: return std::max<uint64_t>(w, 8) * std::max<uint64_t>(h, 8) * 4 / 8;
    case PixelFormat::PVRTC2:
    case PixelFormat::PVRTC2A: return std::max<uint64_t>(w, 16) * std::max<uint64_t>(h, 8) * 2 / 8;
    // Sizes round up to whole 4x4 blocks: a 5x5 ETC level has 2 x 2 blocks of 8 bytes, 32 in all.
    case PixelFormat::ETC:
    case PixelFormat::S3TC_DXT1: return ((w + 3) / 4) * ((h + 3) / 4) * 8;
    case PixelFormat::S3TC_DXT3:
    case PixelFormat::S3TC_DXT5: return ((w + 3) / 4) * ((h + 3) / 4) * 16;
    default: return w * h * bytesPerPixel(format);
  }
}

// Lays out `levels` mip levels from `data`; false when they do not fit.
bool collectLevels(PixelFormat format, int width, int height, uint32_t levels, const uint8_t* data, size_t length,
                   std::vector<uint8_t>& out, std::vector<Image::MipLevel>& mips) {
  if (levels == 0) levels = 1;
  // The count comes from the file, so it is bounded before the loop. A side of 8192 needs 14
  // levels to get down to 1, so 16 leaves room for each accepted size.
  if (levels > 16) return false;
  uint64_t total = 0;
  for (uint32_t i = 0; i < levels; ++i) {
    // Each level halves the sides but never goes below 1: 8x2 is followed by 4x1, 2x1 and 1x1.
    const uint64_t w = std::max<uint64_t>(1, uint64_t(width) >> i);
    const uint64_t h = std::max<uint64_t>(1, uint64_t(height) >> i);
    const uint64_t bytes = levelBytes(format, w, h);
    // total never exceeds length, so the subtraction cannot wrap. A level of 0 bytes means the
    // format has no known pixel size, and it is refused as well.
    if (bytes == 0 || bytes > length - total) return false;
    mips.push_back({static_cast<size_t>(total), static_cast<size_t>(bytes)});
    total += bytes;
  }
  // Copies just the levels and drops trailing bytes. An 8x8 ETC image with two levels has entries
  // {0, 32} and {32, 8}, so 40 bytes are kept.
  out.assign(data, data + total);
  return true;
}

// The low byte of the flags picks the format, and bit 0x8000 matters for the PVRTC codes only:
// 0x8019 gives PVRTC4A, 0x0019 gives PVRTC4.
PixelFormat pvr2Format(uint32_t flags) {
  const bool alpha = (flags & 0x8000) != 0;
  switch (flags & 0xFF) {
    case 0x10: return PixelFormat::RGBA4444;
    case 0x11: return PixelFormat::RGB5A1;
    case 0x12: return PixelFormat::RGBA8888;
    case 0x13: return PixelFormat::RGB565;
    case 0x15: return PixelFormat::RGB888;
    case 0x16: return PixelFormat::I8;
    case 0x17: return PixelFormat::AI88;
    case 0x18: return alpha ? PixelFormat::PVRTC2A : PixelFormat::PVRTC2;
    case 0x19: return alpha ? PixelFormat::PVRTC4A : PixelFormat::PVRTC4;
    case 0x1B: return PixelFormat::A8;
    default: return PixelFormat::NONE;
  }
}

PixelFormat pvr3Format(uint64_t pixelFormat) {
  // A zero upper half means the value is a format number; otherwise the value describes its
  // channels.
  if ((pixelFormat >> 32) == 0) {
    switch (pixelFormat) {
      case 0: return PixelFormat::PVRTC2;
      case 1: return PixelFormat::PVRTC2A;
      case 2: return PixelFormat::PVRTC4;
      case 3: return PixelFormat::PVRTC4A;
      case 6: return PixelFormat::ETC;
      default: return PixelFormat::NONE;
    }
  }
  // Channel names in the low four bytes, their bit counts in the high four.
  char order[5] = {};
  uint8_t bits[4];
  // The lowest byte is the first channel. 0x0008080800626772 splits into the name bytes 72 67 62
  // 00 (hex), which spell "rgb", and the bit counts 8, 8, 8, 0, so it matches RGB888.
  for (int i = 0; i < 4; ++i) {
    order[i] = static_cast<char>((pixelFormat >> (8 * i)) & 0xFF);
    bits[i] = static_cast<uint8_t>((pixelFormat >> (32 + 8 * i)) & 0xFF);
  }
  auto is = [&](const char* o, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    // Comparing four characters includes the end of a shorter name, so "rgb" does not match an
    // order of "rgba".
    return std::strncmp(order, o, 4) == 0 && bits[0] == b0 && bits[1] == b1 && bits[2] == b2 && bits[3] == b3;
  };
  if (is("rgba", 8, 8, 8, 8)) return PixelFormat::RGBA8888;
  if (is("rgba", 4, 4, 4, 4)) return PixelFormat::RGBA4444;
  if (is("rgba", 5, 5, 5, 1)) return PixelFormat::RGB5A1;
  if (is("rgb", 5, 6, 5, 0)) return PixelFormat::RGB565;
  if (is("rgb", 8, 8, 8, 0)) return PixelFormat::RGB888;
  if (is("l", 8, 0, 0, 0)) return PixelFormat::I8;
  if (is("a", 8, 0, 0, 0)) return PixelFormat::A8;
  if (is("la", 8, 8, 0, 0)) return PixelFormat::AI88;
  return PixelFormat::NONE;
}

}  // namespace

bool isPvr(const uint8_t* data, size_t length) {
  // 52 bytes cover each fixed field that decodePvr() reads later, the last one being bytes 48 to
  // 51.
  if (!data || length < 52) return false;
  if (le32(data) == kPvr3Version) return true;
  return le32(data) == kPvr2HeaderSize && std::memcmp(data + 44, "PVR!", 4) == 0;
}

bool decodePkm(Image& image, const uint8_t* data, size_t length) {
  if (!Image::isEtc1(data, length)) return false;
  // Takes the encoded size, which is a multiple of 4, and not the original one: a 130 pixel wide
  // picture is reported as 132.
  const int width = be16(data + 8), height = be16(data + 10);
  // isEtc1() lets a size of 0x0 through, so it is stopped here.
  if (!dimensionsAcceptable(width, height)) return false;
  std::vector<uint8_t> out;
  std::vector<Image::MipLevel> mips;
  if (!collectLevels(PixelFormat::ETC, width, height, 1, data + 16, length - 16, out, mips)) {
    log("Image: ETC1 file shorter than its %dx%d blocks", width, height);
    return false;
  }
  image.setDecoded(Image::Format::ETC, PixelFormat::ETC, width, height, std::move(out), std::move(mips));
  return true;
}

bool decodePvr(Image& image, const uint8_t* data, size_t length) {
  if (!isPvr(data, length)) return false;
  PixelFormat format;
  uint32_t width, height, levels;
  uint64_t dataOffset;
  bool premultiplied = false;
  if (le32(data) == kPvr3Version) {
    const uint32_t flags = le32(data + 4);
    const uint64_t pixelFormat = uint64_t{le32(data + 8)} | (uint64_t{le32(data + 12)} << 32);
    height = le32(data + 24);
    width = le32(data + 28);
    const uint32_t depth = le32(data + 32);
    levels = le32(data + 44);
    const uint32_t metadata = le32(data + 48);
    // Volume textures are refused, while a depth of 0 is treated like 1.
    if (depth > 1) return false;
    format = pvr3Format(pixelFormat);
    // The sum is made in 64 bits: with a metadata size of 0xFFFFFFFF a 32-bit sum would wrap to 51
    // and look like a valid offset.
    dataOffset = uint64_t{kPvr3HeaderSize} + metadata;
    premultiplied = (flags & 0x02) != 0;
  } else {
    height = le32(data + 4);
    width = le32(data + 8);
    levels = le32(data + 12) + 1;  // v2 counts the levels below the base
    format = pvr2Format(le32(data + 16));
    dataOffset = kPvr2HeaderSize;
  }
  if (format == PixelFormat::NONE) {
    log("Image: PVR pixel format not supported");
    return false;
  }
  // The offset has to be checked before length - dataOffset is formed, as that would wrap. The
  // size cap also makes the casts to int below exact.
  if (!dimensionsAcceptable(width, height) || dataOffset > length) return false;
  std::vector<uint8_t> out;
  std::vector<Image::MipLevel> mips;
  if (!collectLevels(format, static_cast<int>(width), static_cast<int>(height), levels, data + dataOffset,
                     length - dataOffset, out, mips)) {
    log("Image: PVR file shorter than its %u mip levels", levels);
    return false;
  }
  image.setDecoded(Image::Format::PVR, format, static_cast<int>(width), static_cast<int>(height), std::move(out),
                   std::move(mips));
  // setDecoded() does not touch this flag, so it is set separately; for a v2 header it is false.
  image.setPremultipliedAlpha(premultiplied);
  return true;
}

bool decodeDds(Image& image, const uint8_t* data, size_t length) {
  // The 4 magic bytes and the 124 byte header make 128, the offset at which the blocks start.
  if (!data || length < 128 || std::memcmp(data, "DDS ", 4) != 0 || le32(data + 4) != 124) return false;
  const uint32_t height = le32(data + 12), width = le32(data + 16);
  // A count of 0 is accepted, because collectLevels() reads it as the base level alone.
  const uint32_t levels = le32(data + 28);
  const uint32_t pixelFlags = le32(data + 80);
  const uint8_t* fourCC = data + 84;
  PixelFormat format = PixelFormat::NONE;
  // The four-character code counts only when this bit is set. Otherwise the format stays NONE and
  // the file is refused.
  if (pixelFlags & 0x4) {
    if (std::memcmp(fourCC, "DXT1", 4) == 0) format = PixelFormat::S3TC_DXT1;
    else if (std::memcmp(fourCC, "DXT3", 4) == 0) format = PixelFormat::S3TC_DXT3;
    else if (std::memcmp(fourCC, "DXT5", 4) == 0) format = PixelFormat::S3TC_DXT5;
  }
  if (format == PixelFormat::NONE) {
    log("Image: DDS file is not DXT1, DXT3 or DXT5");
    return false;
  }
  if (!dimensionsAcceptable(width, height)) return false;
  std::vector<uint8_t> out;
  std::vector<Image::MipLevel> mips;
  if (!collectLevels(format, static_cast<int>(width), static_cast<int>(height), levels, data + 128, length - 128,
                     out, mips)) {
    log("Image: DDS file shorter than its %u mip levels", levels);
    return false;
  }
  // The image is first touched here, after every check has passed; until then the levels live in
  // local buffers.
  image.setDecoded(Image::Format::S3TC, format, static_cast<int>(width), static_cast<int>(height), std::move(out),
                   std::move(mips));
  return true;
}

}  // namespace kiln::image
