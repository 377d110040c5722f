// The map instance through the engine's Lua state on the fixed clock: the
// scripts' objects and zones against the view and the main role, events
// raised by a report and dispatched after it (handlers that clear, delete,
// create or report again), maps written by the library's terrain writer
// and loaded through the resource service, and a map collected while its
// objects are in range.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "engine/app/Director.h"
#include "map/GameScene.h"
#include "map/MapInstance.h"
#include "map/RenderGroup.h"
#include "map/TerrainWriter.h"
#include "particle_system/MyParticleSystem.h"
#include "support/SliceFiles.h"
#include "support/TestSupport.h"

namespace kiln::test {
namespace {

// Events land in `events` as "enter a b", "leave a b", "zenter a b", "zleave a b".
const char* const kSetup = R"(
scene = GameScene:create()
Director:getInstance():runWithScene(scene)
events = {}
function record(kind) return function(a, b) events[#events + 1] = kind .. " " .. a .. " " .. b end end
function newMap()
  map = MapInstance:create(scene, Director:getInstance():getScheduler())
  map:setObjectAOICallback(record("enter"), record("leave"), record("zenter"), record("zleave"))
end
function drain() local s = table.concat(events, ",") events = {} return s end
function centre()
  local r = scene:GetVisibleWorldRect()
  return {x = r.x + r.width / 2, y = r.y + r.height / 2}
end
far = {x = 100000, y = 100000}
half = {x = 10, y = 10}
)";

class MapInstanceTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    writeScript("main", "function Start() end function Update() end function Stop() end");
    launch();
    runLua(kSetup);
    step();
    step();
    runLua("newMap()");
  }
  std::string events() { return luaString("drain()"); }
  void checkMap() {
    ASSERT_NE(MapInstance::current(), nullptr);
    EXPECT_EQ(MapInstance::current()->validate(), "");
  }
};

struct ObjectCase {
  const char* name;
  const char* setup;   // Lua run before the frame
  const char* now;     // events right after setup (none expected before a report)
  const char* frame;   // events of the next frame
  const char* check;   // a Lua expression that must be true after the frame
};

const ObjectCase kObjectCases[] = {
    {"object in view enters at the next report", "h = map:CreateObjectInfo(1, 2, centre(), half)", "", "enter 1 2",
     "map:IsObjectActive(h)"},
    {"object far away stays silent", "h = map:CreateObjectInfo(1, 2, far, half)", "", "",
     "not map:IsObjectActive(h)"},
    {"created and deleted before the report is silent",
     "h = map:CreateObjectInfo(1, 2, centre(), half) ok = map:DelObjectInfo(h)", "", "", "ok == true"},
    {"zone on the role enters as a zone only",
     "map:SetMainRolePos(far.x, far.y) h = map:CreateZoneInfo(3, 4, far, half)", "", "zenter 3 4",
     "map:IsObjectActive(h)"},
    {"zone in view but off the role is silent",
     "map:SetMainRolePos(0, -100000) h = map:CreateZoneInfo(3, 4, centre(), half)", "", "",
     "not map:IsObjectActive(h)"},
    {"object on the role but out of view never pairs with it",
     "map:SetMainRolePos(far.x, far.y) h = map:CreateObjectInfo(5, 6, far, half)", "", "", "not map:IsObjectActive(h)"},
    {"type 0 is a zone", "map:SetMainRolePos(far.x, far.y) h = map:CreateObjectInfo(7, 8, far, half, 0)", "",
     "zenter 7 8", "map:IsObjectActive(h)"},
    {"type 5 is a zone", "map:SetMainRolePos(far.x, far.y) h = map:CreateObjectInfo(7, 9, far, half, 5)", "",
     "zenter 7 9", "map:IsObjectActive(h)"},
    {"negative half size is taken as its size", "h = map:CreateObjectInfo(1, 3, centre(), {x = -10, y = -10})", "",
     "enter 1 3", "map:IsObjectActive(h)"},
    {"an unknown handle does not delete", "ok = map:DelObjectInfo(12345)", "", "", "ok == false"},
};

