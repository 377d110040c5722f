/*
 * Shows one background slice and follows its asynchronous load. load() gives up the previous slice
 * and keeps a retained resource with its request id; setResource() takes the result, clears the id
 * and puts the first texture in place. unload() undoes this and also runs from the destructor.
 */
#include "map/TerrainGrid.h"

#include "csprite/ResCsprite.h"
#include "csprite/ResCspriteManager.h"
#include "engine/core/Log.h"
#include "engine/render/Texture2D.h"
#include "map/TerrainData.h"

namespace kiln {

TerrainGrid* TerrainGrid::create() {
  auto* grid = new TerrainGrid;
  grid->init();
  grid->setIgnoreAnchorPointForPosition(true);
  grid->autorelease();
  return grid;
}

TerrainGrid::~TerrainGrid() { unload(); }

void TerrainGrid::load(const SGlobalTerrainData& data, int c, int r) {
  unload();
  data_ = &data;
  column_ = c;
  row_ = r;
  if (!ResCspriteManager::hasInstance()) return;
  const std::string name = data.sliceName(c, r);
  ResObj* res = nullptr;
  const uint32_t id = ResCspriteManager::getInstance()->AsyncLoad(name.c_str(), this, &res);
  if (!res) return;
  res->retain();
  resource_ = res;
  requestId_ = id;
}

void TerrainGrid::unload() {
  if (resource_) {
    // The cancel needs the resource, so it comes before the release.
    if (requestId_ != 0)
      if (ResObjManager* manager = resource_->GetManager()) manager->CancelAsyncLoad(resource_, requestId_);
    resource_->release();
    resource_ = nullptr;
  }
  requestId_ = 0;
  setTexture(nullptr);
}

void TerrainGrid::setResource(ResObj* res, void* extra) {
  (void)extra;
  // A result for a resource that was dropped or replaced in the meantime is ignored.
  if (res != resource_) return;
  requestId_ = 0;
  if (res->GetState() != Loaded) {
    log("TerrainGrid load failed: %s", res->GetName());
    return;
  }
  Texture2D* texture = static_cast<ResCsprite*>(res)->GetFirstTexture2D();
  if (!texture) {
    log("TerrainGrid load failed: %s", res->GetName());
    return;
  }
  const Size size = texture->getContentSize();
  if (size.width == getContentSize().width && size.height == getContentSize().height) setTexture(texture);
  else initWithTexture(texture);
  if (data_) {
    // Columns and rows start at 1: with slices of 256 and origin 0, column 3 sits at x = 512.
    const float s = static_cast<float>(data_->sliceSize);
    setPosition(s * static_cast<float>(column_ - 1) + data_->originX, s * static_cast<float>(row_ - 1) + data_->originY);
  }
}

}  // namespace kiln
