// JPEG XR through the reference library (jxrlib). Its header defines min and
// max macros, so it is included after every C++ header.
#include <cstring>
#include <vector>

#include "engine/core/Log.h"
#include "engine/image/Image.h"
#include "engine/image/ImageDecoders.h"

#include <JXRGlue.h>

namespace kiln::image {
namespace {

// Releases what the decode created, in reverse order, on every path.
struct JxrSession {
  PKFactory* factory = nullptr;
  PKCodecFactory* codecs = nullptr;
  PKImageDecode* decoder = nullptr;
  PKFormatConverter* converter = nullptr;
  WMPStream* stream = nullptr;
  ~JxrSession() {
    if (converter) converter->Release(&converter);
    // The decoder closes the stream only when marked as its owner (set once
    // Initialize has taken it); until then the stream is closed here.
    if (decoder) decoder->Release(&decoder);
    if (stream) stream->Close(&stream);
    if (codecs) codecs->Release(&codecs);
    if (factory) factory->Release(&factory);
  }
};

bool sameFormat(const PKPixelFormatGUID& a, const PKPixelFormatGUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

bool decodeJxr(Image& image, const uint8_t* data, size_t length) {
  JxrSession s;
  if (Failed(PKCreateFactory(&s.factory, PK_SDK_VERSION))) return false;
  if (Failed(PKCreateCodecFactory(&s.codecs, WMP_SDK_VERSION))) return false;
  if (Failed(s.factory->CreateStreamFromMemory(&s.stream, const_cast<uint8_t*>(data), length))) return false;
  if (Failed(s.codecs->CreateCodec(&IID_PKImageWmpDecode, reinterpret_cast<void**>(&s.decoder)))) return false;
  if (Failed(s.decoder->Initialize(s.decoder, s.stream))) {
    log("Image: JPEG XR header not readable");
    return false;
  }
  s.decoder->fStreamOwner = TRUE;
  s.stream = nullptr;

  PKPixelFormatGUID source;
  I32 width = 0, height = 0;
  if (Failed(s.decoder->GetPixelFormat(s.decoder, &source))) return false;
  if (Failed(s.decoder->GetSize(s.decoder, &width, &height))) return false;
  if (!dimensionsAcceptable(width, height)) {
    log("Image: JPEG XR size %dx%d refused", width, height);
    return false;
  }

  PKPixelInfo info;
  info.pGUIDPixFmt = &source;
  if (Failed(PixelFormatLookup(&info, LOOKUP_FORWARD))) return false;
  const bool grey = sameFormat(source, GUID_PKPixelFormat8bppGray);
  const bool alpha = (info.grBit & PK_pixfmtHasAlpha) != 0;
  if (alpha) s.decoder->WMP.wmiSCP.uAlphaMode = 2;  // decode the alpha plane too

  PixelFormat format;
  PKPixelFormatGUID target;
  if (grey) {
    format = PixelFormat::I8;
    target = GUID_PKPixelFormat8bppGray;
  } else if (alpha) {
    format = PixelFormat::RGBA8888;
    target = GUID_PKPixelFormat32bppRGBA;
  } else {
    format = PixelFormat::RGB888;
    target = GUID_PKPixelFormat24bppRGB;
  }
  if (Failed(s.codecs->CreateFormatConverter(&s.converter))) return false;
  if (Failed(s.converter->Initialize(s.converter, s.decoder, nullptr, target))) {
    log("Image: JPEG XR pixel format not convertible");
    return false;
  }

  const size_t bpp = bytesPerPixel(format);
  const size_t stride = size_t(width) * bpp;
  // The library writes whole macroblock rows; give it room for the last one.
  const size_t paddedHeight = (size_t(height) + 15) & ~size_t(15);
  std::vector<uint8_t> pixels(stride * paddedHeight);
  PKRect rect = {0, 0, width, height};
  if (Failed(s.converter->Copy(s.converter, &rect, pixels.data(), static_cast<U32>(stride)))) {
    log("Image: JPEG XR decode failed");
    return false;
  }
  pixels.resize(stride * size_t(height));

  // With a separate alpha file to follow, colour gets four bytes per pixel.
  if (format == PixelFormat::RGB888 && image.separateAlphaFollows()) {
    const size_t count = size_t(width) * size_t(height);
    std::vector<uint8_t> wide(count * 4);
    for (size_t i = 0; i < count; ++i) {
      std::memcpy(&wide[i * 4], &pixels[i * 3], 3);
      wide[i * 4 + 3] = 0xFF;
    }
    pixels = std::move(wide);
    format = PixelFormat::RGBA8888;
  }
  image.setDecoded(Image::Format::JXR, format, width, height, std::move(pixels));
  return true;
}

}  // namespace kiln::image