TEST_F(MapInstanceTest, ObjectsAndZonesAgainstTheViewAndTheRole) {
  for (const ObjectCase& c : kObjectCases) {
    SCOPED_TRACE(c.name);
    runLua("map = nil collectgarbage() collectgarbage() newMap() drain()");
    step();
    events();
    runLua(c.setup);
    EXPECT_EQ(events(), c.now);
    step();
    EXPECT_EQ(events(), c.frame);
    runLua(std::string("assert(") + c.check + ")");
    checkMap();
  }
}

TEST_F(MapInstanceTest, LeavesFollowDeletesAndMoves) {
  runLua("a = map:CreateObjectInfo(1, 1, centre(), half) z = map:CreateZoneInfo(2, 2, far, half)"
         " map:SetMainRolePos(far.x, far.y)");
  step();
  EXPECT_EQ(events(), "enter 1 1,zenter 2 2");
  runLua("assert(map:DelObjectInfo(a)) assert(not map:DelObjectInfo(a)) map:SetMainRolePos(0, -100000)");
  step();
  EXPECT_EQ(events(), "leave 1 1,zleave 2 2");
  runLua("assert(not map:IsObjectActive(a))");
  checkMap();
}

// Handlers that change the map while its events are being dispatched.
struct ReentryCase {
  const char* name;
  const char* handler;  // body of the enter handler for (a, b)
  const char* expected;
};

const ReentryCase kReentryCases[] = {
    {"clear inside an enter", "if a == 1 then map:ClearAllTile(false) end",
     "enter 1 0,enter 2 0,enter 3 0,leave 1 0,leave 2 0,leave 3 0"},
    {"load another map inside an enter",
     "if a == 1 then map:asyncLoadTerrainFile('maps/none.terrain', function() end, function() end) end",
     "enter 1 0,enter 2 0,enter 3 0,leave 1 0,leave 2 0,leave 3 0"},
    {"collect the map inside an enter", "if a == 1 then map = nil collectgarbage() collectgarbage() end",
     "enter 1 0,enter 2 0,enter 3 0,leave 1 0,leave 2 0,leave 3 0"},
    {"delete the next object", "if a == 1 then map:DelObjectInfo(h2) end",
     "enter 1 0,enter 2 0,enter 3 0"},  // its leave comes at the next report
    {"create and report again", "if a == 1 then map:CreateObjectInfo(9, 0, centre(), half) map:UpdateTerrianNode() end",
     "enter 1 0,enter 2 0,enter 3 0,enter 9 0"},
    {"delete itself and report", "if a == 2 then map:DelObjectInfo(h2) map:UpdateTerrianNode() end",
     "enter 1 0,enter 2 0,enter 3 0,leave 2 0"},
};

TEST_F(MapInstanceTest, HandlersMayChangeTheMapWhileEventsGoOut) {
  for (const ReentryCase& c : kReentryCases) {
    SCOPED_TRACE(c.name);
    runLua("map = nil collectgarbage() collectgarbage() events = {}");
    ASSERT_EQ(MapInstance::current(), nullptr);
    runLua(std::string("map = MapInstance:create(scene, Director:getInstance():getScheduler())\n"
                       "local enter = record('enter')\n"
                       "map:setObjectAOICallback(function(a, b) enter(a, b) ") +
           c.handler + " end, record('leave'), record('zenter'), record('zleave'))\n"
                       "h1 = map:CreateObjectInfo(1, 0, centre(), half)\n"
                       "h2 = map:CreateObjectInfo(2, 0, centre(), half)\n"
                       "h3 = map:CreateObjectInfo(3, 0, centre(), half)\n");
    step();
    EXPECT_EQ(events(), c.expected);
    if (MapInstance::current()) checkMap();
    step();
  }
}

// Callbacks without some functions skip those; a bad argument adds none.
TEST_F(MapInstanceTest, CallbacksMayLeaveSlotsEmpty) {
  runLua("map:setObjectAOICallback(nil, 0, record('z2'), nil) map:setObjectAOICallback(1, 2, 3, 4)"
         " map:SetMainRolePos(far.x, far.y) map:CreateZoneInfo(4, 5, far, half) map:CreateObjectInfo(6, 7, centre(), half)");
  step();
  EXPECT_EQ(events(), "enter 6 7,zenter 4 5,z2 4 5");
}

