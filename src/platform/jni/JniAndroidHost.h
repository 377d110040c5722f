#pragma once
// AndroidHost over JNI: each method calls the Java static of the same name
// through the ids cached at load. A missing method, an unattachable thread or
// a Java exception (cleared and logged) gives the default answer.
#include "engine/app/AndroidHost.h"
#include "engine/app/GLView.h"

namespace kiln::jni {

class JniAndroidHost : public AndroidHost {
 public:
  bool makeCurrent() override;
  bool makeNoContext() override;
  bool swapBuffer() override;
  void setAnimationInterval(double interval) override;
  void showDialog(const std::string& title, const std::string& message) override;
  void showEditTextDialog(const std::string& title, const std::string& message, int inputMode, int inputFlag,
                          int returnType, int maxLength) override;
  void terminateProcess() override;
  std::string getPackageName() override;
  std::string getVersionName() override;
  int getVersionCode() override;
  std::string getWritablePath() override;
  void installPackage(const std::string& path) override;
  std::string getCurrentLanguage() override;
  std::string getDeviceID() override;
  std::string getMacAddress() override;
  int getNetWorkType() override;
  std::string getAbsolutePathOnExternalStorage() override;
  std::string getAbsolutePathOnExternalStorageObb() override;
  void cleanUserDefault() override;
  void jumpToURL(const std::string& url) override;
  std::string getClipboardText() override;
  void setClipboardText(const std::string& text) override;
  int getTotalMemory() override;
  int getAvailableExternalMemorySize() override;
  void openPhoto() override;
  void openCamera() override;
};

// The platform view: its context lives on the Java side.
class AndroidGLView : public GLView {
 public:
  AndroidGLView(float width, float height) : GLView("Android app", width, height) {}
  bool hasContext() const override { return true; }
  bool makeCurrent() override;
  bool releaseCurrent() override;
  bool swapBuffers() override;
};

}  // namespace kiln::jni
