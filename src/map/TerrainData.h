#pragma once
// Terrain files: the header, the two body layouts (fixed records, or one
// zlib stream), the zone planes, and what the terrain node needs to stream
// the background slices. A file is parsed whole into a TerrainFileData
// before anything is handed on, so a bad file installs nothing.
#include <cstdint>
#include <string>
#include <vector>

namespace kiln {

// What the terrain node streams from.
struct SGlobalTerrainData {
  int32_t cols = 0;  // slices across and down
  int32_t rows = 0;
  int32_t sliceSize = 0;
  float originX = 0;  // world position of slice (1, 1)'s bottom-left corner
  float originY = 0;
  uint32_t flags = 0;  // kRowsFromBottom
  std::string namePrefix;
  std::string directory;

  static constexpr uint32_t kRowsFromBottom = 1;

  // The packed-sprite name of the slice at 1-based column c and row r.
  std::string sliceName(int c, int r) const;
};

// The seven numbers after the background name (the third a float); kept
// for the target, interpreted by nobody.
struct TerrainBackgroundNumbers {
  int32_t n0 = 0, n1 = 0;
  float f2 = 0;
  int32_t n3 = 0, n4 = 0, n5 = 0, n6 = 0;
};

struct TerrainTileRecord {
  int32_t type = 0;
  std::string resourceName;  // empty when the file's name was refused
  uint32_t outLayer = 0;
  int32_t x = 0, y = 0;
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t rotation = 0;  // degrees
  float scaleX = 1, scaleY = 1;
  int32_t showLevel = 0;
};

struct TerrainFileData {
  int32_t selector = 0;
  bool compressed = false;
  int32_t sliceSize = 0;
  int32_t sceneWidth = 0;
  int32_t sceneHeight = 0;
  std::string directory;  // normalised
  int32_t miniMapWidth = 0;
  int32_t miniMapHeight = 0;
  std::string miniMapName;
  std::string backgroundName;
  TerrainBackgroundNumbers background;
  std::vector<TerrainTileRecord> sprites;
  std::vector<TerrainTileRecord> particles;
  int32_t zoneCols = 0;
  int32_t zoneRows = 0;
  std::vector<uint8_t> planes;  // 3 x zoneCols x zoneRows, x-major
  std::vector<std::string> warnings;  // refused names, one line each

  SGlobalTerrainData globalData() const;
};

namespace terrain {

constexpr uint32_t kHeaderBytes = 12;
constexpr uint32_t kFixedHeaderBytes = 448;
constexpr uint32_t kFixedRecordBytes = 112;
constexpr uint32_t kMaxInflatedBytes = 256u << 20;
constexpr int64_t kMaxSlices = 65536;
constexpr int64_t kMaxZoneCells = int64_t{4} << 20;

// Selector rule: non-zero and at most 11 is the compressed layout.
inline bool isCompressedSelector(int32_t selector) { return selector != 0 && selector <= 11; }

// Backslashes to slashes, one leading slash removed.
std::string normaliseDirectory(const std::string& directory);
// False for a name with a ".." segment or an absolute path.
bool isSafeRelativePath(const std::string& name);

// ceil(total / part) for positive values.
inline int64_t ceilDiv(int64_t total, int64_t part) { return (total + part - 1) / part; }

// Parses a whole terrain file with the target's logic tile size. False with
// `reason` set when the file is rejected; `out` is then partly filled and not to be used.
bool parseTerrainFile(const uint8_t* data, uint32_t size, int32_t logicTileWidth, int32_t logicTileHeight,
                      TerrainFileData& out, std::string& reason);

// A block file: the three planes for cols x rows zone cells (at least that
// many bytes; what follows is ignored).
bool parseBlockFile(const uint8_t* data, uint32_t size, int32_t cols, int32_t rows, std::vector<uint8_t>& planes,
                    std::string& reason);

}  // namespace terrain
}  // namespace kiln
