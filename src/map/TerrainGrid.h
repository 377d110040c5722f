#pragma once
// One background slice on screen: a sprite that loads its packed sprite
// through the sprite registry and shows its first texture, placed by its
// bottom-left corner. Reused through the terrain's free list.
#include <cstdint>
#include <string>

#include "engine/scene/Sprite.h"
#include "resource/ResourceProtocol.h"

namespace kiln {

class ResObj;
struct SGlobalTerrainData;

class TerrainGrid final : public Sprite, public ResourceProtocol {
 public:
  static TerrainGrid* create();  // autoreleased
  ~TerrainGrid() override;

  // Starts loading the slice at 1-based column c and row r of `data`
  // (borrowed: the terrain's copy, which outlives the grid's requests).
  void load(const SGlobalTerrainData& data, int c, int r);
  // Cancels a pending request, drops the resource, shows nothing.
  void unload();

  void setResource(ResObj* res, void* extra) override;

  int column() const { return column_; }
  int row() const { return row_; }
  uint32_t requestId() const { return requestId_; }
  bool isLoading() const { return requestId_ != 0; }
  ResObj* resource() const { return resource_; }

 private:
  TerrainGrid() = default;

  const SGlobalTerrainData* data_ = nullptr;
  int column_ = 0, row_ = 0;
  ResObj* resource_ = nullptr;
  uint32_t requestId_ = 0;
};

}  // namespace kiln
