/*
 * Gives each test its own files, clock, log and engine, and takes them down again. SetUp makes the
 * temporary directory first, then swaps in a manual clock and points the file utilities at folders
 * inside that directory. launch() creates the view and application; step() then moves the clock
 * and runs one director iteration, which is how frames and touches make progress. The Lua helpers
 * work on the engine's own state and turn script errors into test failures. TearDown keeps the log
 * listener and the files alive until the engine is gone.
 */
#include "support/TestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/EngineHooks.h"
#include "engine/app/Director.h"
#include "engine/app/GLView.h"
#include "engine/core/Log.h"
#include "engine/core/Thread.h"
#include "engine/io/FileUtils.h"
#include "engine/script/LuaEngine.h"
#include "platform/PlatformGlue.h"

namespace kiln::test {

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  std::string base = std::string(KILN_BINARY_DIR) + "/test-tmp";
  std::filesystem::create_directories(base);
  std::string pattern = base + "/t" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable buffer with its own terminating
  // zero.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

TempDir::~TempDir() {
  // The error_code overload reports a failure without throwing, which a destructor must not do.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void writeFile(const std::string& path, std::string_view bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

LogCapture::LogCapture() {
  id_ = addLogListener([this](std::string_view line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.emplace_back(line);
  });
}

LogCapture::~LogCapture() { removeLogListener(id_); }

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

// Takes no lock itself: count() locks the same non-recursive mutex.
bool LogCapture::contains(std::string_view text) const { return count(text) > 0; }

size_t LogCapture::count(std::string_view text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (const auto& l : lines_)
    if (l.find(text) != std::string::npos) ++n;
  return n;
}

void LogCapture::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

void EngineFixture::SetUp() {
  dir_ = std::make_unique<TempDir>();
  logs_ = std::make_unique<LogCapture>();
  std::filesystem::create_directories(assets() + "/scripts");
  std::filesystem::create_directories(external());
  std::filesystem::create_directories(writable());
  clock_ = std::make_shared<ManualTimeSource>(0.0);
  clock_->setSleepAdvances(false);
  setTimeSource(clock_);
  markMainThread();
  installEngineHooks();
  FileUtils* files = FileUtils::getInstance();
  files->setDefaultResourceRootPath(assets());
  files->setWritablePath(writable());
  files->setExternalStoragePath(external());
}

void EngineFixture::TearDown() {
  // end() only asks for the shutdown; the extra loop iteration carries it out.
  if (launched_) {
    Director* director = Director::getInstance();
    director->end();
    director->mainLoop();  // the purge
  }
  platform::destroyApplication();
  LuaEngine::destroyInstance();
  FileUtils::destroyInstance();
  setTimeSource(nullptr);
  // Released after the engine, so lines logged during its shutdown are still caught.
  logs_.reset();
  dir_.reset();
}

void EngineFixture::writeScript(const std::string& module, std::string_view source) {
  std::string path = module;
  // Dots become folders as in Lua's require: "ui.main" is written to scripts/ui/main.lua.
  for (char& c : path)
    if (c == '.') c = '/';
  writeFile(assets() + "/scripts/" + path + ".lua", source);
}

void EngineFixture::launch(int width, int height) {
  platform::rendererCreated(width, height);
  launched_ = true;
}

void EngineFixture::step(double dt) {
  // The clock moves before the loop runs, so this iteration already sees dt.
  clock_->advance(dt);
  Director::getInstance()->mainLoop();
}

void EngineFixture::touch(const std::string& phase, int id, float x, float y) {
  GLView* view = Director::getInstance()->getOpenGLView();
  // A failed ASSERT returns from touch() only; the calling test carries on.
  ASSERT_NE(view, nullptr) << "touches need launch()";
  const intptr_t ids[1] = {id};
  // Any phase other than these three, a misspelt one included, is delivered as a cancel.
  if (phase == "began") view->handleTouchesBegin(1, ids, &x, &y);
  else if (phase == "moved") view->handleTouchesMove(1, ids, &x, &y);
  else if (phase == "ended") view->handleTouchesEnd(1, ids, &x, &y);
  else view->handleTouchesCancel(1, ids, &x, &y);
}

void EngineFixture::steps(int n, double dt) {
  for (int i = 0; i < n; ++i) step(dt);
}

void EngineFixture::runLua(const std::string& code) {
  LuaStack* stack = LuaEngine::getInstance()->getLuaStack();
  // A script error shows up as a higher error count, so the count is compared around the call.
  const uint64_t before = stack->errorCount();
  stack->executeString(code.c_str());
  ASSERT_EQ(stack->errorCount(), before) << "script error running: " << code;
}

double EngineFixture::luaNumber(const std::string& expression) {
  lua_State* L = LuaEngine::getInstance()->getLuaState();
  const std::string code = "return " + expression;
  if (luaL_dostring(L, code.c_str()) != 0) {
    ADD_FAILURE() << lua_tostring(L, -1);
    // Empties the whole Lua stack, so callers must not keep values of their own on it.
    lua_settop(L, 0);
    return 0;
  }
  // A value that is not a number, such as nil, reads as 0 without failing the test.
  const double v = lua_tonumber(L, -1);
  lua_settop(L, 0);
  return v;
}

std::string EngineFixture::luaString(const std::string& expression) {
  lua_State* L = LuaEngine::getInstance()->getLuaState();
  // tostring() lets nil and booleans through as "nil", "true" or "false".
  const std::string code = "return tostring(" + expression + ")";
  if (luaL_dostring(L, code.c_str()) != 0) {
    ADD_FAILURE() << lua_tostring(L, -1);
    lua_settop(L, 0);
    return {};
  }
  std::string v = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
  lua_settop(L, 0);
  return v;
}

}  // namespace kiln::test
