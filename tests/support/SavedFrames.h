#pragma once
// Reading the PNG frames kiln-host saves (--save-frames) and comparing their
// pixels, for the drawing tests that run the host in-process.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/render/RenderTypes.h"

namespace kiln::test {

struct SavedPng {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;  // top row first
  // The pixel at (x, y) from the top left.
  Color4B at(int x, int y) const {
    const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  // y counted from the bottom, as scenes place things.
  Color4B up(int x, int y) const { return at(x, height - 1 - y); }
};

// An empty picture when the file cannot be read as a PNG.
inline SavedPng readSavedPng(const std::string& path) {
  SavedPng out;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  image.format = PNG_FORMAT_RGBA;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) return {};
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  return out;
}

// Red, green and blue each within `tolerance` (alpha is not compared).
inline ::testing::AssertionResult colourNear(Color4B got, Color4B want, int tolerance = 4) {
  const int d[] = {got.r - want.r, got.g - want.g, got.b - want.b};
  for (int v : d)
    if (v > tolerance || v < -tolerance)
      return ::testing::AssertionFailure() << "got (" << int(got.r) << ", " << int(got.g) << ", " << int(got.b)
                                           << "), wanted (" << int(want.r) << ", " << int(want.g) << ", "
                                           << int(want.b) << ")";
  return ::testing::AssertionSuccess();
}

}  // namespace kiln::test
