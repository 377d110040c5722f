#pragma once
// The native entry points the platform side calls, by role. On Android the
// JNI functions forward here; the Linux host calls them directly. Each does
// nothing before the application exists (except rendererCreated, which
// creates it).
#include <functional>

namespace kiln {
class Application;
class GLView;
}  // namespace kiln

namespace kiln::platform {

using ViewFactory = std::function<GLView*(int width, int height)>;

// First call only: the view "Android app" of that frame size (from the
// factory when given, else a view without a context), the application
// object, and its launch.
void rendererCreated(int width, int height, const ViewFactory& makeView = nullptr);
void activityPaused();
void activityResumed();
void networkTypeChanged(int type);
void batteryLevelChanged(float level);
void lowMemory();
// The measured network speed, in KB/s: the resource service's download limit.
void networkSpeedChanged(long kbPerSecond);

Application* application();
// Destroys the application (its shutdown order), then the director.
void destroyApplication();

}  // namespace kiln::platform
