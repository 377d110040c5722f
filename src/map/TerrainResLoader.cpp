/*
 * Requests a terrain file and, if given, a block file, and installs what arrives into the target.
 * OperationCompleted() matches a result to its request; the main file is parsed and delivered as
 * target calls, and a block that comes first is held until the main file has set the grid size.
 * finishIfDone() then reports to the callback, which the loader frees. Deletion goes through
 * destroy(), because the service may still owe a Free() for an accepted request.
 */
#include "map/TerrainResLoader.h"

#include <cstdio>

#include "app/StringHash.h"
#include "engine/core/Log.h"
#include "map/ITerrianLoadCallBack.h"
#include "map/TerrainData.h"
#include "map/TerrainLoadTarget.h"
#include "resource/ResService.h"

namespace kiln {
namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr uint8_t kTerrainPriority = 1;

void deliverTile(TerrainLoadTarget& t, const TerrainTileRecord& r, const std::string& name, float sceneHeight,
                 bool particle) {
  // The tile is created first, as the later calls name it, and UpdateObject() comes last, once the
  // box is set.
  t.CreateTile(r.type, name, r.resourceName);
  t.SetTileOutLayer(name, r.outLayer);
  SweepAndPrune::AABB box;
  box.minX = static_cast<float>(r.left);
  box.maxX = static_cast<float>(r.right);
  if (particle) {  // particle boxes are used as stored
    box.minY = static_cast<float>(r.top);
    box.maxY = static_cast<float>(r.bottom);
  } else {
    // The file counts y downwards and the target upwards, so top and bottom trade places: with a
    // scene height of 1000, top 100 and bottom 300 become minY 700 and maxY 900.
    box.minY = sceneHeight - static_cast<float>(r.bottom);
    box.maxY = sceneHeight - static_cast<float>(r.top);
  }
  t.SetTileBox(name, box);
  // The position is flipped for particles too, unlike their box.
  t.SetTilePosition(name, Vec3(static_cast<float>(r.x), sceneHeight - static_cast<float>(r.y), 0));
  t.SetTileScale(name, r.scaleX, r.scaleY);
  t.SetTileOrient(name, Quaternion::fromAxisAngle(Vec3(0, 0, 1), static_cast<float>(r.rotation) * kDegreesToRadians));
  if (particle) t.SetTileShowLevel(name, r.showLevel);
  t.UpdateObject(name);
}

}  // namespace

TerrainResLoader::TerrainResLoader(TerrainLoadTarget* target, ResService* service)
    : target_(target), service_(service) {}

TerrainResLoader::~TerrainResLoader() {
  CancelAsyncLoad();
  freeCallback();
}

void TerrainResLoader::destroy(TerrainResLoader* loader) {
  if (!loader) return;
  // Aborts call Free() at once: the loader is marked only afterwards, so
  // that those calls cannot delete it under this function.
  loader->Stop();
  // A request whose Free() has not come yet still refers to this object, so the deletion is left
  // to the last such call.
  if (loader->outstandingFrees_ == 0) delete loader;
  else loader->deleteRequested_ = true;
}

uint32_t TerrainResLoader::asyncLoad(const std::string& path, ITerrianLoadCallBack* callback) {
  CancelAsyncLoad();
  freeCallback();
  callback_ = callback;
  mainPath_ = path;
  blockPath_.clear();
  mainState_ = MainState::Pending;
  cols_ = rows_ = 0;
  blockHeld_ = false;
  heldBlock_.clear();
  mainKey_ = hashString(path, 0);
  // One Free() is expected for an accepted request. It is counted before the request is made, so a
  // Free() during that call finds it; an id of 0 means no request and takes the count back.
  ++outstandingFrees_;
  mainId_ = service_->RequestAsyncLoad(path, mainKey_, this, kTerrainPriority);
  if (mainId_ == 0) --outstandingFrees_;
  return mainId_;
}

uint32_t TerrainResLoader::asyncLoad(const std::string& path, ITerrianLoadCallBack* callback,
                                     const std::string& blockPath) {
  const uint32_t id = asyncLoad(path, callback);
  // Set after the call above, which clears the block path and cancels earlier requests. The
  // returned id is the main file's.
  blockPath_ = blockPath;
  blockKey_ = hashString(blockPath, 0);
  ++outstandingFrees_;
  blockId_ = service_->RequestAsyncLoad(blockPath, blockKey_, this, kTerrainPriority);
  if (blockId_ == 0) --outstandingFrees_;
  return id;
}

void TerrainResLoader::CancelAsyncLoad() {
  // AbortAsyncLoad calls Free() at once; the ids are cleared first so that
  // nothing sees them half-cancelled.
  const uint32_t main = mainId_, block = blockId_;
  mainId_ = blockId_ = 0;
  // Without this test a loader that outlives the service would call into a destroyed one.
  const bool serviceUp = ResService::hasInstance() && service_ == ResService::getInstance();
  if (main && serviceUp) service_->AbortAsyncLoad(mainKey_, main);
  if (block && serviceUp) service_->AbortAsyncLoad(blockKey_, block);
  if (mainState_ == MainState::Pending) mainState_ = MainState::Idle;
}

void TerrainResLoader::Stop() {
  CancelAsyncLoad();
  freeCallback();
}

void TerrainResLoader::freeCallback() {
  ITerrianLoadCallBack* cb = callback_;
  callback_ = nullptr;
  if (cb) cb->Free();
}

