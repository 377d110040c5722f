#pragma once
// The platform side's static services, one method per Java helper the library
// calls (same names). The default implementation answers from DeviceInfo and
// logs the calls that would reach the device; the JNI one calls Java. Every
// method may be called from any thread.
#include <memory>
#include <string>

namespace kiln {

class AndroidHost {
 public:
  virtual ~AndroidHost() = default;

  // The GL context of the platform view (called on the render thread).
  virtual bool makeCurrent();
  virtual bool makeNoContext();
  virtual bool swapBuffer();
  virtual void setAnimationInterval(double interval);

  virtual void showDialog(const std::string& title, const std::string& message);
  virtual void showEditTextDialog(const std::string& title, const std::string& message, int inputMode, int inputFlag,
                                  int returnType, int maxLength);
  virtual void terminateProcess();

  // The engine-named helpers of the application package.
  virtual std::string getPackageName();
  virtual std::string getVersionName();
  virtual int getVersionCode();
  virtual std::string getWritablePath();
  virtual void installPackage(const std::string& path);
  virtual std::string getCurrentLanguage();

  virtual std::string getDeviceID();
  virtual std::string getMacAddress();
  virtual int getNetWorkType();
  virtual std::string getAbsolutePathOnExternalStorage();
  virtual std::string getAbsolutePathOnExternalStorageObb();
  virtual void cleanUserDefault();
  virtual void jumpToURL(const std::string& url);
  virtual std::string getClipboardText();
  virtual void setClipboardText(const std::string& text);
  virtual int getTotalMemory();
  virtual int getAvailableExternalMemorySize();

  // com/tamarind/lumo/ImagePicker's statics.
  virtual void openPhoto();
  virtual void openCamera();
};

// The installed host (the default one until set; null restores it).
std::shared_ptr<AndroidHost> androidHost();
void setAndroidHost(std::shared_ptr<AndroidHost> host);

}  // namespace kiln
