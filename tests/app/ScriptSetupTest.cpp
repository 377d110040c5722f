// The script state: loader, "md5", "bit", "snapshot", print and the launch order.
#include <unistd.h>

#include <cstdlib>

#include "app/ScriptLoader.h"
#include "engine/crashreport/CrashReport.h"
#include "engine/script/LuaEngine.h"
#include "support/TestSupport.h"

namespace kiln {
namespace {

// Launches the application on scripts written for each test and inspects the resulting Lua state
// from outside. SetUp writes a small main script; a test adds its own module files before calling
// launch, then reads values back with luaString and luaNumber or runs more code with runLua. The
// order matters for whatever is read during the launch, such as main itself and the Lua path
// variables. Log and crash-reporter checks cover what script code cannot see.
class ScriptSetupTest : public test::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    writeScript("main", "started = false\nfunction Start() started = true end\n");
  }
};

// main sets started to false while it loads and only Start makes it true, so "true" shows that the
// file was run and that Start was called afterwards.
TEST_F(ScriptSetupTest, LaunchLoadsMainAndCallsStart) {
  launch();
  EXPECT_EQ(luaString("started"), "true");
  EXPECT_TRUE(CrashReport::isInitialised());
  EXPECT_EQ(CrashReport::appId().size(), 10u);
}

// Each dot becomes a directory separator. The 300-letter name must come back whole, 8 + 300 + 4 =
// 312 characters with the prefix and suffix, so a fixed buffer that cuts long names would fail
// here.
TEST_F(ScriptSetupTest, ModuleNamesBecomePathsUnderScripts) {
  EXPECT_EQ(scriptPathForModule("main"), "scripts/main.lua");
  EXPECT_EQ(scriptPathForModule("ui.main.panel"), "scripts/ui/main/panel.lua");
  std::string longName(300, 'a');
  EXPECT_EQ(scriptPathForModule(longName.c_str()), "scripts/" + longName + ".lua");
}

TEST_F(ScriptSetupTest, LoaderCasesAsATable) {
  writeScript("ui.main.panel", "return 'panel'");
  // The three leading bytes are the UTF-8 byte order mark. The loader has to skip them, because
  // the Lua parser would reject them as a syntax error.
  test::writeFile(assets() + "/scripts/bom.lua", "\xEF\xBB\xBFreturn 'bom'");
  test::writeFile(assets() + "/scripts/tiny.lua", "x=1");
  test::writeFile(assets() + "/scripts/broken.lua", "return = 1");
  test::writeFile(assets() + "/scripts/empty.lua", "");
  launch();
  struct Case {
    const char* module;
    const char* result;    // the value require returned, or the error text part
    const char* logLine;   // expected in the log, or null
  };
  const Case cases[] = {
      {"ui.main.panel", "panel", nullptr},
      {"bom", "bom", nullptr},
      {"missing.module", "module 'missing.module' not found", "can not get file data of scripts/missing/module.lua"},
      {"tiny", "module 'tiny' not found", nullptr},  // three bytes or fewer count as missing
      {"broken", "error loading module broken from file scripts/broken.lua :", nullptr},
      {"empty", "true", nullptr},  // an empty file is a module that does nothing
  };
  for (const Case& c : cases) {
    // Cleared for each case, so that an expected line must come from this module's own require.
    logs().clear();
    // select(2, ...) drops pcall's status and leaves either the module's value or the error text,
    // so one substring check serves both kinds of case. The empty file gives "true" because
    // require returns that for a module without a value of its own.
    const std::string got =
        luaString("select(2, pcall(function() return require('" + std::string(c.module) + "') end))");
    EXPECT_NE(got.find(c.result), std::string::npos) << c.module << " gave " << got;
    if (c.logLine) {
      EXPECT_TRUE(logs().contains(c.logLine)) << c.module;
    }
  }
  EXPECT_FALSE(logs().contains("can not get file data of scripts/tiny.lua"));
}

// Modules come only from the game's own places, never from the working
// directory (as Lua source or as a native library), whatever LUA_PATH and
// LUA_CPATH say.
TEST_F(ScriptSetupTest, ModulesNeverLoadFromTheWorkingDirectory) {
  // Both directories hold the same bait: a Lua module, a file posing as a native library, and a
  // Lua file of that same name. Either Lua file would set ran_stray if it ran.
  test::TempDir cwd, elsewhere;
  for (const test::TempDir* dir : {&cwd, &elsewhere}) {
    test::writeFile(dir->file("stray.lua"), "ran_stray = true return 'stray'");
    test::writeFile(dir->file("native.so"), "not a library");
    test::writeFile(dir->file("native.lua"), "ran_stray = true return 'native'");
  }
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(cwd.path().c_str()), 0);
  // Set before launch because Lua reads these variables when its package library opens. The
  // trailing ";;" stands for the default path, which in stock Lua includes the working directory.
  setenv("LUA_PATH", (elsewhere.path() + "/?.lua;;").c_str(), 1);
  setenv("LUA_CPATH", (elsewhere.path() + "/?.so;;").c_str(), 1);
  launch();
  for (const char* module : {"stray", "native"}) {
    const std::string got =
        luaString("select(2, pcall(function() return require('" + std::string(module) + "') end))");
    EXPECT_NE(got.find("module '" + std::string(module) + "' not found"), std::string::npos) << got;
    // Opening native.so would fail with an "error loading" message, so its absence shows that the
    // file was not even tried.
    EXPECT_EQ(got.find("error loading"), std::string::npos) << got;
  }
  EXPECT_EQ(luaString("ran_stray"), "nil");
  // Stock Lua 5.1 has four loaders, among them two for native libraries.
  EXPECT_EQ(luaNumber("#package.loaders"), 2);
  EXPECT_EQ(luaString("package.path .. '|' .. package.cpath"), "|");
  unsetenv("LUA_PATH");
  unsetenv("LUA_CPATH");
  // The working directory belongs to the whole process, so it is put back for later tests before
  // the temporary directories go away.
  ASSERT_EQ(chdir(previous), 0);
}

