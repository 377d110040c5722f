// Any bytes given to the image layer, with every combination of the decode
// flags. JPEG XR input is left out: the reference library is not hardened
// against malformed streams, and its faults are not ours to find here.
#include <cstdint>
#include <cstdlib>

#include "engine/core/Log.h"
#include "engine/image/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (kiln::setLogToStdout(false), true);
  (void)quiet;
  if (size < 1) return 0;
  // The first byte picks the flags; the rest is the file.
  const uint8_t flags = data[0];
  ++data, --size;
  if (kiln::Image::detectFormat(data, size) == kiln::Image::Format::JXR) return 0;
  kiln::Image::setSupports3DTextures(flags & 4);
  kiln::Image image;
  image.setReduceTo16Bit(flags & 1);
  image.setSeparateAlphaFollows(flags & 2);
  if (image.initWithImageData(data, size)) {
    if (image.getWidth() <= 0 || image.getHeight() <= 0) std::abort();
    // Uncompressed pixels: the base level is exactly the image's size, and
    // every level lies inside the bytes.
    const size_t base = image.getMipmaps().empty() ? image.getDataLen() : image.getMipmaps().front().length;
    if (!image.isCompressed() &&
        base != size_t(image.getWidth()) * image.getHeight() * image.getDepth() *
                    kiln::bytesPerPixel(image.getPixelFormat()))
      std::abort();
    for (const auto& level : image.getMipmaps())
      if (level.offset > image.getDataLen() || level.length > image.getDataLen() - level.offset) std::abort();
    image.convert16bit();
    for (const auto& level : image.getMipmaps())
      if (level.offset > image.getDataLen() || level.length > image.getDataLen() - level.offset) std::abort();
  }
  return 0;
}
