// Terrain files from the independent Python writer, read through the real
// resource service on a director loop: the exact calls on the target, the
// block file late, missing or first, the finish argument, and a loader
// ended from inside its own finish.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "engine/script/LuaEngine.h"
#include "engine/script/LuaStack.h"
#include "map/ITerrianLoadCallBack.h"
#include "map/TerrainCallLog.h"
#include "map/TerrainResLoader.h"
#include "resource/ResService.h"
#include "support/TestSupport.h"

namespace kiln {
namespace {

// A missing fixture reads as an empty string, so comparisons against it fail on content, not on
// opening the file.
std::string fixture(const std::string& name) { return test::readFile(std::string(KILN_TERRAIN_FIXTURES) + "/" + name); }

// Yields one case per non-empty line. A missing list gives no names at all, which the count check
// in the layout test catches.
std::vector<std::string> caseNames() {
  std::vector<std::string> names;
  std::istringstream in(fixture("cases.txt"));
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) names.push_back(line);
  return names;
}

// Counts the loader's calls. Free() only counts and does not delete, so a test can keep the object
// on its stack and read the counters after the loader has let go of it.
class RecordingCallback final : public ITerrianLoadCallBack {
 public:
  std::function<void(bool)> onFinish;
  int finishes = 0, frees = 0;
  bool installed = false;
  void LoadTerrianFinish(bool mapDataInstalled) override {
    ++finishes;
    installed = mapDataInstalled;
    // Runs last, after the counters are set, because the hook may destroy the loader or start
    // another load.
    if (onFinish) onFinish(mapDataInstalled);
  }
  void LoadTerrianProgress(int32_t, int32_t, float) override {}
  void Free() override { ++frees; }
  ~RecordingCallback() override = default;
};

class TerrainLoaderTest : public test::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    writeScript("main", "function Start() end\nfunction Update() end\nfunction Stop() end\n");
    for (const std::string& name : caseNames()) {
      test::writeFile(assets() + "/maps/" + name + ".terrain", fixture(name + ".terrain"));
      const std::string block = std::string(KILN_TERRAIN_FIXTURES) + "/" + name + ".block";
      // The block file is optional. Without this check readFile() would return "" and an empty
      // block file would be written where the case means to have none.
      if (std::ifstream(block).good()) test::writeFile(assets() + "/maps/" + name + ".block", test::readFile(block));
    }
    // launch() runs the script "main", so the script and the map files are written before it.
    launch();
    step();
  }
  void TearDown() override {
    // The loader holds pointers to calls_ and the resource service, so it goes before the engine
    // does. loader_ is null here when a test has already destroyed it.
    TerrainResLoader::destroy(loader_);
    loader_ = nullptr;
    EngineFixture::TearDown();
  }
  // Created on first use. After a test destroys the loader and clears loader_, the next call
  // builds a new one on the same call log.
  TerrainResLoader& loader() {
    if (!loader_) loader_ = new TerrainResLoader(&calls_, ResService::getInstance());
    return *loader_;
  }
  // Steps the engine until done() holds. The limit is measured in real time, since the manual
  // clock moves by a fixed 1/60 per step however long a load takes. done() is tested before the
  // deadline, so a result from the last step still counts. The service's own consistency check
  // must stay empty after each step.
  bool frameUntil(const std::function<bool()>& done, double seconds = 10) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      step();
      EXPECT_EQ(ResService::getInstance()->validate(), "");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  TerrainCallLog calls_;
  TerrainResLoader* loader_ = nullptr;
};

TEST_F(TerrainLoaderTest, EveryLayoutDeliversTheWritersCallsInOrder) {
  const auto names = caseNames();
  ASSERT_EQ(names.size(), 6u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // One loader serves all cases, so the log is emptied to compare this case's calls alone.
    calls_.clear();
    RecordingCallback cb;
    loader().asyncLoad("maps/" + name + ".terrain", &cb);
    ASSERT_TRUE(frameUntil([&] { return cb.finishes > 0; }));
    EXPECT_EQ(calls_.text(), fixture(name + ".expected"));
    EXPECT_TRUE(cb.installed);
    // frameUntil() returns only after a whole step, so the callback must have been freed in the
    // same step that finished it.
    EXPECT_EQ(cb.frees, 1);
    EXPECT_FALSE(loader().isPending());
  }
}

