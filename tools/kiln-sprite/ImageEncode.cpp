/*
 * Compresses tightly packed 8-bit pixel rows into PNG or JPEG bytes in memory. Both libraries
 * report errors by a long jump instead of a return value, so each encoder sets a jump target,
 * cleans up after a jump and returns false. PNG output reaches the caller's vector piece by piece
 * through a callback, while JPEG output is built in a buffer of libjpeg's and copied at the end.
 */
#include "ImageEncode.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <png.h>

namespace kiln::sprite {
namespace {

void appendPng(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// The vector has nothing to flush, but the callback must exist: given a null one, libpng may use
// its default, which treats the io pointer as a FILE.
void flushPng(png_structp) {}

// base has to stay the first member, because onJpegError casts the jpeg_error_mgr pointer back to
// the whole struct.
struct JpegError {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return, and its default handler ends the process; the
// jump gives control back to encodeJpeg.
[[noreturn]] void onJpegError(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }

// Runs the write; everything it touches outlives the setjmp frame.
bool writePng(png_structp png, png_infop info, const std::vector<uint8_t>& pixels, int width, int height,
              int channels, std::vector<png_bytep>& rows, std::vector<uint8_t>& out) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &out, appendPng, flushPng);
  png_set_IHDR(png, info, width, height, 8,
               channels == 1 ? PNG_COLOR_TYPE_GRAY : channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(pixels.data() + size_t(y) * width * channels);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

bool encodePng(const std::vector<uint8_t>& pixels, int width, int height, int channels, std::vector<uint8_t>& out) {
  // The buffer must match exactly: a 2 x 2 RGBA picture is 16 bytes.
  if (width <= 0 || height <= 0 || pixels.size() != size_t(width) * height * channels) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rows(height);
  // appendPng only appends, so old contents must go first. After a failure, out may hold part of a
  // picture.
  out.clear();
  const bool ok = info && writePng(png, info, pixels, width, height, channels, rows, out);
  png_destroy_write_struct(&png, &info);
  return ok;
}

bool encodeJpeg(const std::vector<uint8_t>& pixels, int width, int height, int channels, int quality,
                std::vector<uint8_t>& out) {
  if (width <= 0 || height <= 0 || (channels != 1 && channels != 3) ||
      pixels.size() != size_t(width) * height * channels)
    return false;
  jpeg_compress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.base);
  error.base.error_exit = onJpegError;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return false;
  }
  jpeg_create_compress(&info);
  // With a null buffer and size 0, libjpeg allocates the output itself and leaves it to the caller
  // to free.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = channels;
  info.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on in_color_space, so it is set before this call; they also include a
  // quality, so jpeg_set_quality comes after.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  // jpeg_write_scanlines advances next_scanline, which is what ends the loop.
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + size_t(info.next_scanline) * width * channels);
    jpeg_write_scanlines(&info, &row, 1);
  }
  // buffer and size get their final values here, so the copy has to wait for this call.
  jpeg_finish_compress(&info);
  out.assign(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return true;
}

}  // namespace kiln::sprite
