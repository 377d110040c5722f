/*
 * Checks the frame, opens the file and lets libpng encode the rows. Errors inside libpng reach
 * onPngError(), which fills the caller's string and jumps back to the setjmp() in writePng(),
 * where the cleanup is shared with the success path.
 */
#include "engine/render/PngWriter.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

namespace kiln {
namespace {

void onPngError(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  if (error) *error = message ? message : "libpng error";
  // libpng requires that an error handler does not return.
  png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

}  // namespace

bool writePng(const std::string& path, const CapturedFrame& frame, std::string& error) {
  if (frame.width <= 0 || frame.height <= 0 ||
      frame.pixels.size() < static_cast<size_t>(frame.width) * frame.height * 4) {
    error = "the frame has no pixels";
    return false;
  }
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = "cannot open " + path + " for writing";
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, onPngError, onPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, nullptr);
    std::fclose(file);
    error = "libpng could not start";
    return false;
  }
  // GL reads rows from the bottom up; an image file starts at the top.
  std::vector<png_bytep> rows(static_cast<size_t>(frame.height));
  // With a height of 3 and a width of 2, output row 0 points at source row 2, byte offset 16. The
  // pixels are not copied.
  for (int y = 0; y < frame.height; ++y)
    rows[y] = const_cast<png_bytep>(&frame.pixels[static_cast<size_t>(frame.height - 1 - y) * frame.width * 4]);
  volatile bool ok = false;  // set between setjmp and a possible longjmp
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(frame.width), static_cast<png_uint_32>(frame.height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  // Buffered data may be written only at fclose(), so its failure counts too; an earlier libpng
  // message is kept.
  if (std::fclose(file) != 0 && ok) {
    error = "cannot finish writing " + path;
    ok = false;
  }
  return ok;
}

}  // namespace kiln
