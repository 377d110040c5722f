#pragma once
// A decoded image: pixels (or compressed blocks with their mip levels) in
// one of the engine's pixel formats. The file format is detected from the
// first bytes; decoding never trusts a size from the file: dimensions are
// capped, every length is checked, and a bad file leaves the image empty.
//
// Two flags steer decoding before initWithImageData: reduce to 16 bits
// (some decoders write 16-bit pixels directly) and "a separate alpha image
// will follow" (the colour image keeps room for the alpha that mergeAlpha
// fills in later).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/image/PixelFormat.h"

namespace kiln {

class Image {
 public:
  // Detected file formats (the recorded numbers are part of the format).
  enum class Format : int {
    UNKNOWN = 0,
    JPG = 1,
    PNG = 2,
    PVR = 5,
    JXR = 6,
    ETC = 7,
    S3TC = 8,
    TGA = 10,
    LUT = 11,
  };

  // Images wider or taller than this are refused before any allocation.
  static constexpr int kMaxDimension = 8192;

  struct MipLevel {
    size_t offset = 0;  // into data()
    size_t length = 0;
  };

  Image() = default;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  ~Image();

  static Format detectFormat(const uint8_t* data, size_t length);
  // A PKM header for an ETC1 image whose sizes are consistent (16 bytes).
  static bool isEtc1(const uint8_t* data, size_t length);

  // Whether lookup tables become 3D textures (N x N x N) or a square 2D one.
  static void setSupports3DTextures(bool supported);
  static bool supports3DTextures();

  void setReduceTo16Bit(bool reduce) { reduceTo16Bit_ = reduce; }
  bool reduceTo16Bit() const { return reduceTo16Bit_; }
  void setSeparateAlphaFollows(bool follows) { separateAlphaFollows_ = follows; }
  bool separateAlphaFollows() const { return separateAlphaFollows_; }

  // Decodes a whole file; false (and an empty image) when it does not decode.
  bool initWithImageData(const uint8_t* data, size_t length);
  // Takes ready pixels; false when the length does not match the size.
  bool initWithRawData(std::vector<uint8_t> pixels, PixelFormat format, int width, int height);

  // Puts the alpha image's values into this image's alpha channel. Both must
  // have the same size. Accepted pairs (anything else fails, nothing changes):
  //   alpha RGB888 (a colour mask), colour RGB888: RGBA4444 from the high
  //     nibbles, alpha = high nibble of the mask's first byte;
  //   alpha I8 or RGB888 (first byte), colour RGBA8888: the alpha byte;
  //   alpha I8 or RGB888 (first byte), colour RGBA4444: the alpha nibble;
  //   alpha I8, colour RGB888: widened to RGBA8888.
  bool mergeAlpha(const Image& alpha);
  // RGB888 becomes RGB565 and RGBA8888 becomes RGBA4444 (truncation);
  // compressed and other formats are left alone. The attached alpha image
  // is converted the same way when it is RGB888.
  void convert16bit();
  // Attaches an alpha image (replacing a previous one).
  void setAlphaImage(std::unique_ptr<Image> alpha) { alphaImage_ = std::move(alpha); }
  Image* getAlphaImage() const { return alphaImage_.get(); }
  std::unique_ptr<Image> takeAlphaImage() { return std::move(alphaImage_); }

  int getWidth() const { return width_; }
  int getHeight() const { return height_; }
  // Lookup tables in 3D form: the depth; 1 otherwise.
  int getDepth() const { return depth_; }
  PixelFormat getPixelFormat() const { return format_; }
  Format getFileType() const { return fileType_; }
  const uint8_t* getData() const { return data_.empty() ? nullptr : data_.data(); }
  size_t getDataLen() const { return data_.size(); }
  const std::vector<uint8_t>& pixels() const { return data_; }
  bool hasAlpha() const { return formatHasAlpha(format_); }
  bool isCompressed() const { return isCompressedFormat(format_); }
  const std::vector<MipLevel>& getMipmaps() const { return mipmaps_; }
  int getNumberOfMipmaps() const { return static_cast<int>(mipmaps_.size()); }
  bool hasPremultipliedAlpha() const { return premultipliedAlpha_; }
  void setPremultipliedAlpha(bool premultiplied) { premultipliedAlpha_ = premultiplied; }

  // For the format decoders: the decoded result. Compressed data keeps its
  // mip levels; uncompressed data has exactly width x height pixels.
  void setDecoded(Format fileType, PixelFormat format, int width, int height, std::vector<uint8_t> data,
                  std::vector<MipLevel> mipmaps = {}, int depth = 1);
  void reset();

 private:
  bool decodeAs(Format format, const uint8_t* data, size_t length);

  std::vector<uint8_t> data_;
  std::vector<MipLevel> mipmaps_;
  std::unique_ptr<Image> alphaImage_;
  int width_ = 0;
  int height_ = 0;
  int depth_ = 1;
  PixelFormat format_ = PixelFormat::NONE;
  Format fileType_ = Format::UNKNOWN;
  bool reduceTo16Bit_ = false;
  bool separateAlphaFollows_ = false;
  bool premultipliedAlpha_ = false;
};

}  // namespace kiln
