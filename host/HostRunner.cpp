/*
 * Runs the application on a desktop: it checks and applies the options, launches the engine
 * through the platform layer, then loops until the director is purged. Each iteration delivers the
 * due events from the file and the window, advances the virtual clock if there is one, draws a
 * frame and writes captured frames as PNG files. Ending always goes through Director::end, and the
 * loop condition then decides between leaving and launching again. Saving has two halves: a filter
 * marks frames for capture, and saveCapturedFrames later collects them from the renderer. Stop
 * requests arrive through process-wide atomics.
 */
#include "HostRunner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/app/Application.h"
#include "engine/app/Director.h"
#include "engine/app/EventDispatcher.h"
#include "engine/app/GLView.h"
#include "engine/core/Clock.h"
#include "engine/core/FrameTrace.h"
#include "engine/core/Log.h"
#include "engine/core/Thread.h"
#include "ModelPreview.h"
#include "app/ScriptSetup.h"
#include "engine/gl/EglHeadlessView.h"
#include "engine/io/FileUtils.h"
#include "engine/render/PngWriter.h"
#include "engine/render/Renderer.h"
#include "DesktopWindow.h"
#include "engine/text/FontMetrics.h"
#include "DeviceFile.h"
#include "particle_system/ParticleRandom.h"
#include "engine/script/ScriptInterrupt.h"
#include "platform/PlatformGlue.h"

namespace kiln::host {
namespace {

// Set by requestStop, polled once per iteration and never cleared, so a stop also prevents a
// pending restart.
std::atomic<bool> g_stopRequested{false};
// Zero means that no signal was involved; otherwise run turns the number into the exit code.
std::atomic<int> g_stopSignal{0};

// A variable that is set but empty counts as unset. The result ends in a slash because setUp
// appends names to it: with HOME=/home/u, external data goes to
// /home/u/.local/share/kiln/external.
std::string defaultDataRoot() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/kiln/";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.local/share/kiln/";
}

#ifndef KILN_APP_VERSION_CODE
// Used when the build does not define the version; a device file or --version-code still overrides
// it.
#define KILN_APP_VERSION_CODE 1
#endif
#ifndef KILN_APP_VERSION_NAME
#define KILN_APP_VERSION_NAME "1.0.0"
#endif

std::string defaultAssets() {
#ifdef KILN_SOURCE_DIR
  return std::string(KILN_SOURCE_DIR) + "/samples/demo";
#else
  return "samples/demo";
#endif
}

// The events file: a regular file of at most kMaxEventsFileBytes.
constexpr size_t kMaxEventsFileBytes = 16u << 20;

bool readEventsFile(const std::string& path, std::string& text, std::string& error) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    error = "cannot read the events file '" + path + "': " + std::strerror(errno);
    return false;
  }
  // A pipe or device could block the read or never end, so only regular files go on.
  if (!S_ISREG(st.st_mode)) {
    error = "the events file '" + path + "' is not a regular file";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read the events file '" + path + "': " + std::strerror(errno);
    return false;
  }
  // Asks for one byte more than the limit. A file of exactly 16 MiB gives 16777216 bytes and
  // passes, while a larger one fills the extra byte and is refused without being read to its end.
  text.resize(kMaxEventsFileBytes + 1);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > kMaxEventsFileBytes) {
    error = "the events file '" + path + "' is larger than 16 MiB";
    return false;
  }
  return true;
}

// Frames are saved only into a directory a file can be made in; found out
// at the start rather than at the first frame.
bool checkWritableDirectory(const std::string& dir, std::string& error) {
  if (!FileUtils::getInstance()->createDirectory(dir)) {
    error = "cannot create the --save-frames directory '" + dir + "': " + std::strerror(errno);
    return false;
  }
  // mkstemp replaces the X's in place, so `probe` holds the real name that unlink needs below.
  // Making a file shows what the directory's existence alone does not: that it can be written to.
  std::string probe = dir + "/.kiln-host-XXXXXX";
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) {
    error = "cannot write into the --save-frames directory '" + dir + "': " + std::strerror(errno);
    return false;
  }
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

}  // namespace

HostRunner::HostRunner(HostOptions options) : options_(std::move(options)) {
  // kiln-host's own classes (ModelPreview) join every script state.
  setExtraScriptClasses(&openHostScriptClasses);
}

