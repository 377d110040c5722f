/*
 * Holds the one host object through which the library reaches the device, and supplies the default
 * behaviour for it. Callers get a shared_ptr from androidHost(), so a host replaced by
 * setAndroidHost lives on until its last user lets go. The default getters read
 * Application::deviceInfo() on each call and keep no copy, while actions such as dialogs or
 * opening a URL are only logged. One mutex guards the installed pointer and another the clipboard
 * text.
 */
#include "engine/app/AndroidHost.h"

#include <mutex>

#include "engine/app/Application.h"
#include "engine/core/Log.h"

namespace kiln {
namespace {

// A function-local static is built on first use, so the lock also works for calls made while other
// globals are still being initialised.
std::mutex& hostMutex() {
  static std::mutex m;
  return m;
}

// Returns a reference to the shared slot itself, so hold hostMutex() for as long as it is used.
std::shared_ptr<AndroidHost>& installed() {
  static std::shared_ptr<AndroidHost> host = std::make_shared<AndroidHost>();
  return host;
}

// The clipboard is the one device answer the library itself changes.
std::mutex g_clipboardMutex;

}  // namespace

// The lock covers only the copying of the pointer. The host's own methods run outside it and may
// call back into androidHost().
std::shared_ptr<AndroidHost> androidHost() {
  std::lock_guard<std::mutex> lock(hostMutex());
  return installed();
}

void setAndroidHost(std::shared_ptr<AndroidHost> host) {
  std::lock_guard<std::mutex> lock(hostMutex());
  // Null puts a new default host in place, so androidHost() never returns null. The old host may
  // be destroyed right here with the lock held, so a host's destructor must not call androidHost()
  // or setAndroidHost().
  installed() = host ? std::move(host) : std::make_shared<AndroidHost>();
}

// With no real GL context to manage, the three calls report success so that a caller checking the
// result carries on.
bool AndroidHost::makeCurrent() { return true; }
bool AndroidHost::makeNoContext() { return true; }
bool AndroidHost::swapBuffer() { return true; }
void AndroidHost::setAnimationInterval(double interval) { (void)interval; }

void AndroidHost::showDialog(const std::string& title, const std::string& message) {
  log("AndroidHost: showDialog %s: %s", title.c_str(), message.c_str());
}

void AndroidHost::showEditTextDialog(const std::string& title, const std::string& message, int inputMode,
                                     int inputFlag, int returnType, int maxLength) {
  log("AndroidHost: showEditTextDialog %s: %s (%d %d %d %d)", title.c_str(), message.c_str(), inputMode, inputFlag,
      returnType, maxLength);
}

// Only logs and returns, so code after a call to it still runs under the default host.
void AndroidHost::terminateProcess() { log("AndroidHost: terminateProcess"); }

std::string AndroidHost::getPackageName() { return Application::deviceInfo().packageName; }
std::string AndroidHost::getVersionName() { return Application::deviceInfo().versionName; }
int AndroidHost::getVersionCode() { return Application::deviceInfo().versionCode; }
std::string AndroidHost::getWritablePath() { return Application::deviceInfo().writablePath; }
void AndroidHost::installPackage(const std::string& path) { log("AndroidHost: installPackage %s", path.c_str()); }
std::string AndroidHost::getCurrentLanguage() { return Application::deviceInfo().language; }
std::string AndroidHost::getDeviceID() { return Application::deviceInfo().deviceId; }
std::string AndroidHost::getMacAddress() { return Application::deviceInfo().macAddress; }
int AndroidHost::getNetWorkType() { return Application::deviceInfo().networkType; }
std::string AndroidHost::getAbsolutePathOnExternalStorage() { return Application::deviceInfo().externalStoragePath; }
std::string AndroidHost::getAbsolutePathOnExternalStorageObb() { return Application::deviceInfo().obbPath; }
void AndroidHost::cleanUserDefault() { log("AndroidHost: cleanUserDefault"); }
void AndroidHost::jumpToURL(const std::string& url) { log("AndroidHost: jumpToURL %s", url.c_str()); }

std::string AndroidHost::getClipboardText() {
  std::lock_guard<std::mutex> lock(g_clipboardMutex);
  // The returned string is copied before the lock is released, so a concurrent setClipboardText
  // cannot change it halfway.
  return Application::deviceInfo().clipboard;
}

void AndroidHost::setClipboardText(const std::string& text) {
  std::lock_guard<std::mutex> lock(g_clipboardMutex);
  // Written back into the shared device info, so the text survives a change of host. The lock is
  // private to this file and orders only these two methods.
  Application::deviceInfo().clipboard = text;
}

int AndroidHost::getTotalMemory() { return Application::deviceInfo().totalMemoryMB; }
int AndroidHost::getAvailableExternalMemorySize() { return Application::deviceInfo().availableExternalMB; }
void AndroidHost::openPhoto() { log("AndroidHost: openPhoto"); }
void AndroidHost::openCamera() { log("AndroidHost: openCamera"); }

}  // namespace kiln
