#pragma once
// Encoders for the packer's atlas images (libpng and libjpeg).
#include <cstdint>
#include <string>
#include <vector>

namespace kiln::sprite {

// channels: 1 grey, 3 RGB, 4 RGBA (PNG only).
bool encodePng(const std::vector<uint8_t>& pixels, int width, int height, int channels, std::vector<uint8_t>& out);
bool encodeJpeg(const std::vector<uint8_t>& pixels, int width, int height, int channels, int quality,
                std::vector<uint8_t>& out);

}  // namespace kiln::sprite
