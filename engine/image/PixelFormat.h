#pragma once
// Image pixel formats, in the engine's numbering, and the 16-bit reductions
// the texture decoder applies. 16-bit pixels are stored as native uint16_t,
// which is what GL's packed 16-bit upload types read.
#include <cstddef>
#include <cstdint>

namespace kiln {

enum class PixelFormat : int {
  NONE = 0,
  RGBA8888 = 2,
  RGB888 = 3,
  RGB565 = 4,
  A8 = 5,
  I8 = 6,
  AI88 = 7,
  RGBA4444 = 8,
  RGB5A1 = 9,
  PVRTC4 = 10,
  PVRTC4A = 11,
  PVRTC2 = 12,
  PVRTC2A = 13,
  ETC = 14,
  S3TC_DXT1 = 15,
  S3TC_DXT3 = 16,
  S3TC_DXT5 = 17,
};

// Bytes per pixel of an uncompressed format; 0 for compressed ones.
size_t bytesPerPixel(PixelFormat format);
bool isCompressedFormat(PixelFormat format);
bool formatHasAlpha(PixelFormat format);
const char* pixelFormatName(PixelFormat format);

inline uint16_t toRGB565(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}
inline uint16_t toRGBA4444(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return static_cast<uint16_t>(((r & 0xF0) << 8) | ((g & 0xF0) << 4) | (b & 0xF0) | (a >> 4));
}

}  // namespace kiln
