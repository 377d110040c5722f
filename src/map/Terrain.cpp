/*
 * Streams the background around the camera and draws it. setup and setCameraBox load nothing: they
 * store their data and mark the node dirty, and the next visit works out which cells to draw and
 * which to keep loaded, loads those that came in, moves those that went out to the free list, and
 * draws. A snapshot is split the same way: snapshot prepares a texture and holds the visible
 * grids, visit draws them, and they are released on a later scheduler tick.
 */
#include "map/Terrain.h"

#include <algorithm>
#include <cmath>

#include "engine/app/Director.h"
#include "engine/app/GLView.h"
#include "engine/app/Scheduler.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/Sprite.h"
#include "map/TerrainGrid.h"

namespace kiln {
namespace {

constexpr float kContentSide = 10000;
constexpr float kCoordinateLimit = 1.0e9f;  // far beyond any map, still exact in int64

Renderer* directorRenderer() { return Director::hasInstance() ? Director::getInstance()->getRenderer() : nullptr; }

}  // namespace

Terrain* Terrain::create() {
  auto* t = new Terrain;
  t->setContentSize(Size(kContentSide, kContentSide));
  t->freeList_.reserve(32);
  t->autorelease();
  return t;
}

Terrain::~Terrain() {
  for (TerrainGrid*& g : cells_)
    if (g) {
      g->unload();
      g->release();
    }
  // Grids on the free list were unloaded before they got there, so releasing them is enough.
  for (TerrainGrid* g : freeList_) g->release();
  releaseCaptured(captured_);
  releaseSnapshotTarget();
}

int Terrain::cellIndex(float v, float origin, int sliceSize, int count) {
  if (count <= 0 || sliceSize <= 0) return 0;
  float x = v - origin;
  // A NaN or infinite coordinate falls to the first cell, and the clamp below keeps the cast to
  // int64 defined.
  if (!std::isfinite(x)) x = 0;
  x = std::clamp(x, -kCoordinateLimit, kCoordinateLimit);
  // Rounds up and subtracts one, so for whole coordinates a cell includes its far edge but not its
  // near one. With origin 0 and slices of 256, x = 256 gives 511 / 256 - 1 = 0 and x = 257 gives
  // 512 / 256 - 1 = 1. x = 0 gives -1, which the last clamp lifts to cell 0.
  const int64_t t = static_cast<int64_t>(x + static_cast<float>(sliceSize - 1));
  const int64_t i = t / sliceSize - 1;
  return static_cast<int>(std::clamp<int64_t>(i, 0, count - 1));
}

void Terrain::setup(const SGlobalTerrainData& data) {
  for (TerrainGrid*& g : cells_)
    if (g) {
      g->unload();
      g->release();
      g = nullptr;
    }
  // Compared before data_ is overwritten. With the same size the array is kept, its entries
  // already set to null above.
  const bool resized = data.cols != data_.cols || data.rows != data_.rows || cells_.empty();
  data_ = data;
  if (resized) {
    cells_.clear();
    cells_.resize(static_cast<size_t>(std::max(0, data_.cols)) * static_cast<size_t>(std::max(0, data_.rows)),
                  nullptr);
  }
  setContentSize(Size(kContentSide, kContentSide));
  camera_ = SweepAndPrune::AABB{};
  loaded_ = Window{};
  draw_ = Window{};
  dirty_ = true;
}

void Terrain::setCameraBox(const SweepAndPrune::AABB& b) {
  const SweepAndPrune::AABB& c = camera_;
  if (b.minX == c.minX && b.minY == c.minY && b.minZ == c.minZ && b.maxX == c.maxX && b.maxY == c.maxY &&
      b.maxZ == c.maxZ)
    return;
  camera_ = b;
  dirty_ = true;
}

// The terrain data and camera box are kept and the node is dirty, so a later visit loads the
// window again.
void Terrain::unload() {
  for (TerrainGrid*& g : cells_)
    if (g) {
      g->unload();
      g->release();
      g = nullptr;
    }
  for (TerrainGrid* g : freeList_) g->release();
  freeList_.clear();
  loaded_ = Window{};
  draw_ = Window{};
  dirty_ = true;
}

void Terrain::onExit() {
  unload();
  Node::onExit();
}

TerrainGrid* Terrain::gridAt(int col, int row) const {
  if (col < 0 || row < 0 || col >= data_.cols || row >= data_.rows || cells_.empty()) return nullptr;
  return cells_[static_cast<size_t>(row) * data_.cols + col];
}

size_t Terrain::residentCount() const {
  return static_cast<size_t>(std::count_if(cells_.begin(), cells_.end(), [](TerrainGrid* g) { return g != nullptr; }));
}

Terrain::Window Terrain::windowOf(float minX, float minY, float maxX, float maxY) const {
  Window w;
  // Both ends are inclusive and clamped to the map, so a box entirely outside it still yields an
  // edge cell. With slices of 256, origin 0 and 4 columns, x from 100 to 600 gives columns 0 to 2.
  w.firstCol = cellIndex(minX, data_.originX, data_.sliceSize, data_.cols);
  w.lastCol = cellIndex(maxX, data_.originX, data_.sliceSize, data_.cols);
  w.firstRow = cellIndex(minY, data_.originY, data_.sliceSize, data_.rows);
  w.lastRow = cellIndex(maxY, data_.originY, data_.sliceSize, data_.rows);
  return w;
}

void Terrain::visit(Renderer& renderer, const Mat4& parentTransform) {
  if (!visible_) return;
  const Mat4 transform = parentTransform * getNodeToParentTransform();
  transformDirty_ = false;
  // Done before the return below, so a due snapshot is finished even when the map has no cells.
  if (snapshotDue_) renderSnapshot(renderer, transform);
  if (cells_.empty()) return;
  if (dirty_) {
    draw_ = windowOf(camera_.minX, camera_.minY, camera_.maxX, camera_.maxY);
    const float e = loadExtent_;
    const Window want = windowOf(camera_.minX - e, camera_.minY - e, camera_.maxX + e, camera_.maxY + e);
    const int cols = data_.cols;
    // Loading comes before retiring, so grids that leave in this pass can serve only a later one.
    // With an empty free list and two rows, moving from columns 0-2 to 1-3 creates two grids for
    // column 3 and then frees the two of column 0, which column 4 can use later.
    for (int r = want.firstRow; r <= want.lastRow; ++r)
      for (int c = want.firstCol; c <= want.lastCol; ++c) {
        TerrainGrid*& cell = cells_[static_cast<size_t>(r) * cols + c];
        if (loaded_.contains(c, r) || cell) continue;
        TerrainGrid* g;
        if (!freeList_.empty()) {
          g = freeList_.back();
          freeList_.pop_back();
        } else {
          g = TerrainGrid::create();
          // This reference travels with the grid between the cell array and the free list, so
          // neither move retains or releases.
          g->retain();
          ++gridsCreated_;
        }
        cell = g;
        g->load(data_, c + 1, r + 1);
        ++loadsStarted_;
      }
    // The initial window runs from -1 to -2, so the loop starts at 0 and does nothing.
    for (int r = std::max(0, loaded_.firstRow); r <= loaded_.lastRow; ++r)
      for (int c = std::max(0, loaded_.firstCol); c <= loaded_.lastCol; ++c) {
        TerrainGrid*& cell = cells_[static_cast<size_t>(r) * cols + c];
        if (want.contains(c, r) || !cell) continue;
        cell->unload();
        freeList_.push_back(cell);
        cell = nullptr;
      }
    loaded_ = want;
    dirty_ = false;
  }
  for (int r = std::max(0, draw_.firstRow); r <= draw_.lastRow; ++r)
    for (int c = std::max(0, draw_.firstCol); c <= draw_.lastCol; ++c)
      if (TerrainGrid* g = cells_[static_cast<size_t>(r) * data_.cols + c]) g->visit(renderer, transform);
}

Sprite* Terrain::snapshot() {
  if (snapshotDue_ || !Director::hasInstance()) return nullptr;
  const Size visible = Director::getInstance()->getVisibleSize();
  const int w = static_cast<int>(visible.width), h = static_cast<int>(visible.height);
  // The texture is reused while the visible size stays the same.
  if (snapshotTexture_ && (snapshotTexture_->getPixelsWide() != w || snapshotTexture_->getPixelsHigh() != h))
    releaseSnapshotTarget();
  if (!snapshotTexture_) {
    Texture2D* texture = Texture2D::createEmpty(PixelFormat::RGBA4444, w, h);
    if (!texture) return nullptr;
    texture->retain();
    snapshotTexture_ = texture;
    if (Renderer* r = directorRenderer())
      snapshotSurface_ = r->createRenderSurface(texture->getHandle(), static_cast<uint32_t>(w), static_cast<uint32_t>(h));
  }
  // The box is remembered because the camera may move before the drawing visit; renderSnapshot
  // corrects for that.
  snapshotBox_ = camera_;
  releaseCaptured(captured_);
  if (!cells_.empty())
    for (int r = std::max(0, draw_.firstRow); r <= draw_.lastRow; ++r)
      for (int c = std::max(0, draw_.firstCol); c <= draw_.lastCol; ++c)
        if (TerrainGrid* g = cells_[static_cast<size_t>(r) * data_.cols + c]) {
          g->retain();
          captured_.push_back(g);
        }
  Sprite* sprite = Sprite::createWithTexture(snapshotTexture_);
  if (!sprite) return nullptr;
  // A texture rendered by GL has its first row at the bottom.
  sprite->setFlippedY(true);
  sprite->setAnchorPoint(Vec2(0.5f, 0.5f));
  sprite->setBlendFunc(BlendFunc{0x0302, 0x0303});  // GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA
  snapshotDue_ = true;
  return sprite;
}

void Terrain::renderSnapshot(Renderer& renderer, const Mat4& transform) {
  snapshotDue_ = false;
  if (!snapshotTexture_) return;
  const int w = snapshotTexture_->getPixelsWide(), h = snapshotTexture_->getPixelsHigh();
  Rect viewport;
  if (Director::hasInstance())
    if (GLView* view = Director::getInstance()->getOpenGLView()) viewport = view->getViewportRect();
  const bool changeViewport = viewport.size.width != static_cast<float>(w) || viewport.size.height != static_cast<float>(h);
  renderer.setRenderTarget(snapshotSurface_);
  if (changeViewport) renderer.setViewport(0, 0, static_cast<float>(w), static_cast<float>(h));
  renderer.clearColor(kClearColorBit, Color4F{0, 0, 0, 0});
  // Moves the grids by as much as the camera has moved since snapshot. If the box centre went from
  // x = 500 to 520, dx is 20, and the picture still shows the view that was asked for.
  const float dx = (camera_.minX + camera_.maxX) * 0.5f - (snapshotBox_.minX + snapshotBox_.maxX) * 0.5f;
  const float dy = (camera_.minY + camera_.maxY) * 0.5f - (snapshotBox_.minY + snapshotBox_.maxY) * 0.5f;
  const Mat4 shifted = transform * Mat4::translation(dx, dy, 0);
  for (TerrainGrid* g : captured_) g->visit(renderer, shifted);
  renderer.restoreRenderTarget();
  if (changeViewport)
    renderer.setViewport(viewport.origin.x, viewport.origin.y, viewport.size.width, viewport.size.height);
  // The captured grids stay alive until the render thread has had the frame;
  // the one-shot holds the node.
  std::vector<TerrainGrid*> grids;
  // Emptying captured_ lets a new snapshot collect its own grids before the tick without releasing
  // these.
  grids.swap(captured_);
  if (Director::hasInstance()) {
    retain();
    Director::getInstance()->getScheduler()->runNextTick([this, grids]() mutable {
      releaseCaptured(grids);
      // Comes last, as it may delete this node.
      release();
    });
  } else {
    releaseCaptured(grids);
  }
}

void Terrain::releaseCaptured(std::vector<TerrainGrid*>& grids) {
  for (TerrainGrid* g : grids) g->release();
  grids.clear();
}

void Terrain::releaseSnapshotTarget() {
  // The surface goes before the texture it draws into.
  if (snapshotSurface_)
    if (Renderer* r = directorRenderer()) r->destroyRenderSurface(snapshotSurface_);
  snapshotSurface_ = nullptr;
  if (snapshotTexture_) snapshotTexture_->release();
  snapshotTexture_ = nullptr;
}

std::string Terrain::validate() const {
  if (!cells_.empty() && cells_.size() != static_cast<size_t>(data_.cols) * data_.rows) return "cell array size";
  for (int r = 0; r < data_.rows && !cells_.empty(); ++r)
    for (int c = 0; c < data_.cols; ++c) {
      TerrainGrid* g = cells_[static_cast<size_t>(r) * data_.cols + c];
      if (!g) continue;
      if (!dirty_ && !loaded_.contains(c, r)) return "a grid outside the loaded window";
      if (g->column() != c + 1 || g->row() != r + 1) return "a grid loaded for another cell";
      if (std::find(freeList_.begin(), freeList_.end(), g) != freeList_.end()) return "a grid both in a cell and free";
    }
  for (TerrainGrid* g : freeList_)
    if (g->resource() || g->isLoading()) return "a free grid still holds its slice";
  return "";
}

}  // namespace kiln
