// The terrain parser on arbitrary bytes, with a few logic tile sizes, and
// the same bytes as a block file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "map/TerrainData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  kiln::TerrainFileData file;
  std::string reason;
  const int32_t logic = size > 0 ? int32_t(data[0] % 4) * 20 : 60;
  if (kiln::terrain::parseTerrainFile(data, static_cast<uint32_t>(size), 60, 30, file, reason)) {
    if (file.planes.size() != size_t{3} * file.zoneCols * file.zoneRows) __builtin_trap();
    (void)file.globalData().sliceName(file.globalData().cols, file.globalData().rows);
  }
  kiln::terrain::parseTerrainFile(data, static_cast<uint32_t>(size), logic, logic, file, reason);
  std::vector<uint8_t> planes;
  kiln::terrain::parseBlockFile(data, static_cast<uint32_t>(size), 7, 9, planes, reason);
  return 0;
}
