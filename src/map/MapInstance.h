#pragma once
// MapInstance: the world map the scripts drive. It receives a terrain file
// from the loader, keeps the map's tiles and the scripts' objects and zones
// as boxes in the area-of-interest structure, moves the view box to the
// camera every frame, and answers the zone and walk queries.
//
// Script events raised by a report (enter and leave of objects and zones)
// are queued and dispatched after the report returns, with the map
// consistent, in the order raised, each to the callbacks registered when it
// was raised. Flags and tile nodes change inside the report. A handler may
// clear or reload the map, create or delete objects or report again.
//
// Main thread only.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/Geometry.h"
#include "map/AStarFindPath.h"
#include "map/ArraySAP.h"
#include "map/TerrainLoadTarget.h"
#include "map/WalkQueries.h"
#include "resource/ResourceProtocol.h"

namespace kiln {

class GameScene;
class Node;
class ResObj;
class Scheduler;
class Terrain;
class TerrainResLoader;

enum TerrianType : int32_t {
  TERRIAN_NONE = 0,
  TERRIAN_SPRITE_ANIMATE = 1,
  TERRIAN_INVALID = 2,
  TERRIAN_PICTURE = 3,
  TERRIAN_NONE_4 = 4,
  TERRIAN_PARTICAL = 5,
};

enum SAPObjType : int32_t {
  SAP_OBJECT = 1,
  SAP_ZONE = 2,  // any value but 1 is a zone
};

struct TerrianSegInfo {
  static constexpr size_t kNameMax = 64;
  static constexpr size_t kResourceMax = 256;

  SweepAndPrune::AABB box;
  uint32_t aoiHandle = SweepAndPrune::ArraySAP::kInvalidHandle;
  int32_t type = TERRIAN_NONE;
  std::string name;
  std::string resourceName;
  Vec2 position{0, 0};
  Vec2 scale{1, 1};
  Quaternion rotation;  // identity
  uint32_t outLayer = 0;
  int32_t showLevel = 1;
  bool active = false;
  bool deleted = false;  // DelTile leaves the slot so later tiles keep their ids
  Node* node = nullptr;  // retained while in view
  // A packed-sprite picture (type 3): asked for while pending, then held
  // (one reference) until the tile is cleared.
  ResObj* resource = nullptr;
  uint32_t requestId = 0;
  bool pending = false;
};

struct SceneObjectInfo {
  int32_t type = SAP_OBJECT;
  int32_t a = 0, b = 0;  // the script's integers, handed back in callbacks
  Vec2 position;
  Vec2 halfSize;
  bool active = false;
  SweepAndPrune::AABB box;
  uint32_t aoiHandle = SweepAndPrune::ArraySAP::kInvalidHandle;
};

class ITerrianObjectAOICallBack {
 public:
  virtual void ObjectEnterAOI(int32_t a, int32_t b) = 0;
  virtual void ObjectLeaveAOI(int32_t a, int32_t b) = 0;
  virtual void MainRoleEnterZone(int32_t a, int32_t b) = 0;
  virtual void MainRoleLeaveZone(int32_t a, int32_t b) = 0;
  // Releases what the callback holds and deletes it.
  virtual void Free() = 0;

 protected:
  virtual ~ITerrianObjectAOICallBack() = default;
};

// Four script function references (0: none); skipped while no script
// engine exists.
class LuaTerrianObjectAOICallBack final : public ITerrianObjectAOICallBack {
 public:
  LuaTerrianObjectAOICallBack(int enter, int leave, int zoneEnter, int zoneLeave)
      : handlers_{enter, leave, zoneEnter, zoneLeave} {}
  void ObjectEnterAOI(int32_t a, int32_t b) override { call(0, a, b); }
  void ObjectLeaveAOI(int32_t a, int32_t b) override { call(1, a, b); }
  void MainRoleEnterZone(int32_t a, int32_t b) override { call(2, a, b); }
  void MainRoleLeaveZone(int32_t a, int32_t b) override { call(3, a, b); }
  void Free() override;

 private:
  ~LuaTerrianObjectAOICallBack() override = default;
  void call(int slot, int32_t a, int32_t b);
  int handlers_[4];
};

class MapInstance;

class TerrianSAPListener final : public SweepAndPrune::SAPCommonListner {
 public:
  explicit TerrianSAPListener(MapInstance& map) : map_(map) {}
  void* OnPairCreate(uint32_t userA, uint32_t userB) override;
  void OnPairDelete(uint32_t userA, uint32_t userB, void* userData) override;