TEST_F(MapInstanceTest, CollectedWithLiveObjectsDeliversTheirLeaves) {
  runLua("map:CreateObjectInfo(1, 2, centre(), half)");
  step();
  EXPECT_EQ(events(), "enter 1 2");
  runLua("map = nil collectgarbage() collectgarbage()");
  EXPECT_EQ(MapInstance::current(), nullptr);
  EXPECT_EQ(events(), "leave 1 2");
  step();  // unscheduled: nothing runs on a dead map
  EXPECT_EQ(events(), "");
}

// Picking goes by render group, highest first, among groups with depth keys.
TEST_F(MapInstanceTest, PickObjectTakesTheHighestGroup) {
  auto* scene = dynamic_cast<GameScene*>(Director::getInstance()->getRunningScene());
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(luaNumber("map:GetPickObject(100, 100, 1)"), 0);  // empty ground
  const Vec2 w = scene->screenToWorld(100, 100);
  auto addNode = [&](int group, uint32_t info) {
    Node* node = Node::create();
    node->setContentSize(Size(40, 40));
    node->setPosition(w.x - 20, w.y - 20);
    node->setPickInfo(info);
    scene->addToRenderGroup(node, group);
    node->setDynamicZOrderType(2);
  };
  addNode(5, 50);
  addNode(7, 70);
  addNode(6, 60);
  EXPECT_EQ(luaNumber("map:GetPickObject(100, 100, 1)"), 0);  // groups keep type 0
  for (int id : {5, 6, 7}) scene->ensureRenderGroup(id)->setDynamicZOrderType(1);
  EXPECT_EQ(luaNumber("map:GetPickObject(100, 100, 1)"), 70);
  EXPECT_EQ(luaNumber("map:GetPickObject(900, 500, 1)"), 0);
}

// ------------------------------------------------------------ maps from files

class MapInstanceLoadTest : public MapInstanceTest {
 protected:
  // A 1000 x 600 map: a walk plane (17 x 20 cells) with one blocked column (x = 3), a tile
  // of each kind around the view's centre and one far away.
  void writeMap(const std::string& path, int pictures = 0) {
    TerrainFileData file;
    file.selector = 1;
    file.compressed = true;
    file.sliceSize = 256;
    file.sceneWidth = 1000;
    file.sceneHeight = 600;
    file.directory = "maps/m1/";
    file.miniMapWidth = 100;
    file.miniMapHeight = 60;
    file.miniMapName = "mini.png";
    file.zoneCols = 17;  // 1000 / 60 and 600 / 30 logic tiles
    file.zoneRows = 20;
    file.planes.assign(3u * 17 * 20, 0);
    for (int x = 0; x < 17; ++x)
      for (int y = 0; y < 20; ++y) file.planes[x * 20 + y] = x == 3 ? 0 : 1;
    const int cx = static_cast<int>(luaNumber("centre().x"));
    const int cy = 600 - static_cast<int>(luaNumber("centre().y"));  // file rows count from the top
    for (int type : {0, 2, 4}) {
      TerrainTileRecord r;
      r.type = type;
      r.resourceName = "res" + std::to_string(type);
      r.x = cx;
      r.y = cy;
      r.left = cx - 20;
      r.right = cx + 20;
      r.top = cy - 20;
      r.bottom = cy + 20;
      file.sprites.push_back(r);
    }
    for (int i = 0; i < pictures; ++i) {
      TerrainTileRecord r;
      r.type = 3;
      r.resourceName = "pics/p.csprite";
      r.x = cx + i;
      r.y = cy;
      r.left = cx - 16 + i;
      r.right = cx + 16 + i;
      r.top = cy - 16;
      r.bottom = cy + 16;
      file.sprites.push_back(r);
    }
    TerrainTileRecord away;
    away.type = 2;
    away.left = 90000;
    away.right = 90010;
    away.top = 90000;
    away.bottom = 90010;
    file.sprites.push_back(away);
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(writeTerrainFile(file, bytes, error)) << error;
    writeFile(assets() + "/" + path, std::string(bytes.begin(), bytes.end()));
  }
  // A 1000 x 600 map of the given tiles (no zone grid); world positions,
  // turned into the file's rows-from-the-top.
  void writeTiles(const std::string& path, const std::vector<TerrainTileRecord>& tiles) {
    TerrainFileData file;
    file.selector = 1;
    file.sliceSize = 256;
    file.sceneWidth = 1000;
    file.sceneHeight = 600;
    file.directory = "maps/t/";
    file.zoneCols = 17;
    file.zoneRows = 20;
    file.planes.assign(3u * 17 * 20, 1);
    for (TerrainTileRecord r : tiles) {
      r.y = 600 - r.y;
      std::swap(r.top, r.bottom);
      r.top = 600 - r.top;
      r.bottom = 600 - r.bottom;
      file.sprites.push_back(r);
    }
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(writeTerrainFile(file, bytes, error)) << error;
    writeFile(assets() + "/" + path, std::string(bytes.begin(), bytes.end()));
  }
  static TerrainTileRecord tileAt(int type, const std::string& res, int x, int y, int half, float scale = 1) {
    TerrainTileRecord r;
    r.type = type;
    r.resourceName = res;
    r.x = x;
    r.y = y;
    r.left = x - half;
    r.right = x + half;
    r.top = y + half;  // world: top above bottom
    r.bottom = y - half;
    r.scaleX = r.scaleY = scale;
    return r;
  }
  void copySampleSheet() {
    writeFile(assets() + "/sprites/demo.csprite", readFile(std::string(KILN_SOURCE_DIR) + "/samples/demo/sprites/demo.csprite"));
    writeFile(assets() + "/assets/effect/script/fx.xml",
              "<P><Technique><particle_quota>10</particle_quota><Emitter type=\"Point\"><emission_rate>5</emission_rate>"
              "</Emitter></Technique></P>");
  }
  bool frameUntil(const std::string& condition, double seconds = 10) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!luaNumber("(" + condition + ") and 1 or 0")) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
};

