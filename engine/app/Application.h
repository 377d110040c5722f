#pragma once
// The application base: one instance per process, the handlers the platform
// glue calls, frame pacing, and the device queries the system reads.
#include <cstdint>
#include <string>

namespace kiln {

// What the platform reports about the device and the installed package.
// The host fills it in; the Android glue would ask the Java side.
struct DeviceInfo {
  int versionCode = 1;
  std::string versionName = "1.0.0";
  std::string deviceId = "kiln-host";
  std::string macAddress = "00:00:00:00:00:00";
  int networkType = 1;
  int totalMemoryMB = 2048;
  std::string language = "en";
};

class Application {
 public:
  Application();
  virtual ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  static Application* getInstance();

  virtual bool applicationDidFinishLaunching() = 0;
  virtual void applicationDidEnterBackground() = 0;
  virtual void applicationWillEnterForeground() = 0;
  virtual void onEnd() {}
  virtual void logicUpdate(float dt) { (void)dt; }
  virtual void onNetworkChange(int type) { (void)type; }
  virtual void onBatteryChange(float level) { (void)level; }
  virtual void onSize(int width, int height) { (void)width, (void)height; }

  // Frame pacing: 0 or less disables it.
  void setAnimationInterval(double interval) { interval_ = interval; }
  double getAnimationInterval() const { return interval_; }
  // Sleeps out the rest of the interval since the last frame end.
  void waitNextInterval();

  static DeviceInfo& deviceInfo();
  int getAppVersionCode() const { return deviceInfo().versionCode; }
  const std::string& GetAppVersionName() const { return deviceInfo().versionName; }
  int getTargetPlatform() const { return 3; }  // the Android platform code

 private:
  double interval_ = 0;
  double lastFrameEnd_ = 0;
};

}  // namespace kiln
