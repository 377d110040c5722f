/*
 * Implements the Android host by calling static Java methods over JNI. The public methods pass
 * through a few helpers that look up the environment, class and method id, make the call and clear
 * a Java exception. When the lookup fails or Java throws, getters answer with a fallback, mostly
 * the AndroidHost base version, and void calls simply end. The GL view at the end forwards its
 * context work to the current host.
 */
#include "platform/jni/JniAndroidHost.h"

#include "platform/jni/JniHelper.h"

namespace kiln::jni {
namespace {

// One local reference freed at scope end.
class LocalString {
 public:
  LocalString(JNIEnv* e, const std::string& utf8) : e_(e), s_(newString(e, utf8)) {}
  ~LocalString() {
    if (s_) e_->DeleteLocalRef(s_);
  }
  // A copy would delete the same local reference a second time.
  LocalString(const LocalString&) = delete;
  LocalString& operator=(const LocalString&) = delete;
  jstring get() const { return s_; }
  explicit operator bool() const { return s_ != nullptr; }

 private:
  JNIEnv* e_;
  jstring s_;
};

// What a static call needs, gathered once. It tests true only with environment, class and method
// id all present; the name is passed to clearException().
struct Call {
  JNIEnv* e = nullptr;
  jclass cls = nullptr;
  jmethodID id = nullptr;
  const char* name = "";
  explicit operator bool() const { return e && cls && id; }
};

// The enum value serves both as the key for the method id and as the index into kHelperMethods.
Call helper(HelperMethod m) { return Call{env(), helperClass(), helperMethod(m), kHelperMethods[m].name}; }

bool callBool(HelperMethod m, bool fallback) {
  Call c = helper(m);
  if (!c) return fallback;
  const jboolean r = c.e->CallStaticBooleanMethod(c.cls, c.id);
  // After a Java exception the returned value means nothing, so the exception is checked before r
  // is used. It also has to be cleared before further ordinary JNI calls on this thread.
  return clearException(c.e, c.name) ? fallback : r == JNI_TRUE;
}

// The fallback is a plain value, so callers work it out before the Java call even when it goes
// unused.
int callInt(HelperMethod m, int fallback) {
  Call c = helper(m);
  if (!c) return fallback;
  const jint r = c.e->CallStaticIntMethod(c.cls, c.id);
  return clearException(c.e, c.name) ? fallback : static_cast<int>(r);
}

// Takes the fallback as a callable, so the base class lookup runs just when Java gives no answer.
template <typename Fallback>
std::string callString(HelperMethod m, Fallback fallback) {
  Call c = helper(m);
  if (!c) return fallback();
  auto s = static_cast<jstring>(c.e->CallStaticObjectMethod(c.cls, c.id));
  if (clearException(c.e, c.name)) return fallback();
  std::string out = toUtf8(c.e, s);
  // Freed by hand because a native thread that stays attached does not return to Java, where local
  // references would be released for it.
  if (s) c.e->DeleteLocalRef(s);
  return out;
}

void callVoidString(HelperMethod m, const std::string& arg) {
  Call c = helper(m);
  if (!c) return;
  LocalString s(c.e, arg);
  // Without the Java string the call is skipped; Java is not handed a null in its place.
  if (!s) return;
  c.e->CallStaticVoidMethod(c.cls, c.id, s.get());
  clearException(c.e, c.name);
}

void callVoid(HelperMethod m) {
  Call c = helper(m);
  if (!c) return;
  c.e->CallStaticVoidMethod(c.cls, c.id);
  clearException(c.e, c.name);
}

// The picker methods live on a class of their own, so this cannot go through helper(), which is
// tied to helperClass().
void callPicker(PickerMethod m) {
  JNIEnv* e = env();
  jmethodID id = pickerMethod(m);
  if (!e || !id) return;
  e->CallStaticVoidMethod(pickerClass(), id);
  clearException(e, kPickerMethods[m].name);
}

}  // namespace

bool JniAndroidHost::makeCurrent() { return callBool(kMakeCurrent, false); }
bool JniAndroidHost::makeNoContext() { return callBool(kMakeNoContext, false); }
bool JniAndroidHost::swapBuffer() { return callBool(kSwapBuffer, false); }

void JniAndroidHost::setAnimationInterval(double interval) {
  Call c = helper(kSetAnimationInterval);
  if (!c) return;
  // The call is variadic, so the argument must have exactly the type the Java signature names; the
  // same goes for the jint casts in showEditTextDialog().
  c.e->CallStaticVoidMethod(c.cls, c.id, static_cast<jdouble>(interval));
  clearException(c.e, c.name);
}

void JniAndroidHost::showDialog(const std::string& title, const std::string& message) {
  Call c = helper(kShowDialog);
  if (!c) return;
  LocalString t(c.e, title), m(c.e, message);
  // If just one of the two strings was created, its destructor still frees it on this return.
  if (!t || !m) return;
  c.e->CallStaticVoidMethod(c.cls, c.id, t.get(), m.get());
  clearException(c.e, c.name);
}

void JniAndroidHost::showEditTextDialog(const std::string& title, const std::string& message, int inputMode,
                                        int inputFlag, int returnType, int maxLength) {
  Call c = helper(kShowEditTextDialog);
  if (!c) return;
  LocalString t(c.e, title), m(c.e, message);
  if (!t || !m) return;
  c.e->CallStaticVoidMethod(c.cls, c.id, t.get(), m.get(), static_cast<jint>(inputMode), static_cast<jint>(inputFlag),
                            static_cast<jint>(returnType), static_cast<jint>(maxLength));
  clearException(c.e, c.name);
}

void JniAndroidHost::terminateProcess() { callVoid(kTerminateProcess); }

std::string JniAndroidHost::getPackageName() {
  // The qualified name picks the base version; an unqualified call would come back to this
  // override and recurse.
  return callString(kGetPackageName, [this] { return AndroidHost::getPackageName(); });
}
std::string JniAndroidHost::getVersionName() {
  return callString(kGetVersionName, [this] { return AndroidHost::getVersionName(); });
}
// The base value is computed on each call here, as callInt() takes it ready-made.
int JniAndroidHost::getVersionCode() { return callInt(kGetVersionCode, AndroidHost::getVersionCode()); }
std::string JniAndroidHost::getWritablePath() {
  return callString(kGetWritablePath, [this] { return AndroidHost::getWritablePath(); });
}
void JniAndroidHost::installPackage(const std::string& path) { callVoidString(kInstallPackage, path); }
std::string JniAndroidHost::getCurrentLanguage() {
  return callString(kGetCurrentLanguage, [this] { return AndroidHost::getCurrentLanguage(); });
}
std::string JniAndroidHost::getDeviceID() {
  return callString(kGetDeviceID, [this] { return AndroidHost::getDeviceID(); });
}
std::string JniAndroidHost::getMacAddress() {
  return callString(kGetMacAddress, [this] { return AndroidHost::getMacAddress(); });
}
int JniAndroidHost::getNetWorkType() { return callInt(kGetNetWorkType, AndroidHost::getNetWorkType()); }
std::string JniAndroidHost::getAbsolutePathOnExternalStorage() {
  return callString(kGetAbsolutePathOnExternalStorage, [this] { return AndroidHost::getAbsolutePathOnExternalStorage(); });
}
std::string JniAndroidHost::getAbsolutePathOnExternalStorageObb() {
  return callString(kGetAbsolutePathOnExternalStorageObb,
                    [this] { return AndroidHost::getAbsolutePathOnExternalStorageObb(); });
}
void JniAndroidHost::cleanUserDefault() { callVoid(kCleanUserDefault); }
void JniAndroidHost::jumpToURL(const std::string& url) { callVoidString(kJumpToURL, url); }
std::string JniAndroidHost::getClipboardText() {
  // The clipboard falls back to an empty string, not to the base class, so a failed call looks the
  // same as an empty clipboard.
  return callString(kGetClipboardText, [] { return std::string(); });
}
void JniAndroidHost::setClipboardText(const std::string& text) { callVoidString(kSetClipboardText, text); }
int JniAndroidHost::getTotalMemory() { return callInt(kGetTotalMemory, AndroidHost::getTotalMemory()); }
int JniAndroidHost::getAvailableExternalMemorySize() {
  return callInt(kGetAvailableExternalMemorySize, AndroidHost::getAvailableExternalMemorySize());
}
void JniAndroidHost::openPhoto() { callPicker(kOpenPhoto); }
void JniAndroidHost::openCamera() { callPicker(kOpenCamera); }

// The view keeps no context state here. Each call asks androidHost() afresh, so it follows
// whichever host is set at that moment, and a failed Java call under the JNI host comes back as
// false.
bool AndroidGLView::makeCurrent() { return androidHost()->makeCurrent(); }
bool AndroidGLView::releaseCurrent() { return androidHost()->makeNoContext(); }
bool AndroidGLView::swapBuffers() { return androidHost()->swapBuffer(); }

}  // namespace kiln::jni
