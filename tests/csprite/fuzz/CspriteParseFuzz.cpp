// Any bytes given to the packed-sprite parser: it either refuses them or
// yields a structure whose every range lies inside the input.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "csprite/CspriteFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  if (kiln::cspriteMagic(bytes.data(), bytes.size()) == kiln::csprite::kScrambledMagic)
    kiln::cspriteUnscramble(bytes.data(), bytes.size(), "kiln-fixture-key");
  kiln::CspriteFile file;
  std::string error;
  if (kiln::parseCsprite(bytes.data(), bytes.size(), file, error) && !file.validate(bytes.size())) std::abort();
  return 0;
}
