#pragma once
// The per-format decoders behind Image::initWithImageData. Each one fills the
// image through setDecoded() and returns true, or logs a line naming the
// problem and returns false with the image untouched.
#include <cstddef>
#include <cstdint>

namespace kiln {

class Image;

namespace image {

bool decodeJpeg(Image& image, const uint8_t* data, size_t length);
bool decodePng(Image& image, const uint8_t* data, size_t length);
bool decodeJxr(Image& image, const uint8_t* data, size_t length);
bool decodePkm(Image& image, const uint8_t* data, size_t length);
bool decodePvr(Image& image, const uint8_t* data, size_t length);
bool decodeDds(Image& image, const uint8_t* data, size_t length);
bool decodeTga(Image& image, const uint8_t* data, size_t length);
bool decodeLut(Image& image, const uint8_t* data, size_t length);

bool isPvr(const uint8_t* data, size_t length);

// True when width x height is positive and within Image::kMaxDimension.
bool dimensionsAcceptable(int64_t width, int64_t height);

}  // namespace image
}  // namespace kiln
