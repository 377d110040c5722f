#include "engine/render/PngWriter.h"

#include <png.h>

#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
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

// Encodes the frame into `file`; false with libpng's message in `error`.
// Kept apart from writePng: nothing here may be clobbered by libpng's longjmp.
bool encodePng(FILE* file, const CapturedFrame& frame, png_bytep* rows, std::string& error) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, onPngError, onPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, nullptr);
    error = "libpng could not start";
    return false;
  }
  volatile bool ok = false;  // set between setjmp and a possible longjmp
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(frame.width), static_cast<png_uint_32>(frame.height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  return ok;
}

}  // namespace

bool writePng(const std::string& path, const CapturedFrame& frame, std::string& error) {
  if (frame.width <= 0 || frame.height <= 0 ||
      frame.pixels.size() < static_cast<size_t>(frame.width) * frame.height * 4) {
    error = "the frame has no pixels";
    return false;
  }
  // Written beside the target and renamed over it once complete: a failed
  // write leaves no partial file (and never touches what `path` is).
  const std::string part = path + ".part";
  FILE* file = std::fopen(part.c_str(), "wb");
  if (!file) {
    error = "cannot open " + part + " for writing: " + std::strerror(errno);
    return false;
  }
  // GL reads rows from the bottom up; an image file starts at the top.
  std::vector<png_bytep> rows(static_cast<size_t>(frame.height));
  for (int y = 0; y < frame.height; ++y)
    rows[y] = const_cast<png_bytep>(&frame.pixels[static_cast<size_t>(frame.height - 1 - y) * frame.width * 4]);
  errno = 0;
  std::string pngError;
  bool ok = encodePng(file, frame, rows.data(), pngError);
  int why = errno;
  if (ok && (std::fflush(file) != 0 || std::ferror(file))) {
    why = errno;
    ok = false;
  }
  if (std::fclose(file) != 0 && ok) {
    why = errno;
    ok = false;
  }
  if (ok && std::rename(part.c_str(), path.c_str()) != 0) {
    why = errno;
    ok = false;
  }
  if (!ok) {
    ::unlink(part.c_str());
    error = "cannot write " + path + ": " + (why ? std::strerror(why) : pngError.c_str());
  }
  return ok;
}

}  // namespace kiln