TEST_F(MapInstanceLoadTest, LoadsTilesZonesAndSceneInfo) {
  writeMap("maps/a.terrain");
  logs().clear();
  runLua("done = nil ok = map:asyncLoadTerrainFile('maps/a.terrain', function(r) done = r end, function() end)");
  ASSERT_TRUE(frameUntil("done ~= nil"));
  EXPECT_EQ(luaString("tostring(done)"), "true");
  EXPECT_EQ(luaNumber("map:GetSceneWidth()"), 1000);
  EXPECT_EQ(luaNumber("map:GetSceneHeight()"), 600);
  EXPECT_EQ(luaNumber("map:GetTileSize()"), 256);
  EXPECT_EQ(luaNumber("map:GetMiniMapWidth()"), 100);
  EXPECT_EQ(luaString("map:GetMiniMapRes()"), "mini.png");
  EXPECT_EQ(luaNumber("map:GetLogicTileWidth()"), 60);
  // Zone lookups in cells, both argument forms; the switch off makes all walkable.
  EXPECT_EQ(luaNumber("map:GetZoneInfo(1, 1)"), 1);
  EXPECT_EQ(luaNumber("map:GetZoneInfo({x = 3, y = 2})"), 0);
  EXPECT_EQ(luaString("tostring(map:IsBlock(3, 2))"), "true");
  EXPECT_EQ(luaString("tostring(map:lineDDA(1, 1, 6, 1))"), "false");
  EXPECT_EQ(luaString("tostring(map:IsStraightLine({x = 1, y = 1}, {x = 2, y = 4}))"), "true");
  runLua("cols, rows, plane = map:getZoneData()");
  EXPECT_EQ(luaNumber("cols * 100 + rows"), 1720);
  EXPECT_EQ(luaNumber("plane[3 * 20 + 3]"), 0);
  EXPECT_EQ(luaNumber("plane[4 * 20 + 3]"), 1);
  runLua("map:SetUseZoneInfo(0)");
  EXPECT_EQ(luaString("tostring(map:IsBlock(3, 2))"), "false");
  runLua("map:SetUseZoneInfo(1)");
  // The three tiles at the centre enter the view; only type 2 complains.
  step();
  step();
  EXPECT_EQ(logs().count("Terrian Format Error!"), 1u);
  ASSERT_NE(MapInstance::current(), nullptr);
  const auto& tiles = MapInstance::current()->tiles();
  ASSERT_EQ(tiles.size(), 4u);
  EXPECT_TRUE(tiles[0].active && tiles[1].active && tiles[2].active);
  EXPECT_FALSE(tiles[3].active);
  checkMap();
  // A deleted tile mid-list keeps the others' ids; clearing after it is safe.
  runLua("assert(map:DelTile('ter_sprite_2')) assert(map:DelTile('nothing'))");
  checkMap();
  step();
  EXPECT_TRUE(tiles[0].active && tiles[2].active);
  runLua("map:ClearAllTile(false)");
  EXPECT_TRUE(MapInstance::current()->tiles().empty());
  EXPECT_EQ(luaNumber("map:GetZoneInfo(1, 1)"), 0);
  checkMap();
}