HostRunner::~HostRunner() {
  // The listener writes to logFile_, so it has to go before the file is closed.
  if (logListener_) removeLogListener(logListener_);
  if (logFile_) std::fclose(logFile_);
}

// The signal is stored before the flag, so whoever sees the flag also finds the signal. The
// interrupt is needed because run looks at the flag only between frames, which a script that keeps
// running would never let it reach.
void HostRunner::requestStop(int signal) {
  if (signal != 0) g_stopSignal.store(signal);
  g_stopRequested.store(true);
  script::requestInterrupt();
}

// Everything that can be refused is checked here, before the engine is launched. On failure run
// returns without calling tearDown; the destructor closes the log file if it was opened.
bool HostRunner::setUp(std::string& error) {
  if (options_.assets.empty()) options_.assets = defaultAssets();
  FileUtils* files = FileUtils::getInstance();
  // The assets must already be there, while the external and writable directories are created
  // below.
  if (!files->isDirectoryExist(options_.assets)) {
    error = "the assets directory '" + options_.assets + "' does not exist";
    return false;
  }
  const std::string root = defaultDataRoot();
  if (options_.external.empty()) options_.external = root + "external";
  if (options_.writable.empty()) options_.writable = root + "writable";
  // Relative directories would be joined onto names already made from them.
  for (std::string* dir : {&options_.assets, &options_.external, &options_.writable}) {
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(*dir, ec);
    // If no absolute path can be made, the directory stays as it was given.
    if (!ec) *dir = full.lexically_normal().string();
  }
  for (const std::string* dir : {&options_.external, &options_.writable}) {
    if (!files->createDirectory(*dir)) {
      error = "cannot create the directory '" + *dir + "'";
      return false;
    }
  }
  if (!options_.saveFramesDir.empty() && !checkWritableDirectory(options_.saveFramesDir, error)) return false;
  if (!options_.eventsFile.empty()) {
    std::string text;
    if (!readEventsFile(options_.eventsFile, text, error)) return false;
    std::string why;
    if (!parseHostEvents(text, events_, why)) {
      error = "events file " + options_.eventsFile + ": " + why;
      return false;
    }
  }
  if (!options_.logFile.empty()) {
    logFile_ = std::fopen(options_.logFile.c_str(), "w");
    if (!logFile_) {
      error = "cannot write the log file '" + options_.logFile + "'";
      return false;
    }
  }

  configureFiles();

  DeviceInfo& device = Application::deviceInfo();
  // Later sources win: build defaults, then the device file, then the command line. With
  // versionCode=7 in the file and --version-code 9, the application sees 9. The writable path is
  // read back from FileUtils, so configureFiles must have run.
  device.versionCode = KILN_APP_VERSION_CODE;
  device.versionName = KILN_APP_VERSION_NAME;
  device.writablePath = files->getWritablePath();
  device.externalStoragePath = options_.external;
  if (!options_.deviceFile.empty() && !loadDeviceFile(options_.deviceFile, device, error)) return false;
  if (options_.versionCode) device.versionCode = *options_.versionCode;
  if (options_.versionName) device.versionName = *options_.versionName;
  FontMetrics::getInstance()->setFixedMetrics(options_.fixedFontMetrics);

  if (options_.particleSeed) ParticleRandom::seed(*options_.particleSeed);
  if (options_.fixedDt) {
    // Starts at zero and is moved by run: with --fixed-dt 0.5 the first frame is drawn at 0.5 and
    // the second at 1.0.
    fixedClock_ = std::make_shared<ManualTimeSource>(0.0);
    fixedClock_->setSleepAdvances(false);
    setTimeSource(fixedClock_);
  }
  if (options_.window) {
    window_ = DesktopWindow::open("Android app", options_.width, options_.height, error);
    if (!window_) return false;
  }
  if (!options_.traceFile.empty() && !FrameTrace::start(options_.traceFile, error)) return false;
  logListener_ = addLogListener([this](std::string_view line) {
    // rfind with position 0 matches only at the start of the line, so a line that mentions the tag
    // further on is not counted.
    if (line.rfind("[LUA ERROR]", 0) == 0) ++luaErrors_;
    if (logFile_) {
      std::fwrite(line.data(), 1, line.size(), logFile_);
      std::fputc('\n', logFile_);
      // Flushed line by line, so the file is complete up to the last message if the process dies.
      std::fflush(logFile_);
    }
  });
  return true;
}

