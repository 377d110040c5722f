/*
 * Turns file bytes or ready pixels into one pixel buffer and reworks that buffer afterwards.
 * initWithImageData() empties the image, picks a format from the leading bytes and passes the data
 * to one decoder; if that fails, the image is emptied again. mergeAlpha() and convert16bit() build
 * a new buffer when the pixel size changes and then switch format_, so that data_ and format_ keep
 * matching. The 3D texture flag is shared by all images.
 */
#include "engine/image/Image.h"

#include <atomic>
#include <cstring>

#include "engine/core/Log.h"
#include "engine/image/ImageDecoders.h"

namespace kiln {
namespace {

// Relaxed access makes the flag itself atomic but orders no other memory with it.
std::atomic<bool> g_supports3D{false};

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// The first byte of an I8 or RGB888 alpha image is its alpha value.
bool alphaSource(const Image& alpha, size_t& stride) {
  if (alpha.getPixelFormat() == PixelFormat::I8) {
    stride = 1;
    return true;
  }
  if (alpha.getPixelFormat() == PixelFormat::RGB888) {
    stride = 3;
    return true;
  }
  return false;
}

}  // namespace

// The 64-bit parameters take an unsigned 32-bit header size unchanged: 0xFFFFFFFF arrives as
// 4294967295 and fails the cap. 8192 passes and 8193 does not, which also keeps later width times
// height products small.
bool image::dimensionsAcceptable(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= Image::kMaxDimension && height <= Image::kMaxDimension;
}

Image::~Image() = default;

void Image::setSupports3DTextures(bool supported) { g_supports3D.store(supported, std::memory_order_relaxed); }
bool Image::supports3DTextures() { return g_supports3D.load(std::memory_order_relaxed); }

bool Image::isEtc1(const uint8_t* data, size_t length) {
  if (!data || length < 16) return false;
  if (std::memcmp(data, "PKM 10", 6) != 0) return false;
  const uint16_t type = be16(data + 6);
  const uint16_t extWidth = be16(data + 8), extHeight = be16(data + 10);
  const uint16_t width = be16(data + 12), height = be16(data + 14);
  // Type 0 is ETC1 RGB without mip levels; the encoded size is the original
  // rounded up to whole 4x4 blocks.
  if (type != 0) return false;
  // An original width of 130 needs an encoded width of 132: the difference is 2 and 132 is a
  // multiple of 4. 136 fails with a difference of 6, and 131 fails the multiple test.
  if (extWidth < width || extWidth - width >= 4 || (extWidth & 3) != 0) return false;
  if (extHeight < height || extHeight - height >= 4 || (extHeight & 3) != 0) return false;
  return true;
}

Image::Format Image::detectFormat(const uint8_t* data, size_t length) {
  static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (!data || length == 0) return Format::UNKNOWN;
  if (length > 2 && data[0] == 0xFF && data[1] == 0xD8) return Format::JPG;
  if (length >= 8 && std::memcmp(data, kPngSignature, 8) == 0) return Format::PNG;
  if (isEtc1(data, length)) return Format::ETC;
  if (image::isPvr(data, length)) return Format::PVR;
  // "II" alone also opens every little-endian TIFF; a JPEG XR file goes on
  // with its format byte 0xBC.
  if (length >= 3 && data[0] == 'I' && data[1] == 'I' && data[2] == 0xBC) return Format::JXR;
  if (length >= 4 && std::memcmp(data, "#LUT", 4) == 0) return Format::LUT;
  if (length >= 4 && std::memcmp(data, "DDS ", 4) == 0) return Format::S3TC;
  // TGA has no signature at its start, so whatever matched nothing above is tried as TGA and left
  // to that decoder to reject. UNKNOWN therefore comes only from null or empty data.
  return Format::TGA;
}

// The steering flags and the attached alpha image are left alone. initWithImageData() relies on
// this, as it resets after the caller has set the flags and before the decoder runs.
void Image::reset() {
  data_.clear();
  data_.shrink_to_fit();
  mipmaps_.clear();
  width_ = height_ = 0;
  depth_ = 1;
  format_ = PixelFormat::NONE;
  fileType_ = Format::UNKNOWN;
}

// Checks nothing itself: the caller vouches that the data fits the format and size. The buffers
// are moved in.
void Image::setDecoded(Format fileType, PixelFormat format, int width, int height, std::vector<uint8_t> data,
                       std::vector<MipLevel> mipmaps, int depth) {
  fileType_ = fileType;
  format_ = format;
  width_ = width;
  height_ = height;
  depth_ = depth;
  data_ = std::move(data);
  mipmaps_ = std::move(mipmaps);
}

// The length must match exactly: at 3 bytes per pixel a 4x2 image needs 24 bytes. Unlike in
// initWithImageData(), a refusal keeps the former content.
bool Image::initWithRawData(std::vector<uint8_t> pixels, PixelFormat format, int width, int height) {
  const size_t bpp = bytesPerPixel(format);
  if (bpp == 0 || !image::dimensionsAcceptable(width, height)) return false;
  if (pixels.size() != size_t(width) * size_t(height) * bpp) return false;
  setDecoded(Format::UNKNOWN, format, width, height, std::move(pixels));
  return true;
}

bool Image::decodeAs(Format format, const uint8_t* data, size_t length) {
  switch (format) {
    case Format::JPG: return image::decodeJpeg(*this, data, length);
    case Format::PNG: return image::decodePng(*this, data, length);
    case Format::ETC: return image::decodePkm(*this, data, length);
    case Format::PVR: return image::decodePvr(*this, data, length);
    case Format::JXR: return image::decodeJxr(*this, data, length);
    case Format::LUT: return image::decodeLut(*this, data, length);
    case Format::S3TC: return image::decodeDds(*this, data, length);
    case Format::TGA: return image::decodeTga(*this, data, length);
    case Format::UNKNOWN: break;
  }
  return false;
}

bool Image::initWithImageData(const uint8_t* data, size_t length) {
  reset();
  const Format format = detectFormat(data, length);
  if (format == Format::UNKNOWN) return false;
  if (!decodeAs(format, data, length)) {
    // A decoder may fail after it has already filled part of the image, so the remains are
    // cleared.
    reset();
    return false;
  }
  return true;
}

bool Image::mergeAlpha(const Image& alpha) {
  size_t stride = 0;
  if (alpha.width_ != width_ || alpha.height_ != height_ || width_ <= 0 || !alphaSource(alpha, stride)) {
    log("Image::mergeAlpha: alpha %dx%d %s does not fit colour %dx%d %s", alpha.width_, alpha.height_,
        pixelFormatName(alpha.format_), width_, height_, pixelFormatName(format_));
    return false;
  }
  const size_t count = size_t(width_) * size_t(height_);
  const uint8_t* a = alpha.data_.data();
  // The loops below read a[i * stride] for each i below count, so the real buffer length is
  // checked apart from the stated size.
  if (alpha.data_.size() < count * stride) return false;

  switch (format_) {
    case PixelFormat::RGB888: {
      if (data_.size() < count * 3) return false;
      if (alpha.format_ == PixelFormat::RGB888) {
        // A colour mask: the pair becomes RGBA4444.
        std::vector<uint8_t> out(count * 2);
        auto* dst = reinterpret_cast<uint16_t*>(out.data());
        for (size_t i = 0; i < count; ++i) {
          const uint8_t* c = &data_[i * 3];
          dst[i] = toRGBA4444(c[0], c[1], c[2], a[i * 3]);
        }
        data_ = std::move(out);
        format_ = PixelFormat::RGBA4444;
        return true;
      }
      // Only an I8 alpha image gets here, so its stride is 1 and a[i] is the alpha of pixel i.
      std::vector<uint8_t> out(count * 4);
      for (size_t i = 0; i < count; ++i) {
        std::memcpy(&out[i * 4], &data_[i * 3], 3);
        out[i * 4 + 3] = a[i];
      }
      data_ = std::move(out);
      format_ = PixelFormat::RGBA8888;
      return true;
    }
    case PixelFormat::RGBA8888:
      if (data_.size() < count * 4) return false;
      for (size_t i = 0; i < count; ++i) data_[i * 4 + 3] = a[i * stride];
      return true;
    case PixelFormat::RGBA4444: {
      if (data_.size() < count * 2) return false;
      auto* px = reinterpret_cast<uint16_t*>(data_.data());
      // Alpha sits in the low nibble: pixel 0x1234 with alpha 0xC7 keeps 0x1230 and takes 0xC,
      // giving 0x123C.
      for (size_t i = 0; i < count; ++i)
        px[i] = static_cast<uint16_t>((px[i] & 0xFFF0) | (a[i * stride] >> 4));
      return true;
    }
    default:
      log("Image::mergeAlpha: colour format %s takes no alpha", pixelFormatName(format_));
      return false;
  }
}

// Builds the smaller buffer beside the old one and then swaps it in; a 2x2 RGB888 image goes from
// 12 bytes to 8. Data shorter than its size demands is left as it is.
void Image::convert16bit() {
  const size_t count = size_t(width_) * size_t(height_);
  if (format_ == PixelFormat::RGB888 && data_.size() >= count * 3) {
    std::vector<uint8_t> out(count * 2);
    auto* dst = reinterpret_cast<uint16_t*>(out.data());
    for (size_t i = 0; i < count; ++i) dst[i] = toRGB565(data_[i * 3], data_[i * 3 + 1], data_[i * 3 + 2]);
    data_ = std::move(out);
    format_ = PixelFormat::RGB565;
    // Mip offsets point into the buffer that was just replaced, so they must go with it.
    mipmaps_.clear();
  } else if (format_ == PixelFormat::RGBA8888 && data_.size() >= count * 4) {
    std::vector<uint8_t> out(count * 2);
    auto* dst = reinterpret_cast<uint16_t*>(out.data());
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* c = &data_[i * 4];
      dst[i] = toRGBA4444(c[0], c[1], c[2], c[3]);
    }
    data_ = std::move(out);
    format_ = PixelFormat::RGBA4444;
    mipmaps_.clear();
  }
  // An alpha image that becomes RGB565 here is no longer accepted by mergeAlpha(), so a merge has
  // to come before this call.
  if (alphaImage_ && alphaImage_->format_ == PixelFormat::RGB888) alphaImage_->convert16bit();
}

}  // namespace kiln