TEST_F(ScriptSetupTest, Md5DigestsAsATable) {
  launch();
  struct Case {
    const char* expression;
    const char* digest;
  };
  // Digests are upper-case hex, and a value that is neither string nor number gives an empty
  // string instead of an error. The doubled backslash leaves \0 for Lua to read; a real NUL in the
  // C++ literal would cut the expression short.
  const Case cases[] = {
      {"md5('')", "D41D8CD98F00B204E9800998ECF8427E"},
      {"md5('abc')", "900150983CD24FB0D6963F7D28E17F72"},
      {"md5('The quick brown fox jumps over the lazy dog')", "9E107D9D372BB6826BD81D3542A419D6"},
      {"md5(12)", "C20AD4D76FE97759AA27A0C99BFF6710"},   // numbers are hashed as their text
      {"md5('ab\\0cd')", "187EF4436122D1CC2F40DC2B92F0EBA0"},  // up to the first NUL: "ab"
      {"md5({})", ""},
      {"md5(nil)", ""},
      {"md5()", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(luaString(c.expression), c.digest) << c.expression;
}

TEST_F(ScriptSetupTest, BitOperationsAreTheBitOpInterface) {
  launch();
  struct Case {
    const char* expression;
    double value;
  };
  // Results are signed 32-bit numbers: 0xffffffff becomes -1, 2^32 + 5 wraps to 5, and 1 shifted
  // left by 31 is -2147483648. rshift fills with zeros, so -1 shifted by 28 leaves 15, while
  // arshift keeps the sign and turns -16 into -4.
  const Case cases[] = {
      {"bit.tobit(0xffffffff)", -1},       {"bit.tobit(2^32 + 5)", 5},
      {"bit.band(0xff, 0x0f)", 15},        {"bit.bor(1, 2, 4)", 7},
      {"bit.bxor(5, 3)", 6},               {"bit.bnot(0)", -1},
      {"bit.lshift(1, 31)", -2147483648.0}, {"bit.rshift(-1, 28)", 15},
      {"bit.arshift(-16, 2)", -4},         {"bit.rol(0x12345678, 8)", 0x34567812},
      {"bit.ror(0x12345678, 8)", 0x78123456}, {"bit.bswap(0x12345678)", 0x78563412},
  };
  for (const Case& c : cases) EXPECT_EQ(luaNumber(c.expression), c.value) << c.expression;
  EXPECT_EQ(luaString("bit.tohex(255, 4)"), "00ff");
}

TEST_F(ScriptSetupTest, SnapshotDescribesReachableObjects) {
  launch();
  // The search for " : inner" is a plain one, without patterns. Clearing package.loaded.snapshot
  // makes the coroutine's require open the module again instead of returning the cached one; that
  // is refused outside the main thread, and resume hands back the error text.
  runLua(R"(
    leaky = { name = "leaky" }
    holder = { inner = leaky }
    local snapshot = require "snapshot"
    shot = snapshot()
    found = shot[leaky] ~= nil  -- keys are the objects' addresses as light userdata, not the objects
    for k, v in pairs(shot) do
      if type(k) ~= "userdata" then bad = true end
      if v:find(" : inner\n", 1, true) then innerLine = v end
    end
    co = coroutine.create(function() return require "snapshot" end)
    package.loaded.snapshot = nil
    ok, err = coroutine.resume(co)
  )");
  EXPECT_EQ(luaString("bad"), "nil");
  EXPECT_NE(luaString("innerLine"), "nil") << "the table held by holder.inner names its referrer and field";
  EXPECT_EQ(luaString("innerLine:sub(1, 5)"), "table");
  EXPECT_NE(luaString("err").find("Must require in main thread"), std::string::npos);
  EXPECT_EQ(luaString("type(debug.getregistry().mainthread)"), "thread");
}

// The chain has 200,001 tables, deep and its 200,000 successors, each reachable only through the
// one before. A walk that recursed once per link could run out of C stack; the count also shows
// that the walk did not stop early.
TEST_F(ScriptSetupTest, SnapshotSurvivesDeepStructures) {
  launch();
  runLua(R"(
    deep = {}
    local t = deep
    for i = 1, 200000 do t.next = {}; t = t.next end
    local n = 0
    for _ in pairs(require("snapshot")()) do n = n + 1 end
    count = n
  )");
  EXPECT_GT(luaNumber("count"), 200000);
}

TEST_F(ScriptSetupTest, PrintGoesToTheLogAndErrorsReachTheCrashReporter) {
  launch();
  runLua("print('hello', 1, nil, true)");
  EXPECT_TRUE(logs().contains("hello\t1\tnil\ttrue"));
  // Taken first so that only the error raised next is counted. The size is then asserted before
  // back() is used, which is undefined on an empty list.
  const size_t before = CrashReport::scriptErrors().size();
  LuaEngine::getInstance()->getLuaStack()->executeString("error('reported')");
  EXPECT_TRUE(logs().contains("[LUA ERROR]"));
  ASSERT_EQ(CrashReport::scriptErrors().size(), before + 1);
  EXPECT_NE(CrashReport::scriptErrors().back().find("reported"), std::string::npos);
  EXPECT_EQ(luaNumber("CrashReport.errorCount()"), static_cast<double>(before + 1));
}

}  // namespace
}  // namespace kiln
