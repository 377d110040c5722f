// The native entry points the Java side calls. Arguments are copied out of
// their Java objects before anything else runs; the glue does the rest.
#include <jni.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/PlatformGlue.h"
#include "platform/jni/JniAndroidHost.h"
#include "platform/jni/JniHelper.h"

using namespace kiln;

namespace {

// Sizes a vector from the Java array's length and has JNI copy straight into it. A null array, an
// empty one and a failed copy all give an empty vector, so callers then pass a size of 0 and a
// data pointer that may be null.
std::vector<uint8_t> copyBytes(JNIEnv* e, jbyteArray array) {
  std::vector<uint8_t> bytes;
  if (!array) return bytes;
  const jsize n = e->GetArrayLength(array);
  bytes.resize(static_cast<size_t>(n));
  if (n > 0) e->GetByteArrayRegion(array, 0, n, reinterpret_cast<jbyte*>(bytes.data()));
  // Most JNI calls are illegal while an exception is pending, so it is cleared here; emptying the
  // vector keeps zero-filled or half-copied bytes from being taken for text.
  if (jni::clearException(e, "GetByteArrayRegion")) bytes.clear();
  return bytes;
}

}  // namespace

extern "C" {

// The ids are cached before the host is installed, because the host's methods look them up.
// JNI_ERR makes the VM refuse the library; onLoad asks for that only when it gets no environment,
// not when a Java class is missing.
JNIEXPORT jint JNI_OnLoad(JavaVM* vm, void*) {
  if (!jni::onLoad(vm)) return JNI_ERR;
  setAndroidHost(std::make_shared<jni::JniAndroidHost>());
  return JNI_VERSION_1_6;
}

// Passes a factory instead of a view, so the platform glue needs no knowledge of AndroidGLView.
// The lambda captures nothing, and each call of it returns a newly allocated object through a raw
// pointer.
JNIEXPORT void JNICALL Java_com_tamarind_lumo_KilnBridge_rendererCreated(JNIEnv*, jclass, jint width, jint height) {
  platform::rendererCreated(width, height, [](int w, int h) -> GLView* {
    return new jni::AndroidGLView(static_cast<float>(w), static_cast<float>(h));
  });
}

// The VM finds these functions by symbol name, which spells out the Java package, class and
// method; renaming any of them on one side breaks the binding.
JNIEXPORT void JNICALL Java_com_tamarind_lumo_KilnBridge_drawFrame(JNIEnv*, jclass) { platform::drawFrame(); }
JNIEXPORT void JNICALL Java_com_tamarind_lumo_KilnBridge_activityPaused(JNIEnv*, jclass) { platform::activityPaused(); }
JNIEXPORT void JNICALL Java_com_tamarind_lumo_KilnBridge_activityResumed(JNIEnv*, jclass) {
  platform::activityResumed();
}
JNIEXPORT void JNICALL Java_com_tamarind_lumo_KilnBridge_networkTypeChanged(JNIEnv*, jclass, jint type) {
  platform::networkTypeChanged(type);
}
JNIEXPORT void JNICALL Java_com_tamarind_lumo_KilnBridge_batteryLevelChanged(JNIEnv*, jclass, jfloat level) {
  platform::batteryLevelChanged(level);
}
JNIEXPORT void JNICALL Java_com_tamarind_lumo_KilnBridge_lowMemory(JNIEnv*, jclass) { platform::lowMemory(); }
JNIEXPORT void JNICALL Java_com_tamarind_lumo_KilnBridge_networkSpeedChanged(JNIEnv*, jclass, jint kb) {
  platform::networkSpeedChanged(kb);
}

// The pointer handed on is into a local vector and dies when this call returns; the same holds for
// the two text field entries below.
JNIEXPORT void JNICALL Java_com_tamarind_lumo_KilnBridge_editTextResult(JNIEnv* e, jclass, jbyteArray text) {
  const std::vector<uint8_t> bytes = copyBytes(e, text);
  platform::editTextResult(bytes.data(), bytes.size());
}
JNIEXPORT void JNICALL Java_com_tamarind_lumo_KilnBridge_textFieldResult(JNIEnv* e, jclass, jbyteArray text) {
  const std::vector<uint8_t> bytes = copyBytes(e, text);
  platform::textFieldResult(bytes.data(), bytes.size());
}
JNIEXPORT void JNICALL Java_com_tamarind_lumo_KilnBridge_textFieldChanged(JNIEnv* e, jclass, jbyteArray text) {
  const std::vector<uint8_t> bytes = copyBytes(e, text);
  platform::textFieldChanged(bytes.data(), bytes.size());
}

// toUtf8 turns a null Java string into "", so a missing path arrives as an empty one.
JNIEXPORT void JNICALL Java_com_tamarind_lumo_KilnBridge_convertRecording(JNIEnv* e, jclass, jstring in,
                                                                         jstring out) {
  platform::convertRecording(jni::toUtf8(e, in), jni::toUtf8(e, out));
}
JNIEXPORT void JNICALL Java_com_tamarind_lumo_KilnBridge_externalAssetPath(JNIEnv* e, jclass, jstring path) {
  platform::externalAssetPath(jni::toUtf8(e, path));
}
JNIEXPORT void JNICALL Java_com_tamarind_lumo_KilnBridge_crashDumpPath(JNIEnv* e, jclass, jstring path) {
  platform::crashDumpPath(jni::toUtf8(e, path));
}
JNIEXPORT void JNICALL Java_com_tamarind_lumo_KilnBridge_makeNoContext(JNIEnv*, jclass) { platform::makeNoContext(); }
JNIEXPORT void JNICALL Java_com_tamarind_lumo_KilnBridge_makeContextCurrent(JNIEnv*, jclass) {
  platform::makeContextCurrent();
}

// Bound to ImagePicker, not KilnBridge, so its symbol carries the other class name.
JNIEXPORT void JNICALL Java_com_tamarind_lumo_ImagePicker_onImageSaved(JNIEnv* e, jclass, jstring path) {
  platform::imageSaved(jni::toUtf8(e, path));
}

}  // extern "C"