// Takes events from both the events file and the window. A name that matches no branch is ignored.
void HostRunner::deliver(const HostEvent& e) {
  if (e.name == "background") {
    platform::activityPaused();
  } else if (e.name == "foreground") {
    platform::activityResumed();
  } else if (e.name == "network") {
    platform::networkTypeChanged(e.intValue);
  } else if (e.name == "battery") {
    platform::batteryLevelChanged(e.floatValue);
  } else if (e.name == "lowmemory") {
    platform::lowMemory();
  } else if (e.name == "netspeed") {
    platform::networkSpeedChanged(e.intValue);
  } else if (e.name == "imagesaved") {
    platform::imageSaved(e.path);
  } else if (e.name == "convert") {
    platform::convertRecording(e.path, e.path2);
  } else if (e.name == "quit") {
    // Withdraws a restart asked for earlier in the same iteration, so the loop ends instead of
    // launching again.
    restartRequested_ = false;
    Director::getInstance()->end();
  } else if (e.name == "touch-began" || e.name == "touch-moved" || e.name == "touch-ended") {
    handTouchToView(e);
  } else if (e.name == "back") {
    Director::getInstance()->getEventDispatcher()->dispatchKeypadEvent(EventDispatcher::KEY_BACK);
  } else if (e.name == "resize") {
    // As a device rotation would: the launch's design-resolution policy runs again.
    if (GLView* view = Director::getInstance()->getOpenGLView()) view->setFrameSize(e.x, e.y);
    const Size visible = Director::getInstance()->getVisibleSize();
    log("kiln-host: the window is %gx%g; visible size %gx%g", static_cast<double>(e.x), static_cast<double>(e.y),
        static_cast<double>(visible.width), static_cast<double>(visible.height));
  } else if (e.name == "snapshot") {
    // Only raises a flag; the capture filter claims the next frame it is asked about.
    snapshotPending_ = true;
  } else if (e.name == "restart") {
    // The relaunch does not happen here. end() is called first, and restart does the work once the
    // director is purged.
    restartRequested_ = true;
    Director::getInstance()->end();
  }
}

void HostRunner::handTouchToView(const HostEvent& e) {
  // Logged so that window sessions and tests can follow the input; the
  // view's touch entry takes it from here (frame pixels, top left).
  log("kiln-host: %s %d %g %g", e.name.c_str(), e.intValue, static_cast<double>(e.x), static_cast<double>(e.y));
  GLView* view = Director::getInstance()->getOpenGLView();
  if (!view) return;
  // The view takes arrays with a count, so one touch is passed as the addresses of single values.
  const intptr_t id = e.intValue;
  if (e.name == "touch-began") view->handleTouchesBegin(1, &id, &e.x, &e.y);
  else if (e.name == "touch-moved") view->handleTouchesMove(1, &id, &e.x, &e.y);
  else view->handleTouchesEnd(1, &id, &e.x, &e.y);
}

