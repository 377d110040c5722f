/*
 * Keeps track of which tiles and scene objects are near the view or the main role, and draws,
 * clears or reports them. All of them are boxes in one sweep-and-prune structure, next to a box
 * for the view and one for the role; update moves the view box, and DumpPairs then tells the
 * listener which overlaps began or ended. Tiles gain or lose their scene node right there, while
 * object changes are queued and reach the callbacks afterwards. Such a callback may destroy the
 * map, so a lifetime token is checked after handlers have run.
 */
#include "map/MapInstance.h"

#include <algorithm>
#include <cmath>

#include "csprite/ResCsprite.h"
#include "csprite/ResCspriteManager.h"
#include "csprite/ResSpriteAnimate.h"
#include "engine/app/Director.h"
#include "engine/app/Scheduler.h"
#include "engine/core/Log.h"
#include "engine/scene/Sprite.h"
#include "engine/script/LuaEngine.h"
#include "engine/script/LuaStack.h"
#include "map/GameScene.h"
#include "map/ITerrianLoadCallBack.h"
#include "map/RenderGroup.h"
#include "map/Terrain.h"
#include "map/TerrainResLoader.h"
#include "particle_system/MyParticleSystem.h"
#include "resource/ResObj.h"
#include "resource/ResObjManager.h"
#include "resource/ResService.h"

