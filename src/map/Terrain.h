#pragma once
// The background of a map: a grid of slices streamed in around the camera
// box (plus the load extent) and drawn in the camera box's cells. Grids
// that leave the loaded window go to a free list and are reused by cells
// that enter it, so panning swaps textures instead of creating nodes.
// A snapshot draws the visible slices into a texture on the next visit.
//
// Cells are [row][column], 0-based here; grids load 1-based slices.
#include <cstdint>
#include <vector>

#include "engine/scene/Node.h"
#include "map/ArraySAP.h"
#include "map/TerrainData.h"

namespace kiln {

class Sprite;
class Texture2D;
class TerrainGrid;
struct GLID;

class Terrain final : public Node {
 public:
  // A rectangle of cell indices; empty when last < first.
  struct Window {
    int firstCol = -1, firstRow = -1, lastCol = -2, lastRow = -2;
    bool contains(int col, int row) const {
      return col >= firstCol && col <= lastCol && row >= firstRow && row <= lastRow;
    }
    bool operator==(const Window&) const = default;
  };

  static Terrain* create();  // autoreleased
  ~Terrain() override;

  // Adopts new terrain data: grids released, cells empty, camera box zeroed.
  void setup(const SGlobalTerrainData& data);
  void setLoadExtent(float extent) { loadExtent_ = extent; dirty_ = true; }
  // Marks the node dirty only when a coordinate differs.
  void setCameraBox(const SweepAndPrune::AABB& box);
  // Every grid released, the free list emptied, the loaded window emptied.
  void unload();
  // A sprite that will show the visible terrain once the next visit has drawn
  // it; null while an earlier one waits for that visit.
  Sprite* snapshot();

  void visit(Renderer& renderer, const Mat4& parentTransform) override;
  void onExit() override;

  // The cell holding world coordinate v on an axis of `count` cells.
  static int cellIndex(float v, float origin, int sliceSize, int count);

  // ---- inspection (tests, benchmarks)
  const SGlobalTerrainData& data() const { return data_; }
  bool hasCells() const { return !cells_.empty(); }
  TerrainGrid* gridAt(int col, int row) const;
  const Window& loadedWindow() const { return loaded_; }
  const Window& drawWindow() const { return draw_; }
  size_t residentCount() const;
  size_t freeCount() const { return freeList_.size(); }
  uint64_t gridsCreated() const { return gridsCreated_; }
  uint64_t loadsStarted() const { return loadsStarted_; }
  bool isDirty() const { return dirty_; }
  bool snapshotPending() const { return snapshotDue_; }
  // "" when grids, windows and the free list agree.
  std::string validate() const;

 private:
  Terrain() = default;
  Window windowOf(float minX, float minY, float maxX, float maxY) const;
  void renderSnapshot(Renderer& renderer, const Mat4& transform);
  void releaseSnapshotTarget();
  void releaseCaptured(std::vector<TerrainGrid*>& grids);

  SGlobalTerrainData data_;
  std::vector<TerrainGrid*> cells_;  // row * cols + col, retained or null
  std::vector<TerrainGrid*> freeList_;  // retained
  SweepAndPrune::AABB camera_;
  bool dirty_ = true;
  float loadExtent_ = 0;
  Window draw_, loaded_;
  uint64_t gridsCreated_ = 0, loadsStarted_ = 0;

  Texture2D* snapshotTexture_ = nullptr;
  GLID* snapshotSurface_ = nullptr;
  SweepAndPrune::AABB snapshotBox_;
  std::vector<TerrainGrid*> captured_;  // retained
  bool snapshotDue_ = false;
};

}  // namespace kiln
