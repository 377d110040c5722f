#pragma once
// The application base: one instance per process, the handlers the platform
// glue calls, frame pacing, and the device queries the system reads.
#include <cstdint>
#include <string>

namespace kiln {

// What the platform reports about the device and the installed package.
// The host fills it in; it backs the default AndroidHost's answers. Read
// device facts through Application's queries, which ask the AndroidHost.
struct DeviceInfo {
  int versionCode = 1;
  std::string versionName = "1.0.0";
  std::string deviceId = "kiln-host";
  std::string macAddress = "00:00:00:00:00:00";
  int networkType = 1;
  int totalMemoryMB = 2048;
  std::string language = "en";
  std::string packageName = "com.tamarind.lumo";
  std::string writablePath;
  std::string externalStoragePath;
  std::string obbPath;
  int availableExternalMB = 4096;
  std::string clipboard;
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
  // Also tells the platform renderer (AndroidHost::setAnimationInterval).
  void setAnimationInterval(double interval);
  double getAnimationInterval() const { return interval_; }
  // Sleeps out the rest of the interval since the last frame end.
  void waitNextInterval();

  static DeviceInfo& deviceInfo();

  // Device queries and actions, answered by the installed AndroidHost; they
  // need no application object.
  static std::string getDeviceID();
  static std::string getMacAddress();
  static std::string GetAppVersionName();
  static int getAppVersionCode();
  static int getNetworkType();
  static int getTotalMemory();
  static int getAvailableExternalMemorySize();
  static std::string getObbPath();
  static void InstallPackage(const std::string& path);
  static void jumpToURL(const std::string& url);
  static std::string getClipboardText();
  static void setClipboardText(const std::string& text);
  // "zh" when the platform's language is Chinese, else "en".
  static std::string getCurrentLanguage();
  static int getTargetPlatform() { return 3; }  // the Android platform code

  // Logs "++++++++++++onLowMemory++++++++++++" and purges the director's
  // cached data.
  virtual void onLowMemory();
  virtual void onNetworkSpeedChange(long kbPerSecond) { (void)kbPerSecond; }

 private:
  double interval_ = 0;
  double lastFrameEnd_ = 0;
};

}  // namespace kiln
