#pragma once
// What the terrain loader installs a map into (the map instance; tests and
// kiln-terrain record the calls). Every call comes on the main thread, in
// the order of TerrainResLoader's delivery.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/Mat4.h"
#include "engine/core/Quaternion.h"
#include "map/ArraySAP.h"
#include "map/TerrainData.h"

namespace kiln {

class TerrainLoadTarget {
 public:
  TerrainLoadTarget() : alive_(std::make_shared<char>(0)) {}
  virtual ~TerrainLoadTarget() = default;
  TerrainLoadTarget(const TerrainLoadTarget&) = delete;
  TerrainLoadTarget& operator=(const TerrainLoadTarget&) = delete;

  virtual void SetSceneInfo(int32_t width, int32_t height, int32_t sliceSize) = 0;
  virtual void SetMiniMapInfo(int32_t width, int32_t height, const std::string& name) = 0;
  virtual void SetBackGroundInfo(const std::string& name, const TerrainBackgroundNumbers& numbers) = 0;
  virtual void LoadTerrainData(const SGlobalTerrainData& data) = 0;
  virtual void CreateTile(int32_t type, const std::string& name, const std::string& resourceName) = 0;
  virtual void SetTileOutLayer(const std::string& name, uint32_t layer) = 0;
  virtual void SetTileBox(const std::string& name, const SweepAndPrune::AABB& box) = 0;
  virtual void SetTilePosition(const std::string& name, const Vec3& position) = 0;
  virtual void SetTileScale(const std::string& name, float scaleX, float scaleY) = 0;
  virtual void SetTileOrient(const std::string& name, const Quaternion& orientation) = 0;
  virtual void SetTileShowLevel(const std::string& name, int32_t level) = 0;
  // Registers (moves) the tile's box in the area-of-interest structure.
  virtual void UpdateObject(const std::string& name) = 0;
  // The three planes, cols x rows cells each, x-major; the bytes are the
  // caller's, valid during the call.
  virtual void CreateZoneInfo(const uint8_t* planes, int32_t cols, int32_t rows) = 0;
  virtual int32_t GetLogicTileWidth() const = 0;
  virtual int32_t GetLogicTileHeight() const = 0;
  // Terrain data is loaded (the script callback's notification).
  virtual void OnLoadedTerrainData() {}

  // Expires when this target is destroyed: a callback that outlives the
  // target checks it before telling it anything.
  std::weak_ptr<void> lifetime() const { return alive_; }

 private:
  std::shared_ptr<char> alive_;
};

}  // namespace kiln
