#pragma once
// A load target that writes each call as one text line (planes as cols,
// rows and their MD5): what kiln-terrain info prints and what the tests
// compare with an independent writer's expectations.
#include <string>
#include <vector>

#include "map/TerrainLoadTarget.h"

namespace kiln {

class TerrainCallLog : public TerrainLoadTarget {
 public:
  TerrainCallLog(int32_t logicTileWidth = 60, int32_t logicTileHeight = 30)
      : logicWidth_(logicTileWidth), logicHeight_(logicTileHeight) {}

  void SetSceneInfo(int32_t width, int32_t height, int32_t sliceSize) override;
  void SetMiniMapInfo(int32_t width, int32_t height, const std::string& name) override;
  void SetBackGroundInfo(const std::string& name, const TerrainBackgroundNumbers& numbers) override;
  void LoadTerrainData(const SGlobalTerrainData& data) override;
  void CreateTile(int32_t type, const std::string& name, const std::string& resourceName) override;
  void SetTileOutLayer(const std::string& name, uint32_t layer) override;
  void SetTileBox(const std::string& name, const SweepAndPrune::AABB& box) override;
  void SetTilePosition(const std::string& name, const Vec3& position) override;
  void SetTileScale(const std::string& name, float scaleX, float scaleY) override;
  void SetTileOrient(const std::string& name, const Quaternion& orientation) override;
  void SetTileShowLevel(const std::string& name, int32_t level) override;
  void UpdateObject(const std::string& name) override;
  void CreateZoneInfo(const uint8_t* planes, int32_t cols, int32_t rows) override;
  int32_t GetLogicTileWidth() const override;
  int32_t GetLogicTileHeight() const override;
  void OnLoadedTerrainData() override;

  const std::vector<std::string>& lines() const { return lines_; }
  std::string text() const;  // the lines, each ending in '\n'
  void clear() { lines_.clear(); }
  // The last planes delivered and the last terrain data.
  const std::vector<uint8_t>& planes() const { return planes_; }
  const SGlobalTerrainData& terrainData() const { return data_; }

 private:
  void add(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

  int32_t logicWidth_, logicHeight_;
  mutable std::vector<std::string> lines_;  // the getters are recorded too
  std::vector<uint8_t> planes_;
  SGlobalTerrainData data_;
};

}  // namespace kiln