void TerrainResLoader::Free() {
  if (outstandingFrees_ > 0) --outstandingFrees_;
  // The object may be gone after this, so it has to stay the last statement.
  if (deleteRequested_ && outstandingFrees_ == 0) delete this;
}

void TerrainResLoader::OperationCompleted(uint32_t requestId, ResLoadInfo& info) {
  // A finished or cancelled request has its stored id set to 0, so the test against 0 keeps such
  // an id from matching. Results for unknown ids are dropped without reaching finishIfDone().
  if (requestId != 0 && requestId == mainId_) {
    mainId_ = 0;
    handleMain(info);
  } else if (requestId != 0 && requestId == blockId_) {
    blockId_ = 0;
    handleBlock(info);
  } else {
    return;
  }
  finishIfDone();
}

bool TerrainResLoader::installTerrainFile(TerrainLoadTarget& t, const uint8_t* data, uint32_t size,
                                          const std::string& path, int32_t& cols, int32_t& rows) {
  TerrainFileData file;
  std::string reason;
  const int32_t logicW = t.GetLogicTileWidth(), logicH = t.GetLogicTileHeight();
  // The whole file is parsed before the first Set call, so a rejected one has asked the target for
  // its logic tile size and installed nothing.
  if (!terrain::parseTerrainFile(data, size, logicW, logicH, file, reason)) {
    log("Terrain file %s rejected: %s", path.c_str(), reason.c_str());
    return false;
  }
  for (const std::string& w : file.warnings) log("Terrain file %s: %s", path.c_str(), w.c_str());
  t.SetSceneInfo(file.sceneWidth, file.sceneHeight, file.sliceSize);
  if (!file.miniMapName.empty()) t.SetMiniMapInfo(file.miniMapWidth, file.miniMapHeight, file.miniMapName);
  if (!file.backgroundName.empty()) t.SetBackGroundInfo(file.backgroundName, file.background);
  t.LoadTerrainData(file.globalData());
  const float h = static_cast<float>(file.sceneHeight);
  char name[48];
  for (size_t i = 0; i < file.sprites.size(); ++i) {
    std::snprintf(name, sizeof name, "ter_sprite_%zu", i + 1);
    deliverTile(t, file.sprites[i], name, h, false);
  }
  for (size_t i = 0; i < file.particles.size(); ++i) {
    std::snprintf(name, sizeof name, "ter_partical_%zu", i + 1);
    deliverTile(t, file.particles[i], name, h, true);
  }
  cols = file.zoneCols;
  rows = file.zoneRows;
  t.CreateZoneInfo(file.planes.data(), cols, rows);
  return true;
}

bool TerrainResLoader::installBlockFile(TerrainLoadTarget& target, const uint8_t* data, uint32_t size,
                                        const std::string& path, int32_t cols, int32_t rows) {
  std::vector<uint8_t> planes;
  std::string reason;
  if (!terrain::parseBlockFile(data, size, cols, rows, planes, reason)) {
    log("Terrain block file %s rejected: %s", path.c_str(), reason.c_str());
    return false;
  }
  target.CreateZoneInfo(planes.data(), cols, rows);
  return true;
}

void TerrainResLoader::handleMain(ResLoadInfo& info) {
  if (!info.data || info.size == 0 || info.result != ResResultOk) {
    log("Can't Find Terrain Data!");
    mainState_ = MainState::Failed;
  } else if (installTerrainFile(*target_, info.data, info.size, mainPath_, cols_, rows_)) {
    mainState_ = MainState::Installed;
  } else {
    mainState_ = MainState::Failed;
  }
  // The block is applied after the main file's own planes, so its planes are the last ones the
  // target gets.
  if (blockHeld_) {
    blockHeld_ = false;
    if (mainState_ == MainState::Installed) applyBlock(heldBlock_.data(), static_cast<uint32_t>(heldBlock_.size()));
    else log("Terrain block file %s ignored: the terrain file failed", blockPath_.c_str());
    heldBlock_.clear();
    heldBlock_.shrink_to_fit();
  }
}

void TerrainResLoader::handleBlock(ResLoadInfo& info) {
  if (!info.data || info.size == 0 || info.result != ResResultOk) {
    log("Can't Find Terrain block data!");
    return;
  }
  switch (mainState_) {
    case MainState::Installed: applyBlock(info.data, info.size); break;
    case MainState::Pending:  // wait for the main file's cols and rows
      heldBlock_.assign(info.data, info.data + info.size);
      blockHeld_ = true;
      break;
    default: log("Terrain block file %s ignored: the terrain file failed", blockPath_.c_str()); break;
  }
}

void TerrainResLoader::applyBlock(const uint8_t* data, uint32_t size) {
  installBlockFile(*target_, data, size, blockPath_, cols_, rows_);
}

void TerrainResLoader::finishIfDone() {
  if (isPending()) return;
  ITerrianLoadCallBack* cb = callback_;
  // Cleared before the handler runs, so a handler that destroys the loader does not free the
  // callback there; the local pointer does it below.
  callback_ = nullptr;
  if (!cb) return;
  // The outcome is the main file's: a missing or rejected block does not turn it into a failure.
  const bool installed = mainState_ == MainState::Installed;
  // The finish handler may destroy or reuse this loader; nothing of it is
  // touched after the call.
  cb->LoadTerrianFinish(installed);
  cb->Free();
}

}  // namespace kiln