TEST_F(TerrainLoaderTest, SliceNamesFollowTheNormalisedDirectory) {
  RecordingCallback cb;
  loader().asyncLoad("maps/sel0.terrain", &cb);
  ASSERT_TRUE(frameUntil([&] { return cb.finishes > 0; }));
  const SGlobalTerrainData& d = calls_.terrainData();
  EXPECT_EQ(d.directory, "maps/m1/");
  EXPECT_EQ(d.sliceName(1, 1), "maps/m1/0101.csprite");
  // The file name is row then column, two digits each: column 5, row 4 gives "0405".
  EXPECT_EQ(d.sliceName(5, 4), "maps/m1/0405.csprite");
  SGlobalTerrainData top = d;
  // With the flag cleared, rows count from the other edge: row 1 of 4 becomes 4 - 1 + 1 = 4, hence
  // "0401". The edits are made on a copy, so the logged data stays as delivered.
  top.flags = 0;
  EXPECT_EQ(top.sliceName(1, 1), "maps/m1/0401.csprite") << "rows from the top";
  top.rows = 120;
  EXPECT_EQ(top.sliceName(101, 1), "maps/m1/120101.csprite") << "three digits are kept whole";
}

TEST_F(TerrainLoaderTest, BlockFileLateMissingOrFirst) {
  struct Case {
    const char* main;
    const char* block;
    bool direct;  // the block's bytes handed over before the main file arrives
    const char* expected;
    // Null means the log is not checked for this case.
    const char* logLine;
    bool installed;
  };
  const Case cases[] = {
      {"sel0", "maps/sel0.block", false, "sel0.expected_block", nullptr, true},
      {"sel1", "maps/sel1.block", false, "sel1.expected_block", nullptr, true},
      {"sel0", "maps/none.block", false, "sel0.expected", "Can't Find Terrain block data!", true},
      {"sel1", "maps/none.block", true, "sel1.expected_block", nullptr, true},
      {"none", "maps/none.block", true, nullptr, "Terrain block file maps/none.block ignored", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.main) + " " + c.block + (c.direct ? " first" : ""));
    calls_.clear();
    // Otherwise a line logged by an earlier case could satisfy this one's check.
    logs().clear();
    RecordingCallback cb;
    loader().asyncLoad(std::string("maps/") + c.main + ".terrain", &cb, c.block);
    if (c.direct) {
      // These bytes die at the end of this block, before the main file arrives, so the expected
      // block calls can only appear if the loader took a copy.
      const std::string bytes = fixture("sel1.block");
      ResLoadInfo info;
      info.data = reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data()));
      info.size = static_cast<uint32_t>(bytes.size());
      // Plays the service's part, using the id of the block request the loader has just made.
      loader().OperationCompleted(loader().blockRequestId(), info);
      EXPECT_EQ(cb.finishes, 0) << "the main file is still pending";
      EXPECT_TRUE(calls_.lines().empty()) << "held until the main file sets cols and rows";
    }
    ASSERT_TRUE(frameUntil([&] { return cb.finishes > 0; }));
    // Where the main file is missing there is no expected text; the target may have seen no calls
    // or exactly two.
    if (c.expected) EXPECT_EQ(calls_.text(), fixture(c.expected));
    else EXPECT_TRUE(calls_.lines().empty() || calls_.lines().size() == 2) << calls_.text();
    if (c.logLine) {
      EXPECT_TRUE(logs().contains(c.logLine));
    }
    EXPECT_EQ(cb.installed, c.installed);
    EXPECT_EQ(cb.finishes, 1);
    EXPECT_EQ(cb.frees, 1);
  }
}

