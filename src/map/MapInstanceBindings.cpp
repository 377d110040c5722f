/*
 * Exposes the map to Lua: a script creates a MapInstance, then loads, queries, edits and draws it
 * through the methods registered at the bottom. Most bindings are thin functions with C++
 * parameters that ReceiverMethod turns into Lua functions. Those with arguments of varying form,
 * several results or a table to fill work on the Lua stack by hand. There the receiver sits in
 * slot 1 and the arguments start at slot 2; bad arguments make the call return no values, which
 * Lua sees as nil.
 */
#include "map/MapInstanceBindings.h"

#include <vector>

#include "engine/app/Director.h"
#include "engine/app/Scheduler.h"
#include "engine/scene/Sprite.h"
#include "engine/script/LuaBinding.h"
#include "engine/script/ReceiverMethod.h"
#include "map/GameScene.h"
#include "map/MapInstance.h"
#include "map/Terrain.h"

namespace kiln {
namespace {

using script::Opt;
using script::ScriptHandler;

// create(gameScene, scheduler): the script owns the map, as with "new".
int mapCreate(lua_State* L) {
  const char* name = script::detail::upvalueName(L);
  // The class table takes slot 1 in MapInstance:create(...), so it is left out of the count and
  // exactly two arguments must remain, in slots 2 and 3.
  if (!script::detail::countMatches(L, name, lua_gettop(L) - 1, 2, 2, script::ArgumentPolicy::Log)) return 0;
  auto* scene = script::to<GameScene>(L, 2);
  auto* scheduler = script::to<Scheduler>(L, 3);
  // Both pointers are checked before anything is allocated, so a refused call leaves no map
  // behind.
  if (!scene || !scheduler) {
    log("MapInstance:create takes a game scene and a scheduler");
    return 0;
  }
  script::push(L, new MapInstance(scene, scheduler), true);
  return 1;
}

int directorGetScheduler(lua_State* L) {
  if (!Director::hasInstance()) return 0;
  script::push(L, Director::getInstance()->getScheduler());
  return 1;
}

// "x, y" or a vec2 at idx; false when neither converts.
bool pointArg(lua_State* L, int idx, Vec2& out) {
  // Two numbers win over a vec2. With idx 2, IsBlock(10, 20) has a stack top of 3, so slots 2 and
  // 3 are read as x and y. lua_isnumber also accepts numeric strings.
  if (lua_gettop(L) >= idx + 1 && lua_isnumber(L, idx) && lua_isnumber(L, idx + 1)) {
    out = Vec2(static_cast<float>(lua_tonumber(L, idx)), static_cast<float>(lua_tonumber(L, idx + 1)));
    return true;
  }
  // A vec2 must be the last argument: with idx 2 the top has to be exactly 2, so a vec2 followed
  // by anything else is refused instead of having the extra argument ignored.
  return lua_gettop(L) == idx && script::Arg<Vec2>::get(L, idx, out);
}

// Shared front end of GetZoneInfo and IsBlock: checks the receiver and the argument count, then
// converts the point. p may be used only when the result is not null; the callers answer null by
// returning no values.
MapInstance* pointReceiver(lua_State* L, Vec2& p) {
  const char* name = script::detail::upvalueName(L);
  auto* map = script::checkedReceiver<MapInstance>(L, name, 1, 2);
  if (!map) return nullptr;
  if (!pointArg(L, 2, p)) {
    log("MapInstance:%s takes x, y or a vec2", name);
    return nullptr;
  }
  return map;
}

int mapGetZoneInfo(lua_State* L) {
  Vec2 p;
  MapInstance* map = pointReceiver(L, p);
  if (!map) return 0;
  lua_pushinteger(L, map->walk().GetZoneInfo(p.x, p.y));
  return 1;
}

int mapIsBlock(lua_State* L) {
  Vec2 p;
  MapInstance* map = pointReceiver(L, p);
  if (!map) return 0;
  // A point is blocked exactly when its zone value is 0. A refused call yields nil instead of
  // false, and a Lua condition treats both alike.
  lua_pushboolean(L, map->walk().GetZoneInfo(p.x, p.y) == 0);
  return 1;
}

// ReceiverMethod reads the receiver and then the script arguments into the parameters, so the
// parameter order here is the script's argument order. Opt marks one that may be left out.
bool mapAsyncLoad(MapInstance* map, std::string path, ScriptHandler finish, ScriptHandler progress,
                  Opt<std::string> block) {
  return map->asyncLoadTerrainFile(path, finish.handler, progress.handler, block.valueOr(""));
}

// setObjectAOICallback(enter, leave, zoneEnter, zoneLeave): each a function,
// or nil or 0 for none; anything else makes the call do nothing.
int mapSetObjectAOICallback(lua_State* L) {
  const char* name = script::detail::upvalueName(L);
  auto* map = script::checkedReceiver<MapInstance>(L, name, 4);
  if (!map) return 0;
  // All four slots are checked before the first function is referenced, so a refused call leaves
  // no reference behind. The lua_type test lets only a real number 0 through; the string "0" is
  // refused, though lua_tonumber would convert it.
  for (int i = 2; i <= 5; ++i)
    if (!lua_isfunction(L, i) && !lua_isnil(L, i) && !(lua_type(L, i) == LUA_TNUMBER && lua_tonumber(L, i) == 0)) {
      log("MapInstance:setObjectAOICallback takes functions (nil or 0 for none)");
      return 0;
    }
  int handlers[4];
  // Slot i + 2 becomes handlers[i], with 0 for none. A call with (f, nil, g, 0) gives a reference
  // to f, 0, a reference to g, 0, which sets enter and zoneEnter only.
  for (int i = 0; i < 4; ++i) handlers[i] = lua_isfunction(L, i + 2) ? script::refHandler(L, i + 2) : 0;
  map->addAOICallback(new LuaTerrianObjectAOICallBack(handlers[0], handlers[1], handlers[2], handlers[3]));
  return 0;
}

// A double holds every uint32_t value exactly, and uint32_t is the type in which DelObjectInfo and
// IsObjectActive take their handle.
double mapCreateObjectInfo(MapInstance* map, int32_t a, int32_t b, Vec2 position, Vec2 halfSize,
                           Opt<int32_t> type) {
  return map->CreateObjectInfo(a, b, position, halfSize, type.valueOr(SAP_OBJECT));
}
double mapCreateZoneInfo(MapInstance* map, int32_t a, int32_t b, Vec2 position, Vec2 halfSize) {
  return map->CreateZoneInfo(a, b, position, halfSize);
}
bool mapDelObjectInfo(MapInstance* map, uint32_t handle) { return map->DelObjectInfo(handle); }
bool mapIsObjectActive(MapInstance* map, uint32_t handle) { return map->IsObjectActive(handle); }
void mapSetUseZoneInfo(MapInstance* map, int on) { map->SetUseZoneInfo(on); }
void mapCreateTile(MapInstance* map, int32_t type, std::string name, std::string res) {
  map->CreateTile(type, name, res);
}
bool mapDelTile(MapInstance* map, std::string name) { return map->DelTile(name); }
bool mapClearRenderTile(MapInstance* map, int32_t index) { return map->ClearRenderTile(index); }
bool mapRenderTile(MapInstance* map, int32_t index) { return map->RenderTile(index); }
void mapEnterAOI(MapInstance* map, int32_t index) { map->SceneObjectEnterAOI(index); }
void mapLeaveAOI(MapInstance* map, int32_t index) { map->SceneObjectLeaveAOI(index); }
void mapClearAllTile(MapInstance* map, Opt<bool> keep) { map->ClearAllTile(keep.valueOr(false)); }
void mapSetSceneInfo(MapInstance* map, int32_t w, int32_t h, int32_t s) { map->SetSceneInfo(w, h, s); }
void mapSetMiniMapInfo(MapInstance* map, int32_t w, int32_t h, std::string name) { map->SetMiniMapInfo(w, h, name); }
void mapSetMainRolePos(MapInstance* map, int32_t x, int32_t y) { map->SetMainRolePos(x, y); }
// Registered under two script names, SetCurShowLevel and SetParticalShowLevel, so a change here
// alters both.
void mapSetShowLevel(MapInstance* map, int32_t level) { map->SetCurShowLevel(level); }
void mapSetAlpha(MapInstance* map, float v) { map->SetAlphaSpriteValue(v); }
void mapSetEditorMode(MapInstance* map, bool on) { map->SetEditorMode(on); }
double mapGetTilePickInfo(MapInstance* map, std::string name) { return map->GetTilePickInfo(name); }
void mapUpdate(MapInstance* map, float dt) { map->update(dt); }
void mapUpdateTerrianNode(MapInstance* map) { map->UpdateTerrianNode(); }
void mapCancel(MapInstance* map) { map->CancelAsyncLoad(); }
double mapGetPickObject(MapInstance* map, float x, float y, uint32_t mask) { return map->GetPickObject(x, y, mask); }
Node* mapGetNode(MapInstance* map) { return map->getNode(); }
// Null when the map's node is missing or not a Terrain, and also when Terrain::snapshot refuses,
// for example while an earlier snapshot still waits to be drawn.
Sprite* mapSnapshot(MapInstance* map) {
  auto* terrain = dynamic_cast<Terrain*>(map->getNode());
  return terrain ? terrain->snapshot() : nullptr;
}
bool mapWaterEffect(MapInstance*, std::string) { return true; }
bool mapWaterSpeed(MapInstance*, float) { return true; }
bool mapIsSafe(MapInstance* map, Vec2 p) { return map->walk().IsSafeArea(p); }
bool mapIsShadow(MapInstance* map, Vec2 p) { return map->walk().IsShadowArea(p); }
bool mapIsJump(MapInstance* map, Vec2 p) { return map->walk().IsJumpArea(p); }
bool mapIsFly(MapInstance* map, Vec2 p) { return map->walk().IsFlyArea(p); }
bool mapIsWater(MapInstance* map, Vec2 p) { return map->walk().IsWaterArea(p); }
bool mapLineDDA(MapInstance* map, float x0, float y0, float x1, float y1) {
  // The comparison turns the result into a Lua boolean. In Lua the number 0 counts as true, so a
  // plain integer would pass a condition even when it is 0.
  return map->walk().lineDDA(x0, y0, x1, y1) != 0;
}
bool mapIsStraightLine(MapInstance* map, Vec2 a, Vec2 b) { return map->walk().IsStraightLine(a, b) != 0; }
Vec2 mapFixWalkPoint(MapInstance* map, Vec2 a, Vec2 b) { return map->walk().FixWalkPoint(a, b); }
Vec2 mapFindWalkDirPoint(MapInstance* map, Vec2 a, Vec2 d) { return map->walk().FindWalkDirPoint(a, d); }
Vec2 mapFindStraightEnd(MapInstance* map, Vec2 a, Vec2 t, float s) { return map->walk().FindStraightEnd(a, t, s); }
int32_t mapLogicW(MapInstance* map) { return map->GetLogicTileWidth(); }
int32_t mapLogicH(MapInstance* map) { return map->GetLogicTileHeight(); }
int32_t mapSceneW(MapInstance* map) { return map->GetSceneWidth(); }
int32_t mapSceneH(MapInstance* map) { return map->GetSceneHeight(); }
int32_t mapTileSize(MapInstance* map) { return map->GetTileSize(); }
int32_t mapMiniW(MapInstance* map) { return map->GetMiniMapWidth(); }
int32_t mapMiniH(MapInstance* map) { return map->GetMiniMapHeight(); }
std::string mapMiniRes(MapInstance* map) { return map->GetMiniMapRes(); }
std::string mapMiniBaseRes(MapInstance* map) { return map->GetMiniMapBaseRes(); }

// SetBackGroundInfo(name, six numbers, one float): the name is kept.
int mapSetBackGroundInfo(lua_State* L) {
  const char* name = script::detail::upvalueName(L);
  auto* map = script::checkedReceiver<MapInstance>(L, name, 8);
  if (!map) return 0;
  if (!lua_isstring(L, 2)) return 0;
  map->SetBackGroundInfo(lua_tostring(L, 2), TerrainBackgroundNumbers{});
  return 0;
}

// findWay(from, to, distance): {x1, y1, x2, y2, ...}, {jump flags}; one empty
// table when there is no path.
int mapFindWay(lua_State* L) {
  const char* name = script::detail::upvalueName(L);
  auto* map = script::checkedReceiver<MapInstance>(L, name, 3);
  if (!map) return 0;
  Vec2 from, to;
  if (!script::Arg<Vec2>::get(L, 2, from) || !script::Arg<Vec2>::get(L, 3, to) || !lua_isnumber(L, 4)) {
    log("MapInstance:findWay takes two vec2 and a number");
    return 0;
  }
  std::vector<AStar::Point> points;
  // Without a path script gets one empty table and a nil second result; with a path it gets two
  // tables, so the second result tells the cases apart.
  if (!map->walk().findWay(from, to, static_cast<float>(lua_tonumber(L, 4)), points)) {
    lua_newtable(L);
    return 1;
  }
  // The x and y values alternate in one flat table, sized in advance for both. Point i, counted
  // from 0, lands at 2i + 1 and 2i + 2: points (3, 4) and (5, 6) give {3, 4, 5, 6}.
  lua_createtable(L, static_cast<int>(points.size() * 2), 0);
  for (size_t i = 0; i < points.size(); ++i) {
    lua_pushinteger(L, points[i].x);
    lua_rawseti(L, -2, static_cast<int>(2 * i + 1));
    lua_pushinteger(L, points[i].y);
    lua_rawseti(L, -2, static_cast<int>(2 * i + 2));
  }
  // One flag per point, in the same order. If only the second of two points is a jump, the table
  // is {false, true}.
  lua_createtable(L, static_cast<int>(points.size()), 0);
  for (size_t i = 0; i < points.size(); ++i) {
    lua_pushboolean(L, points[i].jump != 0);
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
  return 2;
}

// getZoneData(): cols, rows and the walk plane (x-major).
int mapGetZoneData(lua_State* L) {
  const char* name = script::detail::upvalueName(L);
  auto* map = script::checkedReceiver<MapInstance>(L, name, 0);
  if (!map) return 0;
  const AStarFindPath& grid = map->zoneGrid();
  // A grid that is not initialised counts as 0 by 0, so script still gets three results, the last
  // an empty table.
  const int32_t cols = grid.initialised() ? grid.cols() : 0, rows = grid.initialised() ? grid.rows() : 0;
  lua_pushinteger(L, cols);
  lua_pushinteger(L, rows);
  lua_createtable(L, cols * rows, 0);
  int n = 0;
  // y runs fastest, so cell (x, y) ends up at index x * rows + y + 1. With 3 rows, cell (1, 2) is
  // entry 6. Swapping the loops would change the layout that script reads.
  for (int32_t x = 0; x < cols; ++x)
    for (int32_t y = 0; y < rows; ++y) {
      lua_pushinteger(L, grid.walkAt(x, y));
      lua_rawseti(L, -2, ++n);
    }
  return 3;
}

// GetTileBox(name, rect): fills rect's x, y, width and height.
int mapGetTileBox(lua_State* L) {
  const char* name = script::detail::upvalueName(L);
  auto* map = script::checkedReceiver<MapInstance>(L, name, 2);
  if (!map) return 0;
  if (!lua_isstring(L, 2) || !lua_istable(L, 3)) {
    log("MapInstance:GetTileBox takes a name and a table");
    return 0;
  }
  Rect r;
  const bool ok = map->GetTileBox(lua_tostring(L, 2), r);
  // The caller's table is changed only on success; after a failed lookup it keeps its old values
  // and script sees false. Slot 3 is an absolute index, so it still names the table while values
  // are pushed above it.
  if (ok) {
    lua_pushnumber(L, r.origin.x);
    lua_setfield(L, 3, "x");
    lua_pushnumber(L, r.origin.y);
    lua_setfield(L, 3, "y");
    lua_pushnumber(L, r.size.width);
    lua_setfield(L, 3, "width");
    lua_pushnumber(L, r.size.height);
    lua_setfield(L, 3, "height");
  }
  lua_pushboolean(L, ok);
  return 1;
}

template <auto F>
lua_CFunction m() {
  return &script::ReceiverMethod<F>::call;
}

}  // namespace

void registerMapInstanceClasses(lua_State* L) {
  using script::Class;
  // Registered without methods: here script only needs the type to carry a scheduler from
  // Director:getScheduler() to MapInstance:create().
  Class<Scheduler>(L, "Scheduler");
  script::setFunctionInRegisteredClass(L, "Director", "getScheduler", directorGetScheduler);

  // The strings are the names script calls, so their spelling and case are part of the interface.
  // Functions listed by name alone read the Lua stack themselves; those wrapped in m<> have their
  // arguments converted for them.
  Class<MapInstance>(L, "MapInstance")
      .raw("create", mapCreate)
      .raw("asyncLoadTerrainFile", m<&mapAsyncLoad>())
      .raw("CancelAsyncLoad", m<&mapCancel>())
      .raw("ClearAllTile", m<&mapClearAllTile>())
      .raw("GetLogicTileWidth", m<&mapLogicW>())
      .raw("GetLogicTileHeight", m<&mapLogicH>())
      .raw("GetSceneWidth", m<&mapSceneW>())
      .raw("GetSceneHeight", m<&mapSceneH>())
      .raw("GetTileSize", m<&mapTileSize>())
      .raw("GetMiniMapWidth", m<&mapMiniW>())
      .raw("GetMiniMapHeight", m<&mapMiniH>())
      .raw("GetMiniMapRes", m<&mapMiniRes>())
      .raw("GetMiniMapBaseRes", m<&mapMiniBaseRes>())
      .raw("SetSceneInfo", m<&mapSetSceneInfo>())
      .raw("SetMiniMapInfo", m<&mapSetMiniMapInfo>())
      .raw("SetBackGroundInfo", mapSetBackGroundInfo)
      .raw("SetUseZoneInfo", m<&mapSetUseZoneInfo>())
      .raw("getZoneData", mapGetZoneData)
      .raw("GetZoneInfo", mapGetZoneInfo)
      .raw("IsBlock", mapIsBlock)
      .raw("IsSafeArea", m<&mapIsSafe>())
      .raw("IsShadowArea", m<&mapIsShadow>())
      .raw("IsJumpArea", m<&mapIsJump>())
      .raw("IsFlyArea", m<&mapIsFly>())
      .raw("IsWaterArea", m<&mapIsWater>())
      .raw("findWay", mapFindWay)
      .raw("lineDDA", m<&mapLineDDA>())
      .raw("IsStraightLine", m<&mapIsStraightLine>())
      .raw("FixWalkPoint", m<&mapFixWalkPoint>())
      .raw("FindWalkDirPoint", m<&mapFindWalkDirPoint>())
      .raw("FindStraightEnd", m<&mapFindStraightEnd>())
      .raw("SetMainRolePos", m<&mapSetMainRolePos>())
      .raw("CreateObjectInfo", m<&mapCreateObjectInfo>())
      .raw("CreateZoneInfo", m<&mapCreateZoneInfo>())
      .raw("DelObjectInfo", m<&mapDelObjectInfo>())
      .raw("IsObjectActive", m<&mapIsObjectActive>())
      .raw("setObjectAOICallback", mapSetObjectAOICallback)
      .raw("CreateTile", m<&mapCreateTile>())
      .raw("DelTile", m<&mapDelTile>())
      .raw("GetTileBox", mapGetTileBox)
      .raw("ClearRenderTile", m<&mapClearRenderTile>())
      .raw("RenderTile", m<&mapRenderTile>())
      .raw("SceneObjectEnterAOI", m<&mapEnterAOI>())
      .raw("SceneObjectLeaveAOI", m<&mapLeaveAOI>())
      .raw("SetCurShowLevel", m<&mapSetShowLevel>())
      .raw("SetParticalShowLevel", m<&mapSetShowLevel>())
      .raw("SetAlphaSpriteValue", m<&mapSetAlpha>())
      .raw("SetEditorMode", m<&mapSetEditorMode>())
      .raw("GetPickObject", m<&mapGetPickObject>())
      .raw("GetTilePickInfo", m<&mapGetTilePickInfo>())
      .raw("Snapshot", m<&mapSnapshot>())
      .raw("getNode", m<&mapGetNode>())
      .raw("UpdateTerrianNode", m<&mapUpdateTerrianNode>())
      .raw("update", m<&mapUpdate>())
      .raw("CreateWaterEffect", m<&mapWaterEffect>())
      .raw("SetWaterSpeedRadio", m<&mapWaterSpeed>());
}

}  // namespace kiln
