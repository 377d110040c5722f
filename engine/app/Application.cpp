/*
 * Holds the one application object, paces frames by sleeping out what is left of the interval, and
 * forwards device questions to the AndroidHost. The director hands its interval to
 * setAnimationInterval and calls waitNextInterval from each frame it draws. The device queries are
 * static and go straight to the host.
 */
#include "engine/app/Application.h"

#include <cassert>

#include "engine/app/AndroidHost.h"
#include "engine/app/Director.h"
#include "engine/core/Clock.h"
#include "engine/core/Log.h"

namespace kiln {
namespace {
Application* g_application = nullptr;
}

Application::Application() {
  if (g_application) log("Application:Attempted to allocate a second instance of a singleton.");
  assert(!g_application);
  g_application = this;
}

Application::~Application() {
  // Where asserts are compiled out a newer instance may have taken the pointer; that one stays
  // registered.
  if (g_application == this) g_application = nullptr;
}

Application* Application::getInstance() { return g_application; }

void Application::setAnimationInterval(double interval) {
  interval_ = interval;
  androidHost()->setAnimationInterval(interval);
}

void Application::waitNextInterval() {
  if (interval_ <= 0) return;
  const double now = GetTimeSinceStartup();
  const double elapsed = now - lastFrameEnd_;
  if (elapsed >= interval_) {
    // A late frame does not sleep, and restarting from now drops the lost time instead of catching
    // up on it.
    lastFrameEnd_ = now;
    return;
  }
  // At an interval of 1/60 with 10 ms already spent, this sleeps 6666 microseconds.
  const double micros = (interval_ - elapsed) * 1000000.0;
  timeSource().sleepMicroseconds(static_cast<uint64_t>(micros));
  lastFrameEnd_ = GetTimeSinceStartup();
}

DeviceInfo& Application::deviceInfo() {
  static DeviceInfo info;
  return info;
}

std::string Application::getDeviceID() { return androidHost()->getDeviceID(); }
std::string Application::getMacAddress() { return androidHost()->getMacAddress(); }
std::string Application::GetAppVersionName() { return androidHost()->getVersionName(); }
int Application::getAppVersionCode() { return androidHost()->getVersionCode(); }
int Application::getNetworkType() { return androidHost()->getNetWorkType(); }
int Application::getTotalMemory() { return androidHost()->getTotalMemory(); }
int Application::getAvailableExternalMemorySize() { return androidHost()->getAvailableExternalMemorySize(); }
std::string Application::getObbPath() { return androidHost()->getAbsolutePathOnExternalStorageObb(); }
void Application::InstallPackage(const std::string& path) { androidHost()->installPackage(path); }
void Application::jumpToURL(const std::string& url) { androidHost()->jumpToURL(url); }
std::string Application::getClipboardText() { return androidHost()->getClipboardText(); }
void Application::setClipboardText(const std::string& text) { androidHost()->setClipboardText(text); }

std::string Application::getCurrentLanguage() {
  const std::string language = androidHost()->getCurrentLanguage();
  // Compares the first two characters, so zh_CN and zh-Hans both give zh; an empty language gives
  // en.
  return language.compare(0, 2, "zh") == 0 ? "zh" : "en";
}

void Application::onLowMemory() {
  log("++++++++++++onLowMemory++++++++++++");
  // Checked first so that a memory warning does not create a director just to purge it.
  if (Director::hasInstance()) Director::getInstance()->purgeCachedData();
}

}  // namespace kiln
