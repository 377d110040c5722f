// PNG through libpng. Palette and grey-with-alpha files expand to RGBA8888
// (RGB888 for a palette without transparency), 16-bit channels are cut to 8,
// plain grey stays I8.
#include <csetjmp>
#include <cstring>
#include <vector>

#include <png.h>

#include "engine/core/Log.h"
#include "engine/image/Image.h"
#include "engine/image/ImageDecoders.h"

namespace kiln::image {
namespace {

// A read cursor over the caller's bytes. offset never passes length, which the subtraction in
// readFromMemory relies on.
struct PngSource {
  const uint8_t* data;
  size_t length;
  size_t offset;
};

// libpng expects exactly count bytes or an error. With length 100 and offset 90, a request for 20
// exceeds the 10 left and ends in png_error, which does not return.
void readFromMemory(png_structp png, png_bytep out, png_size_t count) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  if (count > src->length - src->offset) png_error(png, "read past the end of the data");
  std::memcpy(out, src->data + src->offset, count);
  src->offset += count;
}

// An error handler must not return to libpng, so this jumps to the setjmp in runPng.
void onPngError(png_structp png, png_const_charp message) {
  log("Image: PNG error: %s", message);
  png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

// Kept in decodePng's frame, outside the one that calls setjmp, so the buffers survive a jump and
// are freed normally. rows points into out.
struct PngJob {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<uint8_t> out;
  std::vector<png_bytep> rows;
  PixelFormat format = PixelFormat::NONE;
  int width = 0, height = 0;
};

bool runPng(PngJob& job, PngSource& source) {
  png_structp png = job.png;
  png_infop info = job.info;
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, &source, readFromMemory);
  // Larger images already fail inside png_read_info, before any pixel buffer is allocated.
  png_set_user_limits(png, Image::kMaxDimension, Image::kMaxDimension);
  png_read_info(png, info);

  png_uint_32 width = 0, height = 0;
  int depth = 0, colourType = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
  if (!dimensionsAcceptable(width, height)) return false;

  // The transformations are only requested here. They have to be set after the header is read and
  // before png_read_update_info, which applies them to info.
  if (depth == 16) png_set_strip_16(png);
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  // Grey with alpha would have two channels, which the switch below refuses, so it is widened to
  // four.
  if (colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  // A grey file with a transparent colour has become grey + alpha.
  if (colourType == PNG_COLOR_TYPE_GRAY && png_get_valid(png, info, PNG_INFO_tRNS)) png_set_gray_to_rgb(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);

  // From here info describes the transformed rows: a palette file reports 3 channels, or 4 when it
  // has transparency.
  const int channels = png_get_channels(png, info);
  switch (channels) {
    case 1: job.format = PixelFormat::I8; break;
    case 3: job.format = PixelFormat::RGB888; break;
    case 4: job.format = PixelFormat::RGBA8888; break;
    default: log("Image: PNG with %d channels not supported", channels); return false;
  }
  const size_t rowBytes = png_get_rowbytes(png, info);
  // Holds only when each channel takes one byte and rows have no padding, which the output format
  // assumes.
  if (rowBytes != size_t(width) * size_t(channels)) return false;
  job.out.resize(rowBytes * height);
  job.rows.resize(height);
  // libpng writes straight through these pointers, so out must not be resized from here on.
  for (size_t y = 0; y < height; ++y) job.rows[y] = job.out.data() + y * rowBytes;
  png_read_image(png, job.rows.data());
  // Reads the chunks after the pixels; an error there rejects the whole image.
  png_read_end(png, nullptr);
  job.width = static_cast<int>(width);
  job.height = static_cast<int>(height);
  return true;
}

}  // namespace

bool decodePng(Image& image, const uint8_t* data, size_t length) {
  PngJob job;
  job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);
  if (!job.png) return false;
  job.info = png_create_info_struct(job.png);
  if (!job.info) {
    // The info struct was not created, so only the read struct is released.
    png_destroy_read_struct(&job.png, nullptr, nullptr);
    return false;
  }
  PngSource source{data, length, 0};
  const bool ok = runPng(job, source);
  // Runs after success and failure alike. The pixels belong to job.out, so they outlive libpng's
  // structures.
  png_destroy_read_struct(&job.png, &job.info, nullptr);
  if (!ok) return false;
  image.setDecoded(Image::Format::PNG, job.format, job.width, job.height, std::move(job.out));
  return true;
}

}  // namespace kiln::image
