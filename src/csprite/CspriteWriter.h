#pragma once
// Writes packed sprite files: the packer's output stage, and the tests' way
// of making valid files to corrupt. Layout: header, one reserved byte, the
// image table (its start is what a scrambled file XORs), the animation,
// frame and alias tables, the region section, then the image data.
#include <cstdint>
#include <string>
#include <vector>

#include "csprite/CspriteFormat.h"

namespace kiln {

struct CspriteImageBytes {
  std::vector<uint8_t> colour;
  std::vector<uint8_t> alpha;  // empty: no separate alpha image
};

// `file.images` is ignored (the records come from `images`); the region
// flag is set when `file.regions` is not empty. With a key the file is
// written scrambled ("AMAT"). False when a count or name does not fit the
// format (error says which).
bool writeCsprite(const CspriteFile& file, const std::vector<CspriteImageBytes>& images, const std::string* scrambleKey,
                  std::vector<uint8_t>& out, std::string& error);

}  // namespace kiln