namespace kiln {

using SweepAndPrune::AABB;
using SweepAndPrune::ArraySAP;

MapInstance* MapInstance::current_ = nullptr;

namespace {

LuaStack* scriptStack() { return LuaEngine::hasInstance() ? LuaEngine::getInstance()->getLuaStack() : nullptr; }

// A NaN compares false with everything and would have no place in the sorted arrays.
float finiteOr0(float v) { return std::isfinite(v) ? v : 0.0f; }

// Ordered, finite axes: the structure's arrays rely on min <= max.
AABB ordered(AABB b) {
  float* lo[3] = {&b.minX, &b.minY, &b.minZ};
  float* hi[3] = {&b.maxX, &b.maxY, &b.maxZ};
  for (int i = 0; i < 3; ++i) {
    *lo[i] = finiteOr0(*lo[i]);
    *hi[i] = finiteOr0(*hi[i]);
    // Swapped after the replacement by 0, since that alone can turn an axis round: min NaN and max
    // -3 become 0 and -3, and are stored as -3 and 0.
    if (*lo[i] > *hi[i]) std::swap(*lo[i], *hi[i]);
  }
  return b;
}

// The rotation about the z axis, in degrees.
float zAngleDegrees(const Quaternion& q) {
  // For a unit quaternion. A quarter turn about z has w = z = 0.7071, so siny is 1, cosy is 0 and
  // the result is 90 degrees.
  const float siny = 2.0f * (q.w * q.z + q.x * q.y);
  const float cosy = 1.0f - 2.0f * (q.y * q.y + q.z * q.z);
  return std::atan2(siny, cosy) * 180.0f / 3.14159265358979f;
}

std::string truncated(const std::string& s, size_t max) { return s.size() > max ? s.substr(0, max) : s; }

}  // namespace

// ---------------------------------------------------------------- callbacks

void LuaTerrianObjectAOICallBack::call(int slot, int32_t a, int32_t b) {
  if (handlers_[slot] == 0) return;
  LuaStack* stack = scriptStack();
  if (!stack) return;
  stack->pushInt(a);
  stack->pushInt(b);
  stack->executeFunctionByHandler(handlers_[slot], 2);
}

void LuaTerrianObjectAOICallBack::Free() {
  if (LuaStack* stack = scriptStack())
    for (int h : handlers_)
      if (h != 0) stack->removeScriptHandler(h);
  delete this;
}

MapInstance::CallbackSet::~CallbackSet() {
  // Runs when the last owner lets go of the set, which is either the map or an event raised while
  // the set was current. Each callback disposes of itself in Free.
  for (ITerrianObjectAOICallBack* cb : callbacks) cb->Free();
}

// ---------------------------------------------------------------- listener

void* TerrianSAPListener::OnPairCreate(uint32_t userA, uint32_t userB) {
  dispatch(userA, userB, true);
  return nullptr;
}

void TerrianSAPListener::OnPairDelete(uint32_t userA, uint32_t userB, void*) { dispatch(userA, userB, false); }

void TerrianSAPListener::dispatch(uint32_t userA, uint32_t userB, bool created) {
  // The view and the role are the boxes with user value 0. A useful pair has exactly one of them;
  // the view against the role, or two map things against each other, is ignored. The kind bit in
  // the other values keeps index 0 from looking like 0.
  if ((userA != 0) == (userB != 0)) return;
  const uint32_t u = userA != 0 ? userA : userB;
  const uint32_t index = u & MapInstance::kIndexMask;
  if (u & MapInstance::kTileBit) {
    if (index >= map_.tiles_.size()) return;
    if (created)
      map_.renderTile(index);
    else
      map_.clearTile(index);
  } else {
    if (index >= map_.objects_.size()) return;
    if (created)
      map_.objectEnter(index);
    else
      map_.objectLeave(index);
  }
}

// ---------------------------------------------------------------- lifetime

MapInstance::MapInstance(GameScene* scene, Scheduler* scheduler)
    : listener_(*this), callbacks_(std::make_shared<CallbackSet>()), walk_(grid_), scene_(scene),
      scheduler_(scheduler) {
  current_ = this;
  tiles_.reserve(64);
  objects_.reserve(64);
  handleToObject_.reserve(64);
  sap_.SetCommonListner(&listener_);
  // The last two numbers mirror those of the boxes meant to pair with this one: 4, 8 for the view
  // against 8, 4 for tiles and objects, and 16, 32 for the role against 32, 16 for zones. Change
  // one side only together with the other.
  viewHandle_ = sap_.AddObject(0, AABB{}, 4, 8);
  roleHandle_ = sap_.AddObject(0, AABB{}, 16, 32);
  if (scene_) scene_->retain();
  // The lambda holds a bare this, which is why the destructor has to unschedule it.
  if (scheduler_) scheduler_->scheduleUpdate(this, 0, false, [this](float dt) { update(dt); });
}

MapInstance::~MapInstance() {
  // Set first, so that calls which handlers make into the map during the teardown are turned away.
  destroying_ = true;
  // The director owns the scheduler; it may be gone already.
  if (scheduler_ && Director::hasInstance() && Director::getInstance()->getScheduler() == scheduler_)
    scheduler_->unscheduleUpdate(this);
  scheduler_ = nullptr;
  // Destroyed from inside a handler: the outer dispatch stops at once, so
  // what is queued (and the leaves of the clear) goes out from here.
  dispatching_ = false;
  // Called directly, because ClearAllTile returns at once while destroying_ is set.
  clearAll(false);
  if (terrain_) {
    terrain_->removeFromParent();
    terrain_->release();
    terrain_ = nullptr;
  }
  if (scene_) scene_->release();
  scene_ = nullptr;
  // A map constructed later may have taken current_ over, and then it must keep it.
  if (current_ == this) current_ = nullptr;
}

// ---------------------------------------------------------------- load target

void MapInstance::SetSceneInfo(int32_t width, int32_t height, int32_t sliceSize) {
  if (destroying_) return;
  sceneWidth_ = width;
  sceneHeight_ = height;
  sliceSize_ = sliceSize;
}

void MapInstance::SetMiniMapInfo(int32_t width, int32_t height, const std::string& name) {
  if (destroying_) return;
  miniMapWidth_ = width;
  miniMapHeight_ = height;
  miniMapName_ = name;
}

void MapInstance::SetBackGroundInfo(const std::string& name, const TerrainBackgroundNumbers&) {
  if (destroying_) return;
  backgroundName_ = name;
}

void MapInstance::LoadTerrainData(const SGlobalTerrainData& data) {
  if (destroying_) return;
  // The node is made on the first load and kept until the destructor; later loads only set it up
  // anew.
  if (!terrain_) {
    terrain_ = Terrain::create();
    terrain_->retain();
    if (scene_) scene_->addToRenderGroup(terrain_, kTerrainRenderGroup);
    terrain_->setLoadExtent(kDefaultLoadExtent);
  }
  terrain_->setup(data);
}

void MapInstance::CreateTile(int32_t type, const std::string& name, const std::string& resourceName) {
  if (destroying_) return;
  // The index shares one 32-bit value with the kind bits, so it must fit within the mask.
  if (tiles_.size() > kIndexMask) return;
  TerrianSegInfo tile;
  tile.type = type;
  tile.name = truncated(name, TerrianSegInfo::kNameMax);
  // A tile whose resource name is refused is still added, with an empty name, so the tiles after
  // it keep their indexes. renderTile then finds nothing to load for it.
  if (!resourceName.empty() && !terrain::isSafeRelativePath(resourceName)) {
    log("MapInstance: refused the resource name of tile %s: %s", tile.name.c_str(), resourceName.c_str());
  } else {
    tile.resourceName = truncated(resourceName, TerrianSegInfo::kResourceMax);
  }
  const uint32_t index = static_cast<uint32_t>(tiles_.size());
  // The default box serves until SetTileBox gives the real one.
  tile.aoiHandle = sap_.AddObject(index | kTileBit, AABB{}, 8, 4);
  if (tile.aoiHandle == ArraySAP::kInvalidHandle)
    log("MapInstance: the area of interest refused tile %s", tile.name.c_str());
  tileIndex_.emplace(tile.name, index);  // keeps the first of a name
  // Numbers start at 1, because GetTilePickInfo answers 0 for an unknown name. A repeated name
  // keeps its first number, and DelTile leaves the entry in place, so no number is given twice
  // within one map.
  editorPickInfo_.emplace(tile.name, static_cast<uint32_t>(editorPickInfo_.size() + 1));
  tiles_.push_back(std::move(tile));
}

TerrianSegInfo* MapInstance::findTile(const std::string& name) {
  auto it = tileIndex_.find(name);
  // Points into tiles_, so the result holds only until the next CreateTile or clear.
  return it == tileIndex_.end() ? nullptr : &tiles_[it->second];
}

const TerrianSegInfo* MapInstance::findTile(const std::string& name) const {
  auto it = tileIndex_.find(name);
  return it == tileIndex_.end() ? nullptr : &tiles_[it->second];
}

void MapInstance::SetTileOutLayer(const std::string& name, uint32_t layer) {
  if (destroying_) return;
  TerrianSegInfo* tile = findTile(name);
  if (!tile || tile->outLayer == layer) return;
  tile->outLayer = layer;
  if (tile->node && scene_) {
    tile->node->retain();
    // addToRenderGroup refuses a node that has a parent, so the node leaves its old group first.
    // Passing false keeps its running actions, and an animated tile plays on in the new group.
    tile->node->removeFromParentAndCleanup(false);
    scene_->addToRenderGroup(tile->node, static_cast<int>(layer));
    tile->node->release();
  }
}

void MapInstance::SetTileBox(const std::string& name, const AABB& box) {
  if (destroying_) return;
  TerrianSegInfo* tile = findTile(name);
  if (!tile) return;
  // Ordered before it is stored, since UpdateObject(name) hands the stored box to the structure
  // without another check.
  tile->box = ordered(box);
  if (tile->aoiHandle != ArraySAP::kInvalidHandle) sap_.UpdateObject(tile->aoiHandle, tile->box);
}

void MapInstance::SetTilePosition(const std::string& name, const Vec3& position) {
  if (destroying_) return;
  // Read when the tile's node is placed; a node already in the scene stays where it is.
  if (TerrianSegInfo* tile = findTile(name)) tile->position = Vec2(position.x, position.y);
}

void MapInstance::SetTileScale(const std::string& name, float scaleX, float scaleY) {
  if (destroying_) return;
  if (TerrianSegInfo* tile = findTile(name)) tile->scale = Vec2(scaleX, scaleY);
}

void MapInstance::SetTileOrient(const std::string& name, const Quaternion& orientation) {
  if (destroying_) return;
  TerrianSegInfo* tile = findTile(name);
  if (!tile) return;
  tile->rotation = orientation;
  if (!tile->node) return;
  if (tile->type == TERRIAN_PARTICAL)
    tile->node->setRotationQuat(orientation);
  else
    tile->node->setRotation(zAngleDegrees(orientation));
}

void MapInstance::SetTileShowLevel(const std::string& name, int32_t level) {
  if (destroying_) return;
  if (TerrianSegInfo* tile = findTile(name)) tile->showLevel = level;
}

void MapInstance::UpdateObject(const std::string& name) {
  if (destroying_) return;
  TerrianSegInfo* tile = findTile(name);
  if (tile && tile->aoiHandle != ArraySAP::kInvalidHandle) sap_.UpdateObject(tile->aoiHandle, tile->box);
}

void MapInstance::CreateZoneInfo(const uint8_t* planes, int32_t cols, int32_t rows) {
  if (destroying_ || !planes || cols <= 0 || rows <= 0) return;
  // The three planes follow one another in a single block: with 4 columns and 3 rows they start at
  // bytes 0, 12 and 24. The product is taken in size_t, as two large int32_t values could
  // overflow.
  const size_t n = static_cast<size_t>(cols) * static_cast<size_t>(rows);
  grid_.init(AStarFindPath::Planes{planes, planes + n, planes + 2 * n}, cols, rows);
}

// ---------------------------------------------------------------- tiles

void MapInstance::renderTile(uint32_t index) {
  TerrianSegInfo& tile = tiles_[index];
  if (tile.deleted) return;
  // Set before the steps that can give up, so active means that the tile was asked for, not that
  // it has a node. validate relies on this.
  tile.active = true;
  if (tile.node) return;  // already drawn (rendered by hand)
  switch (tile.type) {
    case TERRIAN_SPRITE_ANIMATE: {
      if (!scene_ || tile.resourceName.empty()) return;
      Sprite* sprite = Sprite::create();
      if (ResSpriteAnimate* animate = ResSpriteAnimate::create(tile.resourceName.c_str(), "*"))
        sprite->runAction(animate);
      scene_->addToRenderGroup(sprite, static_cast<int>(tile.outLayer));
      placeNode(tile, sprite);
      return;
    }
    case TERRIAN_PARTICAL: {
      if (!scene_ || tile.resourceName.empty()) return;
      MyParticleSystem* effect =
          MyParticleSystem::Create(tile.resourceName.c_str(), scene_, static_cast<int32_t>(tile.outLayer));
      if (!effect) return;
      effect->SetCycle(true);
      placeNode(tile, effect);
      effect->setVisible(particlesVisible_);
      // A borrowed pointer that lets SetParticalVisible reach effects already drawn. The reference
      // taken in placeNode keeps it valid, and clearTile takes it out before giving that reference
      // up.
      particles_.push_back(effect);
      return;
    }
    case TERRIAN_PICTURE: {
      // A tile that already holds a resource has asked for it before; a second request would
      // overwrite that reference and its request id.
      if (tile.resourceName.empty() || tile.resource || !ResCspriteManager::hasInstance()) return;
      ResObj* res = nullptr;
      const uint32_t id = ResCspriteManager::getInstance()->AsyncLoad(tile.resourceName.c_str(), this, &res);
      if (!res) return;
      res->retain();
      tile.resource = res;
      tile.requestId = id;
      tile.pending = true;
      // Several tiles may wait for the same picture. Each gets its own entry, and setResource
      // serves them in the order in which they asked.
      waiting_[res].push_back(index);
      return;
    }
    case TERRIAN_NONE:
    case TERRIAN_NONE_4:
      return;
    default:
      log("Terrian Format Error!");
      return;
  }
}

void MapInstance::placeNode(TerrianSegInfo& tile, Node* node) {
  // The tile's own reference, besides the one the parent holds; clearTile gives it back.
  node->retain();
  tile.node = node;
  node->setPosition(tile.position.x, tile.position.y);
  node->setScaleX(tile.scale.x);
  node->setScaleY(tile.scale.y);
  node->setRotation(zAngleDegrees(tile.rotation));
  placeOrder(tile, node);
}

void MapInstance::placeOrder(const TerrianSegInfo& tile, Node* node) {
  if (!editorMode_) {
    node->setDynamicZOrderType(2);  // depth from position, computed once
    return;
  }
  // The editor keeps the order fixed and picks tiles by name.
  node->setPickInfo(GetTilePickInfo(tile.name));
  node->setPickType(kEditorPickType);
}

uint32_t MapInstance::GetTilePickInfo(const std::string& name) const {
  auto it = editorPickInfo_.find(name);
  return it == editorPickInfo_.end() ? 0 : it->second;
}

void MapInstance::setResource(ResObj* res, void*) {
  auto it = waiting_.find(res);
  if (it == waiting_.end()) return;
  // A completion names only the resource, not the tile, so the oldest waiting entry is taken as
  // the one it answers.
  const uint32_t index = it->second.front();
  it->second.pop_front();
  if (it->second.empty()) waiting_.erase(it);
  if (index >= tiles_.size()) return;
  TerrianSegInfo& tile = tiles_[index];
  // Passes over a tile that no longer waits for this resource.
  if (!tile.pending || tile.resource != res) return;
  tile.pending = false;  // the tile keeps its reference until cleared
  if (res->GetState() != ResState::Loaded || tile.type != TERRIAN_PICTURE || tile.node || !scene_) return;
  placePicture(tile, res);
}

void MapInstance::placePicture(TerrianSegInfo& tile, ResObj* res) {
  auto* csprite = dynamic_cast<ResCsprite*>(res);
  Texture2D* texture = csprite ? csprite->GetFirstTexture2D() : nullptr;
  if (!texture) return;
  Sprite* sprite = Sprite::createWithTexture(texture);
  if (!sprite) return;
  scene_->addToRenderGroup(sprite, static_cast<int>(tile.outLayer));
  sprite->retain();
  tile.node = sprite;
  // Anchor and position shift by the same amount, so an unscaled picture of the box's size stays
  // centred on tile.position while its position marks the sort point. With a 100 by 60 box and
  // sort point (30, 20), the anchor is (0.7, 0.667) and the position is tile.position plus (20,
  // 10). Odd sizes halve downwards, as the division is on integers.
  const int32_t w = static_cast<int32_t>(tile.box.maxX - tile.box.minX);
  const int32_t h = static_cast<int32_t>(tile.box.maxY - tile.box.minY);
  const Vec2 sort = csprite->GetSortPoint();
  // An empty box has no size to anchor against: anchor 0 on that axis.
  sprite->setAnchorPoint(Vec2(w > 0 ? (w - sort.x) / w : 0.0f, h > 0 ? (h - sort.y) / h : 0.0f));
  sprite->setPosition(w - sort.x + tile.position.x - static_cast<float>(w / 2),
                      h - sort.y + tile.position.y - static_cast<float>(h / 2));
  sprite->setScaleX(tile.scale.x);
  sprite->setScaleY(tile.scale.y);
  sprite->setOpacity(pictureOpacity());
  sprite->setRotation(zAngleDegrees(tile.rotation));
  placeOrder(tile, sprite);
}

void MapInstance::dropResource(uint32_t index) {
  TerrianSegInfo& tile = tiles_[index];
  ResObj* res = tile.resource;
  if (!res) return;
  if (tile.pending) {
    if (ResObjManager* manager = res->GetManager()) manager->CancelAsyncLoad(res, tile.requestId);
    auto it = waiting_.find(res);
    if (it != waiting_.end()) {
      auto& queue = it->second;
      // Takes only this tile out of the queue; entries of other tiles waiting for the same
      // resource keep their order, on which setResource depends.
      queue.erase(std::remove(queue.begin(), queue.end(), index), queue.end());
      if (queue.empty()) waiting_.erase(it);
    }
  }
  tile.resource = nullptr;
  tile.requestId = 0;
  tile.pending = false;
  // Released last: this may destroy the resource, whose pointer served as the key into waiting_
  // and whose manager was needed for the cancel.
  res->release();
}

void MapInstance::clearTile(uint32_t index) {
  TerrianSegInfo& tile = tiles_[index];
  tile.active = false;
  // Comes before the test for a node, because a picture that is still loading has a request and a
  // resource but no node yet.
  dropResource(index);
  Node* node = tile.node;
  if (!node) return;
  tile.node = nullptr;
  particles_.erase(std::remove(particles_.begin(), particles_.end(), node), particles_.end());
  node->removeFromParent();
  node->release();
}

bool MapInstance::DelTile(const std::string& name) {
  if (destroying_) return false;
  auto it = tileIndex_.find(name);
  // An unknown name counts as success: there is nothing left to delete.
  if (it == tileIndex_.end()) return true;
  const uint32_t index = it->second;
  tileIndex_.erase(it);
  clearTile(index);
  TerrianSegInfo& tile = tiles_[index];
  if (tile.aoiHandle != ArraySAP::kInvalidHandle) sap_.RemoveObject(tile.aoiHandle);
  tile.aoiHandle = ArraySAP::kInvalidHandle;
  // The entry stays in the list, only marked, because boxes and waiting queues refer to tiles by
  // index and erasing it would shift the later ones. The cleared handle keeps clearAll from
  // removing the box a second time.
  tile.deleted = true;
  // A later tile of the same name becomes the one the setters find.
  for (uint32_t i = index + 1; i < tiles_.size(); ++i)
    if (!tiles_[i].deleted && tiles_[i].name == name) {
      tileIndex_.emplace(name, i);
      break;
    }
  return true;
}

bool MapInstance::GetTileBox(const std::string& name, Rect& out) const {
  if (destroying_) return false;
  const TerrianSegInfo* tile = findTile(name);
  if (!tile || !tile->node) return false;
  // Pictures answer false even while they are drawn.
  if (tile->type != TERRIAN_SPRITE_ANIMATE && tile->type != TERRIAN_PARTICAL) return false;
  out = tile->node->getBoundingBox();
  return true;
}

bool MapInstance::ClearRenderTile(int32_t index) {
  if (destroying_ || index < 0 || static_cast<size_t>(index) >= tiles_.size()) return false;
  // Leaves the tile's box in the structure, so the tile is drawn again the next time that box
  // comes into the view.
  clearTile(static_cast<uint32_t>(index));
  return true;
}

bool MapInstance::RenderTile(int32_t index) {
  if (destroying_ || index < 0 || static_cast<size_t>(index) >= tiles_.size()) return false;
  renderTile(static_cast<uint32_t>(index));
  return true;
}

void MapInstance::SetParticalVisible(bool visible) {
  // There is no test of destroying_ here, since clearAll also calls this from the destructor.
  if (visible == particlesVisible_) return;
  particlesVisible_ = visible;
  for (Node* effect : particles_) effect->setVisible(visible);
}

void MapInstance::SetAlphaSpriteValue(float value) {
  if (destroying_ || !std::isfinite(value)) return;
  // Applies to pictures placed from now on; those already drawn keep their opacity.
  alpha_ = std::clamp(value, 0.0f, 1.0f);
}

// Truncates rather than rounds: 0.5 gives 127.5 and so 127.
uint8_t MapInstance::pictureOpacity() const { return static_cast<uint8_t>(alpha_ * 255.0f); }

uint32_t MapInstance::GetPickObject(float x, float y, uint32_t mask) const {
  if (destroying_ || !scene_) return 0;
  std::vector<Node*> hits;
  scene_->intersectQuery(x, y, hits, mask);
  if (hits.empty()) return 0;
  // A node outside a render group ranks by its parent's address.
  auto rank = [](const Node* node) -> int64_t {
    const Node* parent = node->getParent();
    if (parent && parent->isRenderGroup()) return static_cast<const RenderGroup*>(parent)->getId();
    return static_cast<int64_t>(reinterpret_cast<uintptr_t>(parent));
  };
  // Highest group id first. The sort is stable, so within one group the order from intersectQuery
  // remains, and the front is the hit with the lowest local z, compared as unsigned, in the
  // highest group.
  std::stable_sort(hits.begin(), hits.end(), [&](const Node* a, const Node* b) { return rank(a) > rank(b); });
  return hits.front()->getPickInfo();
}

Node* MapInstance::getNode() const { return destroying_ ? nullptr : terrain_; }

// ---------------------------------------------------------------- objects

void MapInstance::SetMainRolePos(int32_t x, int32_t y) {
  if (destroying_) return;
  const int32_t hw = logicTileWidth_ / 2, hh = logicTileHeight_ / 2;
  // The box is one logic tile wide and half a tile high, starting at the role's y. With tiles of
  // 64 by 32 and the role at (100, 200), it covers x 68 to 132 and y 200 to 216. Zones it enters
  // or leaves are reported by the next DumpPairs.
  AABB box{static_cast<float>(x - hw), static_cast<float>(y), 0, static_cast<float>(x + hw),
           static_cast<float>(y + hh), 0};
  sap_.UpdateObject(roleHandle_, ordered(box));
}

uint32_t MapInstance::CreateObjectInfo(int32_t a, int32_t b, const Vec2& position, const Vec2& halfSize,
                                       int32_t type) {
  if (destroying_ || objects_.size() > kIndexMask) return ArraySAP::kInvalidHandle;
  SceneObjectInfo object;
  object.type = type;
  object.a = a;
  object.b = b;
  object.position = Vec2(finiteOr0(position.x), finiteOr0(position.y));
  // A negative half size would turn the box inside out, so its sign is dropped.
  object.halfSize = Vec2(std::fabs(finiteOr0(halfSize.x)), std::fabs(finiteOr0(halfSize.y)));
  object.box = AABB{object.position.x - object.halfSize.x, object.position.y - object.halfSize.y, 0,
                    object.position.x + object.halfSize.x, object.position.y + object.halfSize.y, 0};
  const uint32_t index = static_cast<uint32_t>(objects_.size());
  // Only SAP_OBJECT is matched against the view; every other type is treated as a zone and matched
  // against the role.
  const bool isObject = type == SAP_OBJECT;
  object.aoiHandle = sap_.AddObject(index | (isObject ? kObjectBit : kZoneBit), object.box, isObject ? 8 : 32,
                                    isObject ? 4 : 16);
  // Checked before the object is stored, so a refused one leaves neither a list entry nor a handle
  // behind.
  if (object.aoiHandle == ArraySAP::kInvalidHandle) {
    log("MapInstance: the area of interest refused object (%d, %d)", a, b);
    return ArraySAP::kInvalidHandle;
  }
  handleToObject_[object.aoiHandle] = index;
  objects_.push_back(object);
  return objects_.back().aoiHandle;
}

bool MapInstance::DelObjectInfo(uint32_t handle) {
  if (destroying_) return false;
  auto it = handleToObject_.find(handle);
  if (it == handleToObject_.end()) return false;
  // Only the handle goes. The entry stays in objects_, as the structure may still report its leave
  // by index and later indexes must not shift. From here on IsObjectActive answers false for this
  // handle.
  handleToObject_.erase(it);
  sap_.RemoveObject(handle);
  return true;
}

bool MapInstance::IsObjectActive(uint32_t handle) const {
  if (destroying_) return false;
  auto it = handleToObject_.find(handle);
  return it != handleToObject_.end() && objects_[it->second].active;
}

void MapInstance::addAOICallback(ITerrianObjectAOICallBack* callback) {
  if (!callback) return;
  if (destroying_) {
    // The map takes ownership in every case, so a callback that comes too late is freed instead of
    // being left to the caller.
    callback->Free();
    return;
  }
  callbacks_->callbacks.push_back(callback);
}

void MapInstance::raise(EventKind kind, const SceneObjectInfo& object) {
  // Stores how many callbacks there are now, so one added later does not hear of an earlier event.
  // Sharing the set keeps its callbacks alive until the event is delivered, even when clearAll has
  // put a new set in its place.
  events_.push_back(Event{kind, object.a, object.b, callbacks_, callbacks_->callbacks.size()});
}

void MapInstance::objectEnter(uint32_t index) {
  SceneObjectInfo& object = objects_[index];
  object.active = true;
  // Queued rather than called, because this can run inside DumpPairs, where a handler that adds or
  // removes objects would change the structure in the middle of its report.
  raise(object.type == SAP_OBJECT ? EventKind::ObjectEnter : EventKind::ZoneEnter, object);
}

void MapInstance::objectLeave(uint32_t index) {
  SceneObjectInfo& object = objects_[index];
  object.active = false;
  raise(object.type == SAP_OBJECT ? EventKind::ObjectLeave : EventKind::ZoneLeave, object);
}

void MapInstance::SceneObjectEnterAOI(int32_t index) {
  if (destroying_ || index < 0 || static_cast<size_t>(index) >= objects_.size()) return;
  objectEnter(static_cast<uint32_t>(index));
  dispatchEvents();
}

void MapInstance::SceneObjectLeaveAOI(int32_t index) {
  if (destroying_ || index < 0 || static_cast<size_t>(index) >= objects_.size()) return;
  objectLeave(static_cast<uint32_t>(index));
  dispatchEvents();
}

void MapInstance::dispatchEvents() {
  if (dispatching_) return;  // the outer loop delivers what a handler raised
  dispatching_ = true;
  std::weak_ptr<void> alive = lifetime();
  while (!events_.empty()) {
    // Moved out of the queue before any call: a handler may append events, and destroying the map
    // would take the queue away.
    Event event = std::move(events_.front());
    events_.pop_front();
    // Goes by index and reads the size anew each time, since a handler may add callbacks and so
    // move the vector's storage.
    for (size_t i = 0; i < event.count && i < event.set->callbacks.size(); ++i) {
      ITerrianObjectAOICallBack* cb = event.set->callbacks[i];
      switch (event.kind) {
        case EventKind::ObjectEnter: cb->ObjectEnterAOI(event.a, event.b); break;
        case EventKind::ObjectLeave: cb->ObjectLeaveAOI(event.a, event.b); break;
        case EventKind::ZoneEnter: cb->MainRoleEnterZone(event.a, event.b); break;
        case EventKind::ZoneLeave: cb->MainRoleLeaveZone(event.a, event.b); break;
      }
      // A handler that destroyed the map: nothing here may be touched.
      if (alive.expired()) return;
    }
  }
  dispatching_ = false;
}

void MapInstance::report() {
  sap_.DumpPairs();
  dispatchEvents();
}

// ---------------------------------------------------------------- frame

void MapInstance::UpdateTerrianNode() {
  if (destroying_) return;
  report();
}

void MapInstance::update(float) {
  if (destroying_) return;
  // Before a drawn frame the scene's rectangle is its default (all of the
  // world): the boxes wait for a real one.
  if (scene_ && scene_->hasDrawnFrame()) moveView(scene_->GetVisibleWorldRect());
  // Runs without a drawn frame too, as the role and its zones do not depend on the view.
  report();
}

void MapInstance::moveView(const Rect& r) {
  if (destroying_) return;
  // Objects have z 0, so a thin slab around 0 is enough to meet them.
  AABB camera = ordered(AABB{r.getMinX(), r.getMinY(), -0.5f, r.getMaxX(), r.getMaxY(), 0.5f});
  // The terrain node always gets the default extent (LoadTerrainData).
  const float extent = kDefaultLoadExtent;
  // The terrain gets the bare camera box because it has the extent set on itself; the box for
  // tiles and objects is widened here, so tiles are requested before they scroll into sight.
  if (terrain_) terrain_->setCameraBox(camera);
  viewAABB_ = camera;
  viewAABB_.minX -= extent;
  viewAABB_.minY -= extent;
  viewAABB_.maxX += extent;
  viewAABB_.maxY += extent;
  sap_.UpdateObject(viewHandle_, viewAABB_);
}

// ---------------------------------------------------------------- loading and clearing

bool MapInstance::asyncLoadTerrainFile(const std::string& path, int finishHandler, int progressHandler,
                                       const std::string& blockPath) {
  // The call owns both references from the start. Until the callback object exists to hold them,
  // each way out has to give them back through this.
  auto drop = [&] {
    if (LuaStack* stack = scriptStack()) {
      if (finishHandler) stack->removeScriptHandler(finishHandler);
      if (progressHandler) stack->removeScriptHandler(progressHandler);
    }
  };
  if (destroying_) {
    drop();
    return false;
  }
  if (!terrain::isSafeRelativePath(path) || (!blockPath.empty() && !terrain::isSafeRelativePath(blockPath))) {
    log("MapInstance: refused the terrain path %s", path.c_str());
    drop();
    return false;
  }
  std::weak_ptr<void> alive = lifetime();
  // Clears the old map and its loader; leave handlers can run in here, which is why the token is
  // taken first.
  ClearAllTile(false);
  if (alive.expired()) {  // a leave handler destroyed the map
    drop();
    return false;
  }
  if (!ResService::hasInstance()) {
    log("MapInstance: no resource service for %s", path.c_str());
    drop();
    return false;
  }
  loader_ = new TerrainResLoader(this, ResService::getInstance());
  // Takes both references over and gives them back in its Free, so drop is not used after this
  // point.
  auto* callback = new ScriptTerrianLoadCallBack(finishHandler, progressHandler, this);
  if (blockPath.empty())
    loader_->asyncLoad(path, callback);
  else
    loader_->asyncLoad(path, callback, blockPath);
  return true;
}

void MapInstance::CancelAsyncLoad() {
  if (!destroying_ && loader_) loader_->CancelAsyncLoad();
}

void MapInstance::ClearAllTile(bool keepTerrain) {
  if (destroying_) return;
  clearAll(keepTerrain);
}

void MapInstance::clearAll(bool keepTerrain) {
  (void)keepTerrain;  // the terrain node stays; its slices are unloaded either way
  // Shown while they go; the script's choice holds for the next map's effects.
  const bool particlesVisible = particlesVisible_;
  SetParticalVisible(true);
  particles_.clear();
  if (terrain_) terrain_->unload();
  // The boxes go while tiles_ and objects_ are still filled, because the listener looks its
  // entries up by index during DumpPairs. With the lists emptied first, its range checks would
  // discard the leaves and no callback would hear of them.
  for (TerrianSegInfo& tile : tiles_)
    if (tile.aoiHandle != ArraySAP::kInvalidHandle) sap_.RemoveObject(tile.aoiHandle);
  for (const auto& [handle, index] : handleToObject_) sap_.RemoveObject(handle);
  handleToObject_.clear();
  sap_.DumpPairs();  // the leaves, queued; tiles cleared inside
  // A tile drawn by hand through RenderTile may have no overlap that could end, so every tile is
  // cleared once more; for those already cleared this does nothing.
  for (uint32_t i = 0; i < tiles_.size(); ++i) clearTile(i);
  tiles_.clear();
  tileIndex_.clear();
  editorPickInfo_.clear();
  waiting_.clear();
  objects_.clear();
  grid_.clear();
  particlesVisible_ = particlesVisible;
  // Queued events keep the old set alive; it frees its callbacks after them.
  callbacks_ = std::make_shared<CallbackSet>();
  if (loader_) {
    TerrainResLoader* loader = loader_;
    // Set to null before the loader is destroyed, so anything that runs during it finds no loader
    // to cancel.
    loader_ = nullptr;
    TerrainResLoader::destroy(loader);
  }
  // Leave events still go out during destruction unless scripts are gone.
  if (destroying_ && !scriptStack()) {
    events_.clear();
    return;
  }
  // Must stay last: a handler may destroy the map in here, after which no member can be used.
  dispatchEvents();
}

// ---------------------------------------------------------------- checks

std::string MapInstance::validate() const {
  // Each handle has to lead to an object that carries the same handle. Objects without an entry in
  // the map are allowed, since DelObjectInfo leaves them in the list.
  for (const auto& [handle, index] : handleToObject_) {
    if (index >= objects_.size()) return "handle maps past the object list";
    if (objects_[index].aoiHandle != handle) return "handle maps to another object";
  }
  for (const auto& [name, index] : tileIndex_) {
    if (index >= tiles_.size()) return "name index past the tile list";
    if (tiles_[index].name != name || tiles_[index].deleted) return "name index points at another tile";
  }
  for (const TerrianSegInfo& tile : tiles_) {
    if (tile.deleted && (tile.node || tile.aoiHandle != ArraySAP::kInvalidHandle)) return "deleted tile holds things";
    // The reverse is allowed: an active tile may lack a node while its picture loads or when it
    // has nothing to draw.
    if (tile.node && !tile.active) return "inactive tile holds a node";
  }
  return sap_.validate();
}

}  // namespace kiln