 private:
  void dispatch(uint32_t userA, uint32_t userB, bool created);
  MapInstance& map_;
};

class MapInstance final : public TerrainLoadTarget, public ResourceProtocol {
 public:
  static constexpr uint32_t kTileBit = 0x80000000u;
  static constexpr uint32_t kObjectBit = 0x40000000u;
  static constexpr uint32_t kZoneBit = 0x20000000u;
  static constexpr uint32_t kIndexMask = 0x0FFFFFFFu;
  static constexpr int kTerrainRenderGroup = 30;
  static constexpr float kDefaultLoadExtent = 256.0f;
  // Editor mode: tile nodes answer the scene's picking with this type and
  // the pick info recorded for their name.
  static constexpr uint32_t kEditorPickType = 1;

  // The scene is retained; the scheduler is borrowed (the director owns it)
  // and runs update at priority 0.
  MapInstance(GameScene* scene, Scheduler* scheduler);
  ~MapInstance() override;

  static MapInstance* current() { return current_; }

  // ---- TerrainLoadTarget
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
  int32_t GetLogicTileWidth() const override { return logicTileWidth_; }
  int32_t GetLogicTileHeight() const override { return logicTileHeight_; }
  void OnLoadedTerrainData() override {}

  // The sprite registry's answer for a type-3 tile's picture.
  void setResource(ResObj* res, void* extra) override;

  void SetTileLogicWidth(int32_t w) { logicTileWidth_ = w; }
  void SetTileLogicHeight(int32_t h) { logicTileHeight_ = h; }
  void SetParticalVisible(bool visible);

  // ---- the scripts' operations
  // Clears the map and loads `path`; false (logged) for a refused path.
  bool asyncLoadTerrainFile(const std::string& path, int finishHandler, int progressHandler,
                            const std::string& blockPath);
  void CancelAsyncLoad();
  void ClearAllTile(bool keepTerrain);
  int32_t GetSceneWidth() const { return sceneWidth_; }
  int32_t GetSceneHeight() const { return sceneHeight_; }
  int32_t GetTileSize() const { return sliceSize_; }
  int32_t GetMiniMapWidth() const { return miniMapWidth_; }
  int32_t GetMiniMapHeight() const { return miniMapHeight_; }
  const std::string& GetMiniMapRes() const { return miniMapName_; }
  const std::string& GetMiniMapBaseRes() const { return miniMapBaseName_; }
  const std::string& GetBackGroundName() const { return backgroundName_; }
  void SetUseZoneInfo(int on) { walk_.setUseZoneInfo(on != 0); }
  WalkQueries& walk() { return walk_; }
  const AStarFindPath& zoneGrid() const { return grid_; }

  void SetMainRolePos(int32_t x, int32_t y);
  // The AOI handle, or 0xFFFFFFFF (logged) when the structure refused it.
  uint32_t CreateObjectInfo(int32_t a, int32_t b, const Vec2& position, const Vec2& halfSize, int32_t type);
  uint32_t CreateZoneInfo(int32_t a, int32_t b, const Vec2& position, const Vec2& halfSize) {
    return CreateObjectInfo(a, b, position, halfSize, SAP_ZONE);
  }
  bool DelObjectInfo(uint32_t handle);
  bool IsObjectActive(uint32_t handle) const;
  // Takes ownership; freed at the next clear after its last queued event.
  void addAOICallback(ITerrianObjectAOICallBack* callback);

  bool DelTile(const std::string& name);
  // The node's bounding box for types 1 and 5 in view; false otherwise.
  bool GetTileBox(const std::string& name, Rect& out) const;
  bool ClearRenderTile(int32_t index);
  bool RenderTile(int32_t index);
  void SceneObjectEnterAOI(int32_t index);
  void SceneObjectLeaveAOI(int32_t index);
  void SetCurShowLevel(int32_t level) { curShowLevel_ = level; }
  void SetParticalShowLevel(int32_t level) { curShowLevel_ = level; }
  int32_t GetCurShowLevel() const { return curShowLevel_; }
  void SetAlphaSpriteValue(float value);
  uint8_t pictureOpacity() const;
  // Nodes placed from now on: outside editor mode depth keys from their
  // position; in editor mode a fixed order and the name's pick info.
  void SetEditorMode(bool on) { editorMode_ = on; }
  // The pick info recorded for a tile name (1, 2, ... in the order names
  // were first created since the last clear), 0 for an unknown name.
  uint32_t GetTilePickInfo(const std::string& name) const;
  bool GetParticalVisible() const { return particlesVisible_; }
  // The pick info of the topmost pickable node under the screen point
  // (highest render group first), or 0.
  uint32_t GetPickObject(float x, float y, uint32_t mask) const;
  Node* getNode() const;
  void UpdateTerrianNode();
  void update(float dt);
  // Steps 2 and 3 of a frame for a visible world rectangle: the camera box
  // to the terrain node, the view box to it grown by the load extent.
  void moveView(const Rect& visible);

