#pragma once
// Shared helpers for the C++ tests: temporary directories, log capture, a
// test clock, and an engine fixture that runs a real director loop.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Clock.h"

namespace kiln::test {

// A fresh directory under the build tree's temp area, removed on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void writeFile(const std::string& path, std::string_view bytes);  // creates parent directories
std::string readFile(const std::string& path);                   // "" when missing

// Collects every log line while alive.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::vector<std::string> lines() const;
  bool contains(std::string_view text) const;   // any line containing text
  size_t count(std::string_view text) const;    // lines containing text
  void clear();

 private:
  int id_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A running engine without a platform: file utilities on temporary
// directories (assets, external, writable), a manual clock, the system's
// hooks installed, and the director. Tests that need scripts write them
// under assets() and call launch() to run the application's launch.
class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes assets/scripts/<module>.lua.
  void writeScript(const std::string& module, std::string_view source);
  // Creates the view and the application and runs its launch ("main", "Start").
  void launch(int width = 1136, int height = 640);
  // Advances the clock by dt and runs one director loop iteration.
  void step(double dt = 1.0 / 60);
  void steps(int n, double dt = 1.0 / 60);
  // One finger as the platform reports it (frame pixels, origin top-left),
  // phase "began", "moved", "ended" or "cancelled"; delivered in the next step().
  void touch(const std::string& phase, int id, float x, float y);
  // Runs Lua code in the engine's state; fails the test on an error.
  void runLua(const std::string& code);
  // The value of a global as a number or string (after tostring()).
  double luaNumber(const std::string& expression);
  std::string luaString(const std::string& expression);

  std::string assets() const { return dir_->file("assets"); }
  std::string external() const { return dir_->file("external") + "/"; }
  std::string writable() const { return dir_->file("writable") + "/"; }
  ManualTimeSource& clock() { return *clock_; }
  LogCapture& logs() { return *logs_; }

 private:
  std::unique_ptr<TempDir> dir_;
  std::shared_ptr<ManualTimeSource> clock_;
  std::unique_ptr<LogCapture> logs_;
  bool launched_ = false;
};

}  // namespace kiln::test
