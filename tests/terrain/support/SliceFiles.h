#pragma once
// Background slices for the terrain tests: packed sprites of one solid
// colour, the image stored as an uncompressed TGA.
#include <cstdint>
#include <string>
#include <vector>

#include "csprite/CspriteWriter.h"

namespace kiln::test {

inline std::vector<uint8_t> solidTga(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  std::vector<uint8_t> t(18, 0);
  t[2] = 2;  // uncompressed true colour
  t[12] = static_cast<uint8_t>(width);
  t[13] = static_cast<uint8_t>(width >> 8);
  t[14] = static_cast<uint8_t>(height);
  t[15] = static_cast<uint8_t>(height >> 8);
  t[16] = 32;
  t[17] = 0x28;  // top-left origin, 8 alpha bits
  for (int i = 0; i < width * height; ++i) t.insert(t.end(), {b, g, r, a});
  return t;
}

inline std::string solidSlice(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  CspriteFile file;
  std::vector<uint8_t> out;
  std::string error;
  writeCsprite(file, {{solidTga(width, height, r, g, b), {}}}, nullptr, out, error);
  return {out.begin(), out.end()};
}

}  // namespace kiln::test
