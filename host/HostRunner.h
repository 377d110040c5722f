#pragma once
// Plays the Android activity on Linux: sets up the directories and the clock,
// "creates the renderer" (view, application, launch), delivers scripted
// events on the main thread, drives the director's loop and tears down in
// the application's order.
#include <atomic>
#include <memory>

#include "HostOptions.h"

namespace kiln {
class ManualTimeSource;
}

namespace kiln::host {

class HostRunner {
 public:
  explicit HostRunner(HostOptions options);
  ~HostRunner();

  // Returns the process exit code: 0, 1 (script errors with
  // --fail-on-lua-error), 2 (bad set-up), 128 + the signal for a run a
  // signal stopped.
  int run();

  // Asks the loop to end the engine as quit() does and interrupts the script
  // call running now (signal handlers: async-signal-safe). `signal` != 0 makes
  // the run exit with 128 + signal.
  static void requestStop(int signal = 0);

  uint64_t luaErrors() const { return luaErrors_; }

 private:
  bool setUp(std::string& error);
  void deliver(const HostEvent& event);
  void tearDown();
  void setUpFrameSaving();
  void saveCapturedFrames();

  HostOptions options_;
  std::vector<HostEvent> events_;
  std::shared_ptr<ManualTimeSource> fixedClock_;
  int logListener_ = 0;
  std::atomic<uint64_t> luaErrors_{0};
  FILE* logFile_ = nullptr;
  uint64_t savedFrames_ = 0;
  bool saveFailed_ = false;
};

}  // namespace kiln::host
