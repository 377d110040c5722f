// The map instance through its script class against independent answers:
// enter and leave sequences against tools/aoi-replay fed the same boxes, and
// the walk queries against the Python reference of the path rules
// (tests/pathfind/astar_reference.py), on random grids loaded from terrain
// files.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "map/MapInstance.h"
#include "map/TerrainWriter.h"
#include "support/TestSupport.h"

namespace kiln::test {
namespace {

// Event text is built as "kind a b" joined by commas. The replay side below builds the same form
// by hand, so a change to the separators here must be made there too. drain() also empties the
// list, so each call returns only what was raised since the last one.
const char* const kSetup = R"(
scene = GameScene:create()
Director:getInstance():runWithScene(scene)
events = {}
function record(kind) return function(a, b) events[#events + 1] = kind .. " " .. a .. " " .. b end end
function drain() local s = table.concat(events, ",") events = {} return s end
function centre()
  local r = scene:GetVisibleWorldRect()
  return {x = r.x + r.width / 2, y = r.y + r.height / 2}
end
)";

class MapReferenceTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    writeScript("main", "function Start() end function Update() end function Stop() end");
    launch();
    runLua(kSetup);
    step();
    step();
  }
  // The condition is a Lua expression, tested before the first frame and again after each one, so
  // one that already holds runs no frame. The limit is real time, not frames, and the short sleep
  // lets work outside the frame loop get on between steps.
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

// Returns what the command wrote to standard output, or an empty string if it could not be
// started. The exit status is dropped, so callers notice a failed command by too few lines in the
// output.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

std::string boxText(const SweepAndPrune::AABB& b) {
  char text[256];
  // Nine significant digits bring any float back exactly when read again, so the replay works on
  // the same box and not on a rounded one. Six such numbers take about a hundred characters at
  // most, well within the buffer.
  std::snprintf(text, sizeof text, "%.9g %.9g %.9g %.9g %.9g %.9g", b.minX, b.minY, b.minZ, b.maxX, b.maxY, b.maxZ);
  return text;
}

// Random frames of objects and zones (types 1, 2, 0 and 5) made and deleted,
// a wandering role and a drifting camera: each frame's script events equal
// the replayed report's pairs, read as the map reads them.
TEST_F(MapReferenceTest, EnterAndLeaveSequencesMatchAoiReplay) {
  runLua("map = MapInstance:create(scene, Director:getInstance():getScheduler())\n"
         "map:setObjectAOICallback(record('enter'), record('leave'), record('zenter'), record('zleave'))\n"
         "handles = {}");
  MapInstance* map = MapInstance::current();
  ASSERT_NE(map, nullptr);
  // Cut to whole numbers so that every object and role box made from them is written to the replay
  // without rounding.
  const int cx = static_cast<int>(luaNumber("centre().x")), cy = static_cast<int>(luaNumber("centre().y"));
  std::ostringstream replay;
  // The view's box and the role's, as the map registers them.
  replay << "add 0 4 8 0 0 0 0 0 0\nadd 0 16 32 0 0 0 0 0 0\n";
  // One string of drained events per frame, compared with the replay's reports by position.
  std::vector<std::string> mapFrames;
  std::vector<int> live;     // object indices not deleted
  std::vector<int> kinds;    // type of each object index
  std::mt19937 rng(23);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int nonEmpty = 0, roleX = 0, roleY = 0;
  for (int frame = 0; frame < 90; ++frame) {
    const int ops = pick(0, 4);
    for (int op = 0; op < ops; ++op) {
      // 0 to 4 create, 5 and 6 delete, 7 to 9 move the role and 10 creates a zone at the role's
      // edge. While nothing is live, every draw creates, so the delete branch always has something
      // to pick.
      const int what = pick(0, 10);
      if (what < 5 || what == 10 || live.empty()) {
        static const int kTypes[] = {1, 1, 2, 2, 0, 5};
        const int type = what == 10 ? 2 : kTypes[pick(0, 5)];
        const int index = static_cast<int>(kinds.size());
        int x = cx + pick(-1400, 1400), y = cy + pick(-900, 900), hx = pick(1, 120), hy = pick(1, 120);
        if (what == 10) {  // a zone at an edge of the role's box, touching or one unit off
          // The role's box ends at roleX + 30, so the zone's left edge lands on it or one past it.
          // With roleX 100 and hx 10, x is 140 or 141 and the left edge 130 or 131. If the two
          // sides treated touching boxes differently, these zones would show it.
          x = roleX + 30 + hx + pick(0, 1);
          y = roleY + pick(-20, 20);
        }
        // The type goes in twice: the second argument comes back as the event's second number,
        // while the last one decides between object and zone.
        runLua("handles[" + std::to_string(index) + "] = map:CreateObjectInfo(" + std::to_string(index) + ", " +
               std::to_string(type) + ", {x = " + std::to_string(x) + ", y = " + std::to_string(y) + "}, {x = " +
               std::to_string(hx) + ", y = " + std::to_string(hy) + "}, " + std::to_string(type) + ")");
        // The replay names a box by this word: the index in the low bits and one high bit for
        // object or zone. Index 5 gives 1073741829 as an object and 536870917 as a zone. The high
        // bit also keeps index 0 apart from the view and the role, whose word is 0.
        const uint32_t user = static_cast<uint32_t>(index) | (type == 1 ? 1u << 30 : 1u << 29);
        // The two numbers after the word mirror those of the view (4 8) for objects and of the
        // role (16 32) for zones, so objects pair with the view only and zones with the role only.
        replay << "add " << user << (type == 1 ? " 8 4 " : " 32 16 ") << x - hx << ' ' << y - hy << " 0 " << x + hx
               << ' ' << y + hy << " 0\n";
        // Never shrinks, even on delete: the position is the object's index, and a leave reported
        // after the delete still needs its type.
        kinds.push_back(type);
        live.push_back(index);
      } else if (what < 7) {
        const size_t k = static_cast<size_t>(pick(0, static_cast<int>(live.size()) - 1));
        const int index = live[k];
        live.erase(live.begin() + static_cast<std::ptrdiff_t>(k));
        runLua("assert(map:DelObjectInfo(handles[" + std::to_string(index) + "]))");
        // The Lua table keeps a deleted object's handle, so it can still be read here and when the
        // handles are compared at the end.
        replay << "remove " << static_cast<uint32_t>(luaNumber("handles[" + std::to_string(index) + "]")) << "\n";
      } else {
        const int x = cx + pick(-1200, 1200), y = cy + pick(-800, 800);
        roleX = x;
        roleY = y;
        runLua("map:SetMainRolePos(" + std::to_string(x) + ", " + std::to_string(y) + ")");
        // The role's box reaches 30 to each side and 15 up from its position: at (100, 200) it is
        // 70 200 to 130 215. Handle 1 is the second box added.
        replay << "update 1 " << x - 30 << ' ' << y << " 0 " << x + 30 << ' ' << y + 15 << " 0\n";
      }
    }
    runLua("scene:getCamera():setEyeXY(" + std::to_string(cx + pick(-500, 500)) + ", " +
           std::to_string(cy + pick(-300, 300)) + ")");
    step();
    // The view box is read after the step, so the replay gets the one this frame used, and it is
    // written before the report that must match the frame.
    replay << "update 0 " << boxText(map->viewBox()) << "\nreport\n";
    mapFrames.push_back(luaString("drain()"));
    nonEmpty += mapFrames.back().empty() ? 0 : 1;
    ASSERT_EQ(map->validate(), "");
  }
  TempDir dir;
  writeFile(dir.path() + "/frames.txt", replay.str());
  std::istringstream out(run(std::string(KILN_AOI_REPLAY) + " " + dir.path() + "/frames.txt"));
  std::string line, events;
  size_t frame = 0, objectHandles = 0;
  while (std::getline(out, line)) {
    std::istringstream w(line);
    std::string word;
    w >> word;
    if (word == "handle") {
      uint32_t handle;
      w >> handle;
      // The view, the role, then each object with the handle the script got.
      if (objectHandles >= 2) {
        // The first two handles belong to the view and the role, so the third one printed is
        // object 0. This holds only because both sides add their boxes in the same order.
        EXPECT_EQ(handle, static_cast<uint32_t>(luaNumber("handles[" + std::to_string(objectHandles - 2) + "]")));
      } else {
        EXPECT_EQ(handle, objectHandles);  // the replay's updates name them 0 and 1
      }
      ++objectHandles;
    } else if (word == "create" || word == "delete") {
      uint32_t a, b;
      w >> a >> b;
      // Exactly one side must be an object or zone. Pairs of two of them, or of the view with the
      // role, raise no script event.
      if ((a != 0) == (b != 0)) continue;
      const uint32_t u = a ? a : b, index = u & MapInstance::kIndexMask;
      const bool object = (u & MapInstance::kObjectBit) != 0;
      const char* kind = word == "create" ? (object ? "enter" : "zenter") : (object ? "leave" : "zleave");
      // Rebuilds the text that record() and drain() make, for example "enter 5 1,zleave 7 2".
      events += (events.empty() ? "" : ",") + std::string(kind) + " " + std::to_string(index) + " " +
                std::to_string(kinds.at(index));
    } else if (word == "pairs") {
      // A "pairs" line closes one report. The check comes first so that surplus reports fail here
      // instead of reading past the recorded frames.
      ASSERT_LT(frame, mapFrames.size());
      EXPECT_EQ(mapFrames[frame], events) << "frame " << frame;
      events.clear();
      ++frame;
    }
  }
  // Catches a replay that failed or stopped early, which would otherwise leave frames uncompared.
  EXPECT_EQ(frame, mapFrames.size());
  EXPECT_EQ(objectHandles, kinds.size() + 2);
  EXPECT_GT(nonEmpty, 20);  // the frames did raise events
}

// ---------------------------------------------------------------- walk queries

struct Grid {
  int cols, rows;
  std::vector<char> cells;  // '#' blocked, 'J' jump, '.' walkable; cells[y * cols + x]
  char at(int x, int y) const { return cells[static_cast<size_t>(y * cols + x)]; }
};

Grid randomGrid(std::mt19937& rng, int cols, int rows, double walls) {
  Grid g{cols, rows, {}};
  std::uniform_real_distribution<double> u(0, 1);
  for (int i = 0; i < cols * rows; ++i) {
    const double r = u(rng);
    // One draw decides the cell: with walls at 0.16, below 0.16 is blocked, from there to 0.21 is
    // a jump cell and the rest is plain. With walls at 0 about one cell in twenty is still a jump
    // cell.
    g.cells.push_back(r < walls ? '#' : r < walls + 0.05 ? 'J' : '.');
  }
  return g;
}

std::vector<uint8_t> terrainFor(const Grid& g) {
  TerrainFileData file;
  file.selector = 1;
  file.sliceSize = 256;
  file.sceneWidth = g.cols * 60;
  file.sceneHeight = g.rows * 30;
  file.directory = "maps/q/";
  file.zoneCols = g.cols;
  file.zoneRows = g.rows;
  const size_t n = static_cast<size_t>(g.cols * g.rows);
  file.planes.assign(3 * n, 0);
  for (int x = 0; x < g.cols; ++x)
    for (int y = 0; y < g.rows; ++y) {
      // The file's planes run column by column while Grid runs row by row. In a grid of 4 columns
      // and 3 rows, cell (2, 1) is cells[6] but entry 7 of a plane.
      const size_t i = static_cast<size_t>(x * g.rows + y);
      // The first plane marks walkable cells, jump cells included, and the second marks only the
      // jump cells. The third stays zero.
      file.planes[i] = g.at(x, y) == '#' ? 0 : 1;
      file.planes[n + i] = g.at(x, y) == 'J' ? 9 : 0;
    }
  std::vector<uint8_t> bytes;
  std::string error;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot be
  // used in a function that returns one.
  EXPECT_TRUE(writeTerrainFile(file, bytes, error)) << error;
  return bytes;
}

// A query as the reference reads it and as Lua asks the map.
struct Query {
  std::string reference;
  std::string lua;  // an expression giving the answer as a string
  bool point;       // "x y", compared within 1e-3
};

std::string num(double v) {
  std::ostringstream s;
  s.precision(9);
  s << v;
  return s.str();
}

TEST_F(MapReferenceTest, WalkQueriesMatchThePythonReference) {
  // way() receives both results of findWay and prints the steps from last to first: coords {1, 2,
  // 3, 4} with jumps {false, true} give "3,4,1 1,2,0 ". Without a jumps table it gives an empty
  // string, which stands for no path.
  runLua("map = MapInstance:create(scene, Director:getInstance():getScheduler())\n"
         "function pt(p) return string.format('%.6f %.6f', p.x, p.y) end\n"
         "function b(v) return v and '1' or '0' end\n"
         "function way(coords, jumps)\n"
         "  local s = '' jumps = jumps or {}\n"
         "  for i = #jumps, 1, -1 do s = s .. coords[2 * i - 1] .. ',' .. coords[2 * i] .. ',' .. (jumps[i] and 1 or 0) .. ' ' end\n"
         "  return s\n"
         "end");
  std::mt19937 rng(41);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::ostringstream reference;
  std::vector<Query> queries;
  std::vector<std::string> answers;
  const int grids = 8;
  for (int n = 0; n < grids; ++n) {
    // The first grid is long and open, so walks reach their 30-step limit.
    const Grid g = n == 0 ? randomGrid(rng, 64, 6, 0) : randomGrid(rng, pick(4, 30), pick(4, 30), 0.08 * (n % 5));
    const std::string path = "maps/q" + std::to_string(n) + ".terrain";
    const std::vector<uint8_t> bytes = terrainFor(g);
    writeFile(assets() + "/" + path, std::string(bytes.begin(), bytes.end()));
    // done is cleared first, or the previous grid's result would end the wait below at once.
    runLua("done = nil map:asyncLoadTerrainFile('" + path + "', function(r) done = r end, function() end)");
    ASSERT_TRUE(frameUntil("done ~= nil"));
    ASSERT_EQ(luaString("tostring(done)"), "true");
    reference << "grid " << g.cols << ' ' << g.rows << '\n';
    for (int y = 0; y < g.rows; ++y) reference << std::string(&g.cells[static_cast<size_t>(y * g.cols)], g.cols) << '\n';
    // Positions: cells with quarters, a few just outside the grid.
    auto coord = [&](int size) { return pick(-2, size * 4 + 1) / 4.0; };
    auto dirPart = [&] { return pick(-2, 2) / 1.0; };
    std::vector<Query> mine;
    for (int q = 0; q < 60; ++q) {
      const double x0 = coord(g.cols), y0 = coord(g.rows), x1 = coord(g.cols), y1 = coord(g.rows);
      const std::string a = "{x = " + num(x0) + ", y = " + num(y0) + "}", bv = "{x = " + num(x1) + ", y = " + num(y1) + "}";
      const std::string ab = num(x0) + " " + num(y0) + " " + num(x1) + " " + num(y1);
      // Remainders 6 and 7 both fall to the path search. Sixty rounds make 68 queries, since case
      // 0 adds two, and 14 of them are path searches.
      switch (q % 8) {
        case 0:
          mine.push_back({"zone " + num(x0) + " " + num(y0), "tostring(map:GetZoneInfo(" + a + "))", false});
          mine.push_back({"jump " + num(x0) + " " + num(y0), "b(map:IsJumpArea(" + a + "))", false});
          break;
        case 1: mine.push_back({"dda " + ab, "b(map:lineDDA(" + num(x0) + ", " + num(y0) + ", " + num(x1) + ", " + num(y1) + "))", false}); break;
        case 2: mine.push_back({"straight " + ab, "b(map:IsStraightLine(" + a + ", " + bv + "))", false}); break;
        case 3: mine.push_back({"fix " + ab, "pt(map:FixWalkPoint(" + a + ", " + bv + "))", true}); break;
        case 4: {
          const double dx = dirPart(), dy = dirPart();
          mine.push_back({"dir " + num(x0) + " " + num(y0) + " " + num(dx) + " " + num(dy),
                          "pt(map:FindWalkDirPoint(" + a + ", {x = " + num(dx) + ", y = " + num(dy) + "}))", true});
          break;
        }
        case 5: {
          static const double kScales[] = {0.5, 1, 1.5, 2};
          const double s = kScales[pick(0, 3)];
          const int tx = pick(-3, g.cols + 3), ty = pick(-3, g.rows + 3);
          mine.push_back({"end " + num(x0) + " " + num(y0) + " " + std::to_string(tx) + " " + std::to_string(ty) + " " + num(s),
                          "pt(map:FindStraightEnd(" + a + ", {x = " + std::to_string(tx) + ", y = " +
                              std::to_string(ty) + "}, " + num(s) + "))",
                          true});
          break;
        }
        default: {
          const int sx = pick(0, g.cols - 1), sy = pick(0, g.rows - 1), ex = pick(0, g.cols - 1), ey = pick(0, g.rows - 1);
          // Only rounds 7, 23, 39 and 55 pass a distance, from 0.75 to 6; the other searches pass
          // 0.
          const double d = q % 16 == 7 ? pick(1, 8) * 0.75 : 0;
          mine.push_back({"way " + std::to_string(sx) + " " + std::to_string(sy) + " " + std::to_string(ex) + " " +
                              std::to_string(ey) + " " + num(d),
                          "way(map:findWay({x = " + std::to_string(sx) + ", y = " + std::to_string(sy) + "}, {x = " +
                              std::to_string(ex) + ", y = " + std::to_string(ey) + "}, " + num(d) + "))",
                          false});
        }
      }
    }
    for (const Query& q : mine) {
      reference << q.reference << '\n';
      // The map must answer now, while this grid is loaded. The reference gets all grids in one
      // file later, so Python starts only once.
      answers.push_back(luaString(q.lua));
      queries.push_back(q);
    }
  }
  TempDir dir;
  writeFile(dir.path() + "/queries.txt", reference.str());
  std::istringstream out(run("python3 " + std::string(KILN_TESTS_DIR) + "/pathfind/astar_reference.py --queries " +
                             dir.path() + "/queries.txt"));
  std::string line;
  int ways = 0, found = 0;
  for (size_t i = 0; i < queries.size(); ++i) {
    // One line is expected per query, in order. A missing line stops the test, as no later answer
    // could be matched.
    ASSERT_TRUE(std::getline(out, line)) << "the reference stopped at " << queries[i].reference;
    SCOPED_TRACE(queries[i].reference);
    // Points are compared as numbers because the two sides may print the same value differently;
    // all other answers must match as text.
    if (queries[i].point) {
      double rx, ry, mx, my;
      std::istringstream r(line), m(answers[i]);
      ASSERT_TRUE(static_cast<bool>(r >> rx >> ry)) << line;
      ASSERT_TRUE(static_cast<bool>(m >> mx >> my)) << answers[i];
      EXPECT_NEAR(mx, rx, 1e-3);
      EXPECT_NEAR(my, ry, 1e-3);
    } else {
      EXPECT_EQ(answers[i], line);
    }
    if (queries[i].reference.compare(0, 3, "way") == 0) {
      ++ways;
      found += line.empty() ? 0 : 1;
    }
  }
  // Of 112 searches at least 38 must succeed, so the test cannot pass on empty answers from both
  // sides.
  EXPECT_GT(found, ways / 3);  // most searches find a path
}

}  // namespace
}  // namespace kiln::test
