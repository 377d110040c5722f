#include "HostRunner.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/app/Application.h"
#include "engine/app/Director.h"
#include "engine/app/GLView.h"
#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "engine/core/Thread.h"
#include "engine/gl/EglHeadlessView.h"
#include "engine/io/FileUtils.h"
#include "engine/render/PngWriter.h"
#include "engine/render/Renderer.h"
#include "engine/text/FontMetrics.h"
#include "DeviceFile.h"
#include "platform/PlatformGlue.h"

namespace kiln::host {
namespace {

std::atomic<bool> g_stopRequested{false};

std::string defaultDataRoot() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/kiln/";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.local/share/kiln/";
}

#ifndef KILN_APP_VERSION_CODE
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

}  // namespace

HostRunner::HostRunner(HostOptions options) : options_(std::move(options)) {}

HostRunner::~HostRunner() {
  if (logListener_) removeLogListener(logListener_);
  if (logFile_) std::fclose(logFile_);
}

void HostRunner::requestStop() { g_stopRequested.store(true); }

bool HostRunner::setUp(std::string& error) {
  if (options_.assets.empty()) options_.assets = defaultAssets();
  FileUtils* files = FileUtils::getInstance();
  if (!files->isDirectoryExist(options_.assets)) {
    error = "the assets directory '" + options_.assets + "' does not exist";
    return false;
  }
  const std::string root = defaultDataRoot();
  if (options_.external.empty()) options_.external = root + "external";
  if (options_.writable.empty()) options_.writable = root + "writable";
  for (const std::string* dir : {&options_.external, &options_.writable}) {
    if (!files->createDirectory(*dir)) {
      error = "cannot create the directory '" + *dir + "'";
      return false;
    }
  }
  if (!options_.eventsFile.empty()) {
    std::ifstream in(options_.eventsFile);
    if (!in) {
      error = "cannot read the events file '" + options_.eventsFile + "'";
      return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string why;
    if (!parseHostEvents(text.str(), events_, why)) {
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

  files->setDefaultResourceRootPath(options_.assets);
  files->setWritablePath(options_.writable);
  files->setExternalStoragePath(options_.external);

  DeviceInfo& device = Application::deviceInfo();
  device.versionCode = KILN_APP_VERSION_CODE;
  device.versionName = KILN_APP_VERSION_NAME;
  device.writablePath = files->getWritablePath();
  device.externalStoragePath = options_.external;
  if (!options_.deviceFile.empty() && !loadDeviceFile(options_.deviceFile, device, error)) return false;
  if (options_.versionCode) device.versionCode = *options_.versionCode;
  if (options_.versionName) device.versionName = *options_.versionName;
  FontMetrics::getInstance()->setFixedMetrics(options_.fixedFontMetrics);

  if (options_.fixedDt) {
    fixedClock_ = std::make_shared<ManualTimeSource>(0.0);
    fixedClock_->setSleepAdvances(false);
    setTimeSource(fixedClock_);
  }
  logListener_ = addLogListener([this](std::string_view line) {
    if (line.rfind("[LUA ERROR]", 0) == 0) ++luaErrors_;
    if (logFile_) {
      std::fwrite(line.data(), 1, line.size(), logFile_);
      std::fputc('\n', logFile_);
      std::fflush(logFile_);
    }
  });
  return true;
}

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
  } else if (e.name.rfind("touch-", 0) == 0) {
    if (GLView* view = Director::getInstance()->getOpenGLView()) {
      const intptr_t id = e.intValue;
      if (e.name == "touch-began") view->handleTouchesBegin(1, &id, &e.x, &e.y);
      else if (e.name == "touch-moved") view->handleTouchesMove(1, &id, &e.x, &e.y);
      else view->handleTouchesEnd(1, &id, &e.x, &e.y);
    }
  } else if (e.name == "quit") {
    Director::getInstance()->end();
  }
}

int HostRunner::run() {
  std::string error;
  if (!setUp(error)) {
    std::fprintf(stderr, "kiln-host: %s\n", error.c_str());
    return 2;
  }
  markMainThread();
  platform::rendererCreated(options_.width, options_.height, [](int width, int height) -> GLView* {
    GLView* view = EglHeadlessView::create("Android app", width, height);
    if (!view) log("kiln-host: no headless GL; running with a view that draws nothing");
    return view;
  });

  Director* director = Director::getInstance();
  if (options_.projection3d) director->setProjectionKind(Director::Projection::k3D);
  setUpFrameSaving();
  size_t nextEvent = 0;
  std::stable_sort(events_.begin(), events_.end(),
                   [](const HostEvent& a, const HostEvent& b) { return a.frame < b.frame; });
  for (uint64_t iteration = 0; !director->isPurged(); ++iteration) {
    if (options_.frames && iteration >= *options_.frames) {
      director->end();
    } else if (g_stopRequested.load()) {
      director->end();
    }
    while (nextEvent < events_.size() && events_[nextEvent].frame <= iteration) deliver(events_[nextEvent++]);
    if (fixedClock_) fixedClock_->advance(*options_.fixedDt);
    platform::drawFrame();
    saveCapturedFrames();
  }
  saveCapturedFrames();  // the render thread has quit: every presented frame is in
  if (!options_.saveFramesDir.empty())
    log("kiln-host: saved %llu frame(s) to %s", static_cast<unsigned long long>(savedFrames_),
        options_.saveFramesDir.c_str());
  tearDown();
  if (options_.failOnLuaError && luaErrors_ > 0) {
    std::fprintf(stderr, "kiln-host: %llu script error(s) logged\n", static_cast<unsigned long long>(luaErrors_.load()));
    return 1;
  }
  return 0;
}

void HostRunner::setUpFrameSaving() {
  if (options_.saveFramesDir.empty()) return;
  if (!FileUtils::getInstance()->createDirectory(options_.saveFramesDir)) {
    log("kiln-host: cannot create %s; no frames are saved", options_.saveFramesDir.c_str());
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
  Director::getInstance()->getRenderer()->setCaptureFilter([every, at](uint64_t frame) {
    if (!at.empty()) return std::find(at.begin(), at.end(), frame) != at.end();
    return every == 0 || frame % every == 0;
  });
}

void HostRunner::saveCapturedFrames() {
  if (options_.saveFramesDir.empty()) return;
  for (const CapturedFrame& frame : Director::getInstance()->getRenderer()->takeCapturedFrames()) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%06llu.png", static_cast<unsigned long long>(frame.frameNumber));
    std::string error;
    if (writePng(options_.saveFramesDir + name, frame, error)) {
      ++savedFrames_;
    } else if (!saveFailed_) {
      log("kiln-host: cannot save frames: %s", error.c_str());
      saveFailed_ = true;
    }
  }
}

void HostRunner::tearDown() {
  platform::destroyApplication();
  FileUtils::destroyInstance();
  setTimeSource(nullptr);
}

}  // namespace kiln::host