// Returns the exit code: 2 when setup fails, 128 plus the number after a signal, 1 for frames or a
// trace that could not be saved or for script errors under --fail-on-lua-error, otherwise 0. A
// signal takes precedence over the rest.
int HostRunner::run() {
  std::string error;
  if (!setUp(error)) {
    std::fprintf(stderr, "kiln-host: %s\n", error.c_str());
    return 2;
  }
  markMainThread();
  script::enableInterrupts(options_.scriptTimeout);
  launch();
  Director* director = Director::getInstance();
  size_t nextEvent = 0;
  // The sort is stable so that events of one frame keep the order of their lines; a touch-began
  // and touch-ended both at frame 5 must not swap.
  std::stable_sort(events_.begin(), events_.end(),
                   [](const HostEvent& a, const HostEvent& b) { return a.frame < b.frame; });
  // restart is asked only once the director is purged; it replaces `director` when it launches
  // again. `iteration` and `nextEvent` carry on across a restart, so --frames counts the whole
  // session and events already delivered are not repeated.
  for (uint64_t iteration = 0; !director->isPurged() || restart(director, iteration); ++iteration) {
    // With --frames 3, iterations 0 to 2 run normally and iteration 3 asks for the end. The rest
    // of the body still runs, and the loop goes on until the purge is done.
    if (options_.frames && iteration >= *options_.frames) {
      director->end();
    } else if (g_stopRequested.load()) {
      director->end();
    }
    while (nextEvent < events_.size() && events_[nextEvent].frame <= iteration) deliver(events_[nextEvent++]);
    if (window_) {
      // Cleared first so that nothing left from the last iteration is delivered again.
      windowEvents_.clear();
      window_->pumpEvents(windowEvents_);
      for (const HostEvent& e : windowEvents_) deliver(e);
      // Keeps a paused window session from spinning while it waits for input.
      if (director->isPaused()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The clock exists only when fixedDt is set, so the dereference is valid. It moves before the
    // draw, so the frame sees the new time.
    if (fixedClock_) fixedClock_->advance(*options_.fixedDt);
    platform::drawFrame();
    saveCapturedFrames();
  }
  saveCapturedFrames();  // the render thread has quit: every presented frame is in
  if (!options_.saveFramesDir.empty())
    log("kiln-host: saved %llu frame(s) to %s", static_cast<unsigned long long>(savedFrames_),
        options_.saveFramesDir.c_str());
  tearDown();
  if (!options_.traceFile.empty()) {
    std::string summary;
    const bool written = FrameTrace::finish(summary);
    log("kiln-host: %s", summary.c_str());
    if (!written) saveFailed_ = true;  // as for frames that could not be saved
  }
  // SIGINT, number 2, gives 130 and SIGTERM, number 15, gives 143, as shells report them.
  if (const int signal = g_stopSignal.load(); signal != 0) {
    std::fprintf(stderr, "kiln-host: stopped by signal %d\n", signal);
    return 128 + signal;
  }
  if (saveFailed_) {
    std::fprintf(stderr, "kiln-host: not every frame could be saved\n");
    return 1;
  }
  if (options_.failOnLuaError && luaErrors_ > 0) {
    std::fprintf(stderr, "kiln-host: %llu script error(s) logged\n", static_cast<unsigned long long>(luaErrors_.load()));
    return 1;
  }
  return 0;
}

// Shared by the first start and by restart. The view callback comes first, since the projection
// and the capture filter need the engine it brings up.
void HostRunner::launch() {
  platform::rendererCreated(options_.width, options_.height, [this](int width, int height) -> GLView* {
    if (window_) {
      // The engine gets a reference of its own, so ending one launch leaves window_ usable for the
      // next. The runner's own reference is dropped in tearDown.
      window_->retain();
      return window_;
    }
    GLView* view = EglHeadlessView::create("Android app", width, height);
    if (!view) log("kiln-host: no headless GL; running with a view that draws nothing");
    return view;
  });
  if (options_.projection3d) Director::getInstance()->setProjectionKind(Director::Projection::k3D);
  setUpFrameSaving();
  // setUpFrameSaving has already installed a filter when frames are being saved; a null one
  // captures snapshots only.
  if (window_ && !saveFilter_) installCaptureFilter(nullptr);  // F12 snapshots
}

// Called when the director is purged; false lets the loop end. A stop request or a used-up
// --frames limit wins over the restart.
bool HostRunner::restart(Director*& director, uint64_t iteration) {
  const bool wanted = restartRequested_ && !g_stopRequested.load() && !(options_.frames && iteration >= *options_.frames);
  // Cleared in either case, so one request leads to one relaunch at most.
  restartRequested_ = false;
  if (!wanted) return false;
  // F5: the engine ends as quit() does, then the launch runs again from
  // scratch on the same directories; scripts are read from disk anew.
  saveCapturedFrames();
  // The captured frames had to be collected above, while the old renderer still existed.
  platform::destroyApplication();
  FileUtils::destroyInstance();
  // The paths live in the FileUtils instance that was just destroyed, so the new one needs them
  // again.
  configureFiles();
  // launch tests saveFilter_ to decide whether to install the snapshot filter, so one left from
  // the old launch would mislead it.
  saveFilter_ = nullptr;
  snapshotPending_ = false;
  // These numbers belong to frames of the old renderer and must not match frames of the new one.
  snapshotFrames_.clear();
  log("kiln-host: restarting the launch");
  launch();
  director = Director::getInstance();
  return true;
}

void HostRunner::configureFiles() {
  FileUtils* files = FileUtils::getInstance();
  files->setDefaultResourceRootPath(options_.assets);
  files->setWritablePath(options_.writable);
  files->setExternalStoragePath(options_.external);
}

void HostRunner::setUpFrameSaving() {
  if (options_.saveFramesDir.empty()) return;
  if (!FileUtils::getInstance()->createDirectory(options_.saveFramesDir)) {
    log("kiln-host: cannot create %s; no frames are saved", options_.saveFramesDir.c_str());
    // An empty directory name is what turns saving off for the rest of the run, in
    // saveCapturedFrames and in run's closing message.
    options_.saveFramesDir.clear();
    return;
  }
  GLView* view = Director::getInstance()->getOpenGLView();
  if (!view || !view->hasContext()) {
    log("kiln-host: no frames can be saved: the view has no graphics context");
    options_.saveFramesDir.clear();
    return;
  }
  // Frame numbers count presented frames from 1.
  const uint64_t every = options_.saveEvery;
  const std::vector<uint64_t> at = options_.saveAt;
  // Copies are captured because the filter outlives this call. With --save-at 3,7 it picks those
  // two frames, with --save-every 5 frames 5, 10, 15 and so on, and with neither every frame.
  installCaptureFilter([every, at](uint64_t frame) {
    if (!at.empty()) return std::find(at.begin(), at.end(), frame) != at.end();
    return every == 0 || frame % every == 0;
  });
}

void HostRunner::installCaptureFilter(std::function<bool(uint64_t)> wanted) {
  saveFilter_ = std::move(wanted);
  Director::getInstance()->getRenderer()->setCaptureFilter([this](uint64_t frame) {
    // A pending snapshot claims exactly one frame, whatever saveFilter_ says, and its number is
    // noted so that saveSnapshot can recognise it later.
    if (snapshotPending_) {
      snapshotPending_ = false;
      snapshotFrames_.push_back(frame);
      return true;
    }
    return saveFilter_ && saveFilter_(frame);
  });
}

// Returns whether the frame was a snapshot, not whether it was written; a failed write is logged
// and does not change the exit code.
bool HostRunner::saveSnapshot(const CapturedFrame& frame) {
  auto it = std::find(snapshotFrames_.begin(), snapshotFrames_.end(), frame.frameNumber);
  if (it == snapshotFrames_.end()) return false;
  snapshotFrames_.erase(it);
  char name[40];
  std::snprintf(name, sizeof name, "snapshot_%06llu.png", static_cast<unsigned long long>(frame.frameNumber));
  // Without --save-frames, snapshots go into the current directory.
  const std::string path = (options_.saveFramesDir.empty() ? std::string(".") : options_.saveFramesDir) + "/" + name;
  std::string error;
  if (writePng(path, frame, error))
    log("kiln-host: saved frame %llu as %s", static_cast<unsigned long long>(frame.frameNumber), path.c_str());
  else
    log("kiln-host: cannot save the snapshot: %s", error.c_str());
  return true;
}

void HostRunner::saveCapturedFrames() {
  if (options_.saveFramesDir.empty() && !window_) return;
  for (const CapturedFrame& frame : Director::getInstance()->getRenderer()->takeCapturedFrames()) {
    // saveSnapshot must run first, as it does the writing. A snapshot that the filter also wants
    // is written under both names: with --save-every 5, frame 10 gives snapshot_000010.png and
    // frame_000010.png.
    if (saveSnapshot(frame) && !(saveFilter_ && saveFilter_(frame.frameNumber))) continue;
    if (options_.saveFramesDir.empty()) continue;
    // Large enough for the longest number: 7 characters of "/frame_", 20 digits, 4 of ".png" and
    // the terminator make 32.
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%06llu.png", static_cast<unsigned long long>(frame.frameNumber));
    std::string error;
    if (writePng(options_.saveFramesDir + name, frame, error)) {
      ++savedFrames_;
    } else {
      // Only the first failure is logged, so a full disk does not add a line per frame. The flag
      // makes run return 1.
      if (!saveFailed_) log("kiln-host: cannot save frames: %s", error.c_str());
      saveFailed_ = true;
    }
  }
}

// The application goes first, while the window, the files and the clock it may use are still
// there. The null time source at the end takes the virtual clock out of use.
void HostRunner::tearDown() {
  platform::destroyApplication();
  script::disableInterrupts();
  if (window_) window_->release();
  window_ = nullptr;
  FileUtils::destroyInstance();
  setTimeSource(nullptr);
}

}  // namespace kiln::host
