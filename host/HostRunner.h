#pragma once
// Plays the Android activity on Linux: sets up the directories and the clock,
// "creates the renderer" (view, application, launch), delivers scripted
// events on the main thread, drives the director's loop and tears down in
// the application's order.
#include <atomic>
#include <functional>
#include <memory>

#include "HostOptions.h"

namespace kiln {
class Director;
class ManualTimeSource;
struct CapturedFrame;
}

namespace kiln::host {

class DesktopWindow;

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
  void launch();
  // F5: after the engine ended, runs the launch again (true) unless the run is over.
  bool restart(Director*& director, uint64_t iteration);
  void configureFiles();
  void setUpFrameSaving();
  void installCaptureFilter(std::function<bool(uint64_t)> wanted);
  void saveCapturedFrames();
  bool saveSnapshot(const CapturedFrame& frame);
  void handTouchToView(const HostEvent& event);

  HostOptions options_;
  std::vector<HostEvent> events_;
  std::shared_ptr<ManualTimeSource> fixedClock_;
  int logListener_ = 0;
  std::atomic<uint64_t> luaErrors_{0};
  FILE* logFile_ = nullptr;
  uint64_t savedFrames_ = 0;
  bool saveFailed_ = false;
  DesktopWindow* window_ = nullptr;       // --window; the director holds it too
  std::vector<HostEvent> windowEvents_;   // what the window turned its input into, this iteration
  std::function<bool(uint64_t)> saveFilter_;  // the --save-frames choice
  bool restartRequested_ = false;         // F5
  bool snapshotPending_ = false;          // F12: capture the next presented frame
  std::vector<uint64_t> snapshotFrames_;
};

}  // namespace kiln::host