TEST_F(TerrainLoaderTest, MissingAndRejectedFilesStillFinishWithFalse) {
  // Of the 40 bytes, 12 are the file header, which leaves 28 bytes of a compressed body that
  // cannot be inflated to its end.
  test::writeFile(assets() + "/maps/short.terrain", fixture("sel1.terrain").substr(0, 40));
  struct Case {
    const char* path;
    const char* logLine;
  };
  const Case cases[] = {
      {"maps/none.terrain", "Can't Find Terrain Data!"},
      {"maps/short.terrain", "Terrain file maps/short.terrain rejected: the body is not a complete zlib stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    calls_.clear();
    RecordingCallback cb;
    loader().asyncLoad(c.path, &cb);
    ASSERT_TRUE(frameUntil([&] { return cb.finishes > 0; }));
    EXPECT_TRUE(logs().contains(c.logLine));
    EXPECT_FALSE(cb.installed);
    EXPECT_EQ(cb.frees, 1);
    // rfind at position 0 is a prefix test: the target may be asked for its logic tile size, but
    // nothing may be set on it.
    for (const std::string& line : calls_.lines())
      EXPECT_EQ(line.rfind("GetLogicTile", 0), 0u) << "nothing installed: " << line;
  }
}

TEST_F(TerrainLoaderTest, FinishMayEndOrReuseTheLoader) {
  // Destroyed from inside finish: deleted after the service's last call.
  RecordingCallback first;
  // loader_ is cleared along with the object, so TearDown does not destroy it a second time.
  first.onFinish = [&](bool) {
    TerrainResLoader::destroy(loader_);
    loader_ = nullptr;
  };
  loader().asyncLoad("maps/sel0.terrain", &first, "maps/sel0.block");
  ASSERT_TRUE(frameUntil([&] { return first.finishes > 0; }));
  EXPECT_EQ(loader_, nullptr);
  EXPECT_EQ(first.frees, 1);
  // Further frames give a deferred deletion time to run and would expose a late call on the dead
  // loader.
  steps(3);

  // Reused from inside finish: the second load runs to its own finish.
  RecordingCallback second, third;
  second.onFinish = [&](bool) { loader().asyncLoad("maps/sel1.terrain", &third); };
  loader().asyncLoad("maps/sel12.terrain", &second);
  ASSERT_TRUE(frameUntil([&] { return third.finishes > 0; }));
  // The new load starts while second's finish is still running, so the loader must free second and
  // not the callback that has just taken its place.
  EXPECT_EQ(second.frees, 1);
  EXPECT_EQ(third.frees, 1);
  EXPECT_TRUE(third.installed);
  EXPECT_EQ(ResService::getInstance()->pendingRequestCount(), 0u);
}

TEST_F(TerrainLoaderTest, DestroyedWhilePendingOrInsideTheServicesCall) {
  RecordingCallback pending;
  loader().asyncLoad("maps/sel0.terrain", &pending, "maps/sel0.block");
  TerrainResLoader::destroy(loader_);
  loader_ = nullptr;
  // Checked before any step: destroying frees the callback at once, without waiting for the
  // service.
  EXPECT_EQ(pending.frees, 1);
  steps(5);
  EXPECT_EQ(pending.finishes, 0);
  EXPECT_EQ(ResService::getInstance()->pendingRequestCount(), 0u);

  // Ended while the block file is still pending, from the main file's
  // delivery (the target is told nothing more).
  RecordingCallback first;
  loader().asyncLoad("maps/sel1.terrain", &first, "maps/sel1.block");
  ResLoadInfo info;
  const std::string bytes = fixture("sel1.terrain");
  info.data = reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data()));
  info.size = static_cast<uint32_t>(bytes.size());
  // Delivers the main file by hand while the service still holds both requests. The load stays
  // open because the block file has not come.
  loader().OperationCompleted(loader().mainRequestId(), info);
  TerrainResLoader::destroy(loader_);
  loader_ = nullptr;
  steps(5);
  EXPECT_EQ(first.finishes, 0);
  EXPECT_EQ(first.frees, 1);
}

// Unlike destroy, Stop() leaves the loader itself usable and frees the callback straight away. The
// steps after it let late results arrive, and these must reach neither the callback nor the
// target.
TEST_F(TerrainLoaderTest, StopFreesTheCallbackWithoutFinishing) {
  RecordingCallback cb;
  loader().asyncLoad("maps/sel0.terrain", &cb, "maps/sel0.block");
  loader().Stop();
  EXPECT_EQ(cb.frees, 1);
  EXPECT_FALSE(loader().isPending());
  steps(5);
  EXPECT_EQ(cb.finishes, 0);
  EXPECT_TRUE(calls_.lines().empty());
}

TEST_F(TerrainLoaderTest, ScriptCallbackCallsItsHandlersAndTellsALiveTarget) {
  runLua("finished = 'no'\nfunction onTerrainDone(ok) finished = tostring(ok) end\n");
  LuaStack* stack = LuaEngine::getInstance()->getLuaStack();
  lua_State* L = stack->getLuaState();
  lua_getglobal(L, "onTerrainDone");
  // The reference keeps the function reachable from C++ once the stack copy is popped; 0 would
  // mean no handler.
  const int handler = stack->refFunction(-1);
  lua_pop(L, 1);
  ASSERT_NE(handler, 0);
  loader().asyncLoad("maps/none.terrain", new ScriptTerrianLoadCallBack(handler, 0, &calls_));
  // There is no counter to watch here, so the wait is on the Lua global, which starts as 'no'.
  ASSERT_TRUE(frameUntil([&] { return luaString("finished") != "no"; }));
  EXPECT_EQ(luaString("finished"), "false");
  ASSERT_FALSE(calls_.lines().empty());
  // The target is told that loading ended even though the file was missing.
  EXPECT_EQ(calls_.lines().back(), "OnLoadedTerrainData");

  // A target that is gone is not told.
  auto* gone = new TerrainCallLog;
  // Both handlers are 0, so the deleted target is the only thing this finish could still reach.
  auto* cb = new ScriptTerrianLoadCallBack(0, 0, gone);
  delete gone;
  cb->LoadTerrianFinish(true);
  cb->Free();
}

}  // namespace
}  // namespace kiln
