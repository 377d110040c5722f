#pragma once
// Writes terrain files: kiln-terrain's output stage and the benchmarks' way
// of making files. The layout follows the selector (see
// terrain::isCompressedSelector); the directory is written as given.
#include <cstdint>
#include <string>
#include <vector>

#include "map/TerrainData.h"

namespace kiln {

// `file.planes` must hold 3 x zoneCols x zoneRows bytes. False with `error`
// when a name does not fit its fixed field or a count does not fit.
bool writeTerrainFile(const TerrainFileData& file, std::vector<uint8_t>& out, std::string& error);

}  // namespace kiln
