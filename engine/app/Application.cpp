/*
 * Registers the one Application the constructor allows and holds frames to the set interval,
 * measuring from the end of the previous one.
 */
#include "engine/app/Application.h"

#include <cassert>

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
  if (g_application == this) g_application = nullptr;
}

Application* Application::getInstance() { return g_application; }

void Application::waitNextInterval() {
  if (interval_ <= 0) return;
  const double now = GetTimeSinceStartup();
  const double elapsed = now - lastFrameEnd_;
  if (elapsed >= interval_) {
    // A late frame restarts the count from now, so later frames are not shortened to catch up.
    lastFrameEnd_ = now;
    return;
  }
  // With a 0.02 s interval and 0.015 s elapsed this sleeps about 5000 microseconds.
  const double micros = (interval_ - elapsed) * 1000000.0;
  timeSource().sleepMicroseconds(static_cast<uint64_t>(micros));
  lastFrameEnd_ = GetTimeSinceStartup();
}

DeviceInfo& Application::deviceInfo() {
  static DeviceInfo info;
  return info;
}

}  // namespace kiln