  // ---- inspection (tests)
  const std::vector<TerrianSegInfo>& tiles() const { return tiles_; }
  const std::vector<SceneObjectInfo>& objects() const { return objects_; }
  const SweepAndPrune::AABB& viewBox() const { return viewAABB_; }
  SweepAndPrune::ArraySAP& aoi() { return sap_; }
  size_t queuedEvents() const { return events_.size(); }
  // "" when the tile, object and handle records agree; else the fault.
  std::string validate() const;

 private:
  friend class TerrianSAPListener;

  // The callbacks registered between two clears; frees them when the last
  // event that names it is gone.
  struct CallbackSet {
    std::vector<ITerrianObjectAOICallBack*> callbacks;
    ~CallbackSet();
  };
  enum class EventKind : uint8_t { ObjectEnter, ObjectLeave, ZoneEnter, ZoneLeave };
  struct Event {
    EventKind kind;
    int32_t a, b;
    std::shared_ptr<CallbackSet> set;
    size_t count;  // callbacks registered when raised
  };

  TerrianSegInfo* findTile(const std::string& name);
  const TerrianSegInfo* findTile(const std::string& name) const;
  void renderTile(uint32_t index);
  void clearTile(uint32_t index);
  void placeNode(TerrianSegInfo& tile, Node* node);
  void placeOrder(const TerrianSegInfo& tile, Node* node);
  void placePicture(TerrianSegInfo& tile, ResObj* res);
  void dropResource(uint32_t index);
  void objectEnter(uint32_t index);
  void objectLeave(uint32_t index);
  void raise(EventKind kind, const SceneObjectInfo& object);
  // DumpPairs, then the queued events.
  void report();
  void dispatchEvents();
  void clearAll(bool keepTerrain);

  static MapInstance* current_;

  SweepAndPrune::ArraySAP sap_;
  TerrianSAPListener listener_;
  std::vector<TerrianSegInfo> tiles_;
  std::unordered_map<std::string, uint32_t> tileIndex_;  // first tile of a name
  std::unordered_map<std::string, uint32_t> editorPickInfo_;
  std::vector<SceneObjectInfo> objects_;
  std::unordered_map<uint32_t, uint32_t> handleToObject_;
  std::shared_ptr<CallbackSet> callbacks_;
  std::deque<Event> events_;
  bool dispatching_ = false;
  // Tiles waiting for a picture, oldest first per resource.
  std::unordered_map<ResObj*, std::deque<uint32_t>> waiting_;
  std::vector<Node*> particles_;  // terrain particle effects in view (tile nodes hold them)
  Terrain* terrain_ = nullptr;    // retained
  TerrainResLoader* loader_ = nullptr;
  AStarFindPath grid_;
  WalkQueries walk_;

  int32_t sceneWidth_ = 0, sceneHeight_ = 0, sliceSize_ = 0;
  int32_t miniMapWidth_ = 0, miniMapHeight_ = 0;
  std::string miniMapName_, miniMapBaseName_, backgroundName_;
  int32_t logicTileWidth_ = 60, logicTileHeight_ = 30;
  bool editorMode_ = false;
  bool particlesVisible_ = true;
  bool destroying_ = false;
  int32_t curShowLevel_ = 10;
  float alpha_ = 127.5f / 255.0f;
  uint32_t viewHandle_ = SweepAndPrune::ArraySAP::kInvalidHandle;
  uint32_t roleHandle_ = SweepAndPrune::ArraySAP::kInvalidHandle;
  SweepAndPrune::AABB viewAABB_;
  GameScene* scene_ = nullptr;  // retained
  Scheduler* scheduler_ = nullptr;  // borrowed
};

}  // namespace kiln
