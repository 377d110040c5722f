// JPEG through libjpeg(-turbo), with an error manager that returns to the
// caller instead of ending the process.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "engine/core/Log.h"
#include "engine/image/Image.h"
#include "engine/image/ImageDecoders.h"

namespace kiln::image {
namespace {

// libjpeg only knows the jpeg_error_mgr inside, and onJpegError casts that pointer back to
// JpegError to reach the jump buffer, so base has to stay the first member.
struct JpegError {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

// libjpeg requires its error_exit handler not to return. The text is formatted and logged first,
// then the jump makes runJpeg return false.
[[noreturn]] void onJpegError(j_common_ptr info) {
  char message[JMSG_LENGTH_MAX];
  info->err->format_message(info, message);
  log("Image: JPEG error: %s", message);
  std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Warnings and trace messages are dropped, so a damaged file that libjpeg can still patch up
// decodes without a log line.
void onJpegMessage(j_common_ptr, int) {}

// Everything the decode touches lives here, outside the setjmp frame, so
// that a longjmp leaves no locals in doubt.
struct JpegJob {
  jpeg_decompress_struct info{};
  JpegError error{};
  std::vector<uint8_t> row;
  std::vector<uint8_t> out;
  PixelFormat format = PixelFormat::NONE;
  int width = 0, height = 0;
};

// Fails either by a plain return or through the jump. It leaves info alive in both cases, because
// decodeJpeg destroys it afterwards.
bool runJpeg(JpegJob& job, const uint8_t* data, size_t length, bool reduce, bool alphaFollows) {
  jpeg_decompress_struct& info = job.info;
  if (setjmp(job.error.jump)) return false;
  jpeg_mem_src(&info, data, static_cast<unsigned long>(length));
  jpeg_read_header(&info, TRUE);
  if (!dimensionsAcceptable(info.image_width, info.image_height)) {
    log("Image: JPEG size %ux%u refused", info.image_width, info.image_height);
    return false;
  }
  const bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
  if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
    log("Image: CMYK JPEG not supported");
    return false;
  }
  // A grey file that will get separate alpha is decoded as RGB, since I8 has no room for the
  // alpha. The 16-bit reduction does not apply to grey that stays I8.
  const bool keepGrey = grey && !alphaFollows;
  info.out_color_space = keepGrey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&info);
  job.width = static_cast<int>(info.output_width);
  job.height = static_cast<int>(info.output_height);
  // The output fields are filled in by jpeg_start_decompress, so they are read only after it.
  const size_t w = info.output_width;
  const size_t count = w * info.output_height;

  if (keepGrey) {
    job.format = PixelFormat::I8;
  } else if (alphaFollows) {
    job.format = reduce ? PixelFormat::RGBA4444 : PixelFormat::RGBA8888;
  } else {
    job.format = reduce ? PixelFormat::RGB565 : PixelFormat::RGB888;
  }
  job.out.resize(count * bytesPerPixel(job.format));
  job.row.resize(w * static_cast<size_t>(info.output_components));

  while (info.output_scanline < info.output_height) {
    // Reading a scanline advances output_scanline, so the row number is taken before the call.
    const size_t y = info.output_scanline;
    JSAMPROW rowPtr = job.row.data();
    if (jpeg_read_scanlines(&info, &rowPtr, 1) != 1) break;
    const uint8_t* src = job.row.data();
    switch (job.format) {
      case PixelFormat::I8:
      case PixelFormat::RGB888:
        // For these two formats a decoded row has exactly the output layout: with w = 100 in
        // RGB888, row 2 starts at byte 600.
        std::memcpy(&job.out[y * w * bytesPerPixel(job.format)], src, job.row.size());
        break;
      case PixelFormat::RGBA8888: {
        uint8_t* dst = &job.out[y * w * 4];
        for (size_t x = 0; x < w; ++x) {
          std::memcpy(dst + x * 4, src + x * 3, 3);
          dst[x * 4 + 3] = 0xFF;  // replaced by the merge
        }
        break;
      }
      case PixelFormat::RGBA4444: {
        auto* dst = reinterpret_cast<uint16_t*>(&job.out[y * w * 2]);
        // The alpha nibble stays zero until the merge fills it.
        for (size_t x = 0; x < w; ++x) dst[x] = toRGBA4444(src[x * 3], src[x * 3 + 1], src[x * 3 + 2], 0);
        break;
      }
      case PixelFormat::RGB565: {
        auto* dst = reinterpret_cast<uint16_t*>(&job.out[y * w * 2]);
        // For example (255, 128, 0) gives 31 << 11 | 32 << 5 | 0 = 0xFC00.
        for (size_t x = 0; x < w; ++x) dst[x] = toRGB565(src[x * 3], src[x * 3 + 1], src[x * 3 + 2]);
        break;
      }
      default: return false;
    }
  }
  // Leaving the loop early means rows are missing, and jpeg_finish_decompress would raise an error
  // if called then.
  if (info.output_scanline < info.output_height) return false;
  jpeg_finish_decompress(&info);
  return true;
}

}  // namespace

bool decodeJpeg(Image& image, const uint8_t* data, size_t length) {
  JpegJob job;
  job.info.err = jpeg_std_error(&job.error.base);
  // The handlers go in after jpeg_std_error, which fills the whole table with defaults and would
  // overwrite them.
  job.error.base.error_exit = onJpegError;
  job.error.base.emit_message = onJpegMessage;
  jpeg_create_decompress(&job.info);
  const bool ok = runJpeg(job, data, length, image.reduceTo16Bit(), image.separateAlphaFollows());
  jpeg_destroy_decompress(&job.info);
  if (!ok) return false;
  image.setDecoded(Image::Format::JPG, job.format, job.width, job.height, std::move(job.out));
  return true;
}

}  // namespace kiln::image
