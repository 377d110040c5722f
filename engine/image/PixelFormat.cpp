/*
 * Answers questions about a pixel format from fixed switch tables: its size, whether it is
 * block-compressed, whether it has alpha, and its name for messages. The functions keep no state
 * and do not call each other, so a new enumerator has to be added to each table it concerns.
 * Otherwise it silently gets the fallback answer.
 */
#include "engine/image/PixelFormat.h"

namespace kiln {

size_t bytesPerPixel(PixelFormat format) {
  switch (format) {
    case PixelFormat::RGBA8888: return 4;
    case PixelFormat::RGB888: return 3;
    case PixelFormat::RGB565:
    case PixelFormat::RGBA4444:
    case PixelFormat::RGB5A1:
    case PixelFormat::AI88: return 2;
    case PixelFormat::A8:
    case PixelFormat::I8: return 1;
    // NONE lands here as well as the compressed formats. A buffer size computed from this result
    // would be zero, so compressed data needs its size worked out another way.
    default: return 0;
  }
}

bool isCompressedFormat(PixelFormat format) {
  switch (format) {
    case PixelFormat::PVRTC4:
    case PixelFormat::PVRTC4A:
    case PixelFormat::PVRTC2:
    case PixelFormat::PVRTC2A:
    case PixelFormat::ETC:
    case PixelFormat::S3TC_DXT1:
    case PixelFormat::S3TC_DXT3:
    case PixelFormat::S3TC_DXT5: return true;
    default: return false;
  }
}

bool formatHasAlpha(PixelFormat format) {
  switch (format) {
    case PixelFormat::RGBA8888:
    case PixelFormat::RGBA4444:
    case PixelFormat::RGB5A1:
    case PixelFormat::A8:
    case PixelFormat::AI88:
    case PixelFormat::PVRTC4A:
    case PixelFormat::PVRTC2A:
    case PixelFormat::S3TC_DXT3:
    case PixelFormat::S3TC_DXT5: return true;
    // The opaque PVRTC variants, ETC and S3TC_DXT1 count as having no alpha.
    default: return false;
  }
}

const char* pixelFormatName(PixelFormat format) {
  switch (format) {
    case PixelFormat::NONE: return "NONE";
    case PixelFormat::RGBA8888: return "RGBA8888";
    case PixelFormat::RGB888: return "RGB888";
    case PixelFormat::RGB565: return "RGB565";
    case PixelFormat::A8: return "A8";
    case PixelFormat::I8: return "I8";
    case PixelFormat::AI88: return "AI88";
    case PixelFormat::RGBA4444: return "RGBA4444";
    case PixelFormat::RGB5A1: return "RGB5A1";
    case PixelFormat::PVRTC4: return "PVRTC4";
    case PixelFormat::PVRTC4A: return "PVRTC4A";
    case PixelFormat::PVRTC2: return "PVRTC2";
    case PixelFormat::PVRTC2A: return "PVRTC2A";
    case PixelFormat::ETC: return "ETC";
    case PixelFormat::S3TC_DXT1: return "S3TC_DXT1";
    case PixelFormat::S3TC_DXT3: return "S3TC_DXT3";
    case PixelFormat::S3TC_DXT5: return "S3TC_DXT5";
  }
  // Reached by values outside the enumeration, such as a cast integer.
  return "?";
}

}  // namespace kiln
