#pragma once
// Access to the image fixtures (made by fixtures/make_images.sh) and to the
// reference decodes the tests compare against.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/image/PixelFormat.h"

namespace kiln::test {

struct Pixels {
  int width = 0;
  int height = 0;
  int channels = 0;  // 1 grey, 3 RGB, 4 RGBA
  std::vector<uint8_t> bytes;
};

std::string fixturePath(const std::string& name);
std::vector<uint8_t> fixtureBytes(const std::string& name);
// P5, P6 and P7 (PAM) files with 8-bit samples.
Pixels readNetpbm(const std::string& name);
// libpng's own decode of a PNG fixture into `channels` (1, 3 or 4) 8-bit samples.
Pixels libpngReference(const std::string& name, int channels);

// Reference pixels in one of the engine's formats, built with the 16-bit
// formulas. `alpha` (one byte per pixel) replaces or adds the alpha channel;
// for RGBA4444 without alpha the nibble is zero.
std::vector<uint8_t> convertReference(const Pixels& rgb, PixelFormat format, const std::vector<uint8_t>* alpha = nullptr);
// The first index where two buffers differ, or -1.
long firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

}  // namespace kiln::test
