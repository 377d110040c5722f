// Colour lookup tables: a text file with "LUT_3D_SIZE N" and, after the line
// "#LUT data points", N^3 lines "R G B" (i outermost, k innermost). Without 3D
// textures the table becomes a square 2D RGB888 image of T x T tiles of N x N,
// T = ceil(sqrt(N)) (side 64 for N = 16): slice j sits in tile row j mod T,
// tile column j div T, at row i, column k. Sizes that are not squares leave
// the last tiles black.
#include <cstdlib>
#include <string_view>
#include <vector>

#include "engine/core/Log.h"
#include "engine/image/Image.h"
#include "engine/image/ImageDecoders.h"

namespace kiln::image {
namespace {

constexpr int kMinLutSize = 2;
constexpr int kMaxLutSize = 64;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Parses a decimal integer at the front of s; false when there is none.
bool takeInt(std::string_view& s, long& value) {
  s = trim(s);
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  const size_t digits = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i < 12) ++i;
  if (i == digits) return false;
  value = std::strtol(std::string(s.substr(0, i)).c_str(), nullptr, 10);
  s.remove_prefix(i);
  return true;
}

uint8_t clampByte(long v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace

bool decodeLut(Image& image, const uint8_t* data, size_t length) {
  std::string_view text(reinterpret_cast<const char*>(data), length);
  long size = 0;
  bool inData = false;
  std::vector<uint8_t> entries;  // file order, 3 bytes each
  uint64_t expected = 0;

  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = trim(text.substr(0, nl));
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (!inData) {
      if (line.substr(0, 11) == "LUT_3D_SIZE") {
        std::string_view rest = line.substr(11);
        if (!takeInt(rest, size) || size < kMinLutSize || size > kMaxLutSize) {
          log("Image: LUT size out of range");
          return false;
        }
      } else if (line == "#LUT data points") {
        if (size == 0) {
          log("Image: LUT data before its size");
          return false;
        }
        inData = true;
        expected = uint64_t(size) * size * size;
        entries.reserve(expected * 3);
      }
      continue;
    }
    if (line.empty()) continue;
    if (entries.size() / 3 == expected) break;
    long r, g, b;
    if (!takeInt(line, r) || !takeInt(line, g) || !takeInt(line, b)) {
      log("Image: LUT data line not readable");
      return false;
    }
    entries.push_back(clampByte(r));
    entries.push_back(clampByte(g));
    entries.push_back(clampByte(b));
  }
  if (!inData || entries.size() / 3 != expected) {
    log("Image: LUT has %zu of %llu data points", entries.size() / 3, static_cast<unsigned long long>(expected));
    return false;
  }

  const int n = static_cast<int>(size);
  if (Image::supports3DTextures()) {
    image.setDecoded(Image::Format::LUT, PixelFormat::RGB888, n, n, std::move(entries), {}, n);
    return true;
  }
  int tiles = 1;
  while (tiles * tiles < n) ++tiles;
  const int side = n * tiles;
  std::vector<uint8_t> pixels(size_t(side) * side * 3);
  size_t src = 0;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      for (int k = 0; k < n; ++k, src += 3) {
        const size_t row = size_t(i) + size_t(n) * (j % tiles);
        const size_t column = size_t(n) * (j / tiles) + k;
        uint8_t* dst = &pixels[(row * side + column) * 3];
        dst[0] = entries[src], dst[1] = entries[src + 1], dst[2] = entries[src + 2];
      }
    }
  }
  image.setDecoded(Image::Format::LUT, PixelFormat::RGB888, side, side, std::move(pixels));
  return true;
}

}  // namespace kiln::image