TEST_F(MapInstanceLoadTest, AFinishHandlerMayReloadAndRefusedPathsLoadNothing) {
  writeMap("maps/a.terrain");
  runLua("loads = 0 function again(r) loads = loads + 1 if loads < 3 then "
         "map:asyncLoadTerrainFile('maps/a.terrain', again, function() end) end end "
         "map:asyncLoadTerrainFile('maps/a.terrain', again, function() end)");
  ASSERT_TRUE(frameUntil("loads == 3"));
  steps(5);
  EXPECT_EQ(luaNumber("loads"), 3);
  checkMap();
  for (const char* path : {"../a.terrain", "/etc/passwd", "maps/../../x"}) {
    SCOPED_TRACE(path);
    runLua(std::string("r = map:asyncLoadTerrainFile('") + path + "', function() end, function() end)");
    EXPECT_EQ(luaString("tostring(r)"), "false");
  }
  EXPECT_EQ(MapInstance::current()->tiles().size(), 4u);  // the loaded map stays
}

// Twenty pictures of one packed sprite: every tile waiting on it gets it,
// and clearing the map lets every reference go.
TEST_F(MapInstanceLoadTest, TilesSharingAPictureAllShowIt) {
  writeFile(assets() + "/pics/p.csprite", solidSlice(32, 32, 200, 40, 40));
  writeMap("maps/b.terrain", 20);
  runLua("done = nil map:SetAlphaSpriteValue(2) "
         "map:asyncLoadTerrainFile('maps/b.terrain', function(r) done = r end, function() end)");
  ASSERT_TRUE(frameUntil("done ~= nil"));
  const auto& tiles = MapInstance::current()->tiles();
  ASSERT_EQ(tiles.size(), 24u);
  auto shown = [&] {
    int n = 0;
    for (const TerrianSegInfo& t : tiles) n += t.type == 3 && t.node ? 1 : 0;
    return n;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (shown() < 20 && std::chrono::steady_clock::now() < deadline) {
    step();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(shown(), 20);
  EXPECT_EQ(MapInstance::current()->pictureOpacity(), 255);
  checkMap();
  runLua("map:DelTile('ter_sprite_5') map:ClearAllTile(false)");
  checkMap();
  steps(3);
}

// Animations and effects near the view and one effect far away: boxes of
// types 1 and 5 only while drawn, show levels stored without filtering, and
// the particle switch on every effect, those made later and those of the
// next map included.
TEST_F(MapInstanceLoadTest, TileBoxesAndParticleVisibility) {
  copySampleSheet();
  const int cx = static_cast<int>(luaNumber("centre().x")), cy = static_cast<int>(luaNumber("centre().y"));
  writeTiles("maps/fx.terrain", {tileAt(1, "sprites/demo.csprite", cx - 150, cy, 40, 2),
                                 tileAt(3, "sprites/demo.csprite", cx, cy + 100, 24),
                                 tileAt(5, "fx", cx + 150, cy, 40), tileAt(5, "fx", 50000, 50000, 40)});
  runLua("done = nil map:SetParticalShowLevel(0) "
         "map:asyncLoadTerrainFile('maps/fx.terrain', function(r) done = r end, function() end)");
  ASSERT_TRUE(frameUntil("done == true"));
  MapInstance* map = MapInstance::current();
  const auto& tiles = map->tiles();
  ASSERT_EQ(tiles.size(), 4u);
  runLua(std::string("anim, pic, near, far = '") + tiles[0].name + "', '" + tiles[1].name + "', '" + tiles[2].name +
         "', '" + tiles[3].name + "'");
  // The animation's box has its frame's size once the sheet is in.
  ASSERT_TRUE(frameUntil("map:GetTileBox(anim, {}) and (function() local r = {} map:GetTileBox(anim, r) "
                         "return r.width > 0 end)()"));
  EXPECT_EQ(map->GetCurShowLevel(), 0);  // stored only: everything near shows
  ASSERT_TRUE(tiles[0].node && tiles[2].node);
  EXPECT_FALSE(tiles[3].node);
  struct BoxCase {
    const char* tile;
    bool found;
    float midX, midY;  // expected centre when found
  };
  const BoxCase boxes[] = {
      {"anim", true, cx - 150.0f, static_cast<float>(cy)}, {"near", true, cx + 150.0f, static_cast<float>(cy)},
      {"pic", false, 0, 0},  // pictures have no box
      {"far", false, 0, 0},  // out of view: no node
      {"'nothing'", false, 0, 0},
  };
  for (const BoxCase& c : boxes) {
    SCOPED_TRACE(c.tile);
    runLua(std::string("r = {} ok = map:GetTileBox(") + c.tile + ", r)");
    EXPECT_EQ(luaString("tostring(ok)"), c.found ? "true" : "false");
    if (!c.found) {
      EXPECT_EQ(luaString("tostring(r.x)"), "nil");  // the table is left alone
      continue;
    }
    EXPECT_NEAR(luaNumber("r.x + r.width / 2"), c.midX, 1.0);
    EXPECT_NEAR(luaNumber("r.y + r.height / 2"), c.midY, 1.0);
  }
  EXPECT_NEAR(luaNumber("(function() local r = {} map:GetTileBox(anim, r) return r.width end)()"),
              2 * tiles[0].node->getContentSize().width, 0.01);
  EXPECT_NE(tiles[0].node->getDynamicZOrderType(), 0);  // outside editor mode: depth keys
  EXPECT_EQ(tiles[0].node->getPickInfo(), 0u);

  // Hidden: the effect in view, then effects made as the view reaches them.
  map->SetParticalVisible(false);
  EXPECT_FALSE(tiles[2].node->isVisible());
  EXPECT_TRUE(tiles[0].node->isVisible());  // not an effect
  runLua("scene:getCamera():setEyeXY(50000, 50000)");
  steps(2);
  ASSERT_TRUE(tiles[3].node && !tiles[2].node);
  EXPECT_FALSE(tiles[3].node->isVisible());
  runLua("scene:getCamera():setEyeXY(" + std::to_string(cx) + ", " + std::to_string(cy) + ")");
  steps(2);
  ASSERT_TRUE(tiles[2].node && !tiles[3].node);
  EXPECT_FALSE(tiles[2].node->isVisible());
  map->SetParticalVisible(true);
  EXPECT_TRUE(tiles[2].node->isVisible());
  checkMap();
  // The choice outlives a reload: the next map's effects come hidden.
  map->SetParticalVisible(false);
  runLua("done = nil map:asyncLoadTerrainFile('maps/fx.terrain', function(r) done = r end, function() end)");
  ASSERT_TRUE(frameUntil("done == true"));
  steps(2);
  ASSERT_EQ(map->tiles().size(), 4u);
  ASSERT_TRUE(map->tiles()[2].node);
  EXPECT_FALSE(map->tiles()[2].node->isVisible());
  EXPECT_FALSE(map->GetParticalVisible());
  runLua("map:ClearAllTile(false)");
  checkMap();
}

// Editor mode: nodes keep a fixed order and carry their name's pick info, so
// the scene's picking names the tile under the pointer.
TEST_F(MapInstanceLoadTest, EditorModeNodesCarryTheirNamesPickInfo) {
  copySampleSheet();
  const int cx = static_cast<int>(luaNumber("centre().x")), cy = static_cast<int>(luaNumber("centre().y"));
  writeTiles("maps/ed.terrain", {tileAt(1, "sprites/demo.csprite", cx - 150, cy, 40, 2),
                                 tileAt(3, "sprites/demo.csprite", cx + 200, cy + 150, 24),
                                 tileAt(5, "fx", cx + 150, cy - 150, 40), tileAt(0, "x", cx, cy, 10)});
  runLua("done = nil map:SetEditorMode(true) "
         "map:asyncLoadTerrainFile('maps/ed.terrain', function(r) done = r end, function() end)");
  ASSERT_TRUE(frameUntil("done == true"));
  MapInstance* map = MapInstance::current();
  const auto& tiles = map->tiles();
  ASSERT_EQ(tiles.size(), 4u);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!(tiles[0].node && tiles[1].node && tiles[0].node->getContentSize().width > 0) &&
         std::chrono::steady_clock::now() < deadline) {
    step();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::vector<uint32_t> infos;
  for (size_t i : {0u, 1u, 2u}) {
    SCOPED_TRACE(tiles[i].name);
    ASSERT_TRUE(tiles[i].node);
    const uint32_t info = static_cast<uint32_t>(luaNumber("map:GetTilePickInfo('" + tiles[i].name + "')"));
    EXPECT_EQ(tiles[i].node->getPickInfo(), info);
    EXPECT_EQ(tiles[i].node->getPickType(), MapInstance::kEditorPickType);
    EXPECT_EQ(tiles[i].node->getDynamicZOrderType(), 0);
    infos.push_back(info);
  }
  std::sort(infos.begin(), infos.end());
  EXPECT_EQ(infos, (std::vector<uint32_t>{1, 2, 3}));  // one each, the type-0 tile has the fourth
  EXPECT_EQ(luaNumber("map:GetTilePickInfo('nothing')"), 0);
  EXPECT_EQ(luaNumber("map:GetPickObject(100, 100, 1)"), 0);  // depth-keyed nodes only
  // The scene's own picking at the animation's place reports its info.
  runLua("picked = nil scene:setPickHandler(function(t, info) picked = t and (t .. ' ' .. info) or 'none' end) "
         "local p = scene:worldToScreen(" + std::to_string(cx - 150) + ", " + std::to_string(cy) + ") "
         "scene:asyncIntersectQuery(p.x, p.y, 1)");
  steps(2);
  EXPECT_EQ(luaString("tostring(picked)"), "1 " + std::to_string(tiles[0].node->getPickInfo()));
  runLua("map:ClearAllTile(false)");
  EXPECT_EQ(luaNumber("map:GetTilePickInfo('" + std::string("ter_sprite_1") + "')"), 0);
  checkMap();
}

// A 10 x 10 grid of animated-sprite tiles over a 3000 x 3000 map, the camera
// on a scripted path: after every frame a tile has a node exactly when its
// box meets the view box the frame used.
TEST_F(MapInstanceLoadTest, TileNodesFollowTheViewOnACameraPath) {
  TerrainFileData file;
  file.selector = 1;
  file.sliceSize = 256;
  file.sceneWidth = 3000;
  file.sceneHeight = 3000;
  file.directory = "maps/grid/";
  file.zoneCols = 50;
  file.zoneRows = 100;
  file.planes.assign(3u * 50 * 100, 1);
  for (int i = 0; i < 100; ++i) {
    TerrainTileRecord r;
    r.type = 1;
    r.resourceName = "sprites/none.csprite";
    r.x = 150 + 300 * (i % 10);
    r.y = 150 + 300 * (i / 10);
    r.left = r.x - 40;
    r.right = r.x + 40;
    r.top = r.y - 60;
    r.bottom = r.y + 20;
    file.sprites.push_back(r);
  }
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(writeTerrainFile(file, bytes, error)) << error;
  writeFile(assets() + "/maps/grid.terrain", std::string(bytes.begin(), bytes.end()));
  runLua("done = nil map:asyncLoadTerrainFile('maps/grid.terrain', function(r) done = r end, function() end)");
  ASSERT_TRUE(frameUntil("done ~= nil"));
  MapInstance* map = MapInstance::current();
  int withNode = 0, without = 0;
  for (int frame = 0; frame < 60; ++frame) {
    runLua("scene:getCamera():setEyeXY(" + std::to_string(-500 + frame * 70) + ", " +
           std::to_string(3200 - frame * 55) + ")");
    step();
    const SweepAndPrune::AABB& v = map->viewBox();
    for (const TerrianSegInfo& t : map->tiles()) {
      const bool meets = t.box.maxX >= v.minX && v.maxX >= t.box.minX && t.box.maxY >= v.minY && v.maxY >= t.box.minY;
      ASSERT_EQ(t.node != nullptr, meets) << "frame " << frame << " tile " << t.name;
      (meets ? withNode : without)++;
    }
    ASSERT_EQ(map->validate(), "");
  }
  EXPECT_GT(withNode, 0);
  EXPECT_GT(without, 0);
}

}  // namespace
}  // namespace kiln::test
