#pragma once
// Every Java name the library binds to, in one place: the classes, the
// helper statics it calls (name and type signature) and its entry points.

namespace kiln::jni {

inline constexpr const char* kBridgeClass = "com/tamarind/lumo/KilnBridge";
inline constexpr const char* kHelperClass = "com/tamarind/lumo/KilnHelper";
inline constexpr const char* kImagePickerClass = "com/tamarind/lumo/ImagePicker";

struct StaticMethod {
  const char* name;
  const char* signature;
};

// KilnHelper's statics, indexed by HelperMethod.
enum HelperMethod : int {
  kMakeCurrent,
  kMakeNoContext,
  kSwapBuffer,
  kSetAnimationInterval,
  kShowDialog,
  kShowEditTextDialog,
  kTerminateProcess,
  kGetPackageName,
  kGetVersionName,
  kGetVersionCode,
  kGetWritablePath,
  kInstallPackage,
  kGetCurrentLanguage,
  kGetDeviceID,
  kGetMacAddress,
  kGetNetWorkType,
  kGetAbsolutePathOnExternalStorage,
  kGetAbsolutePathOnExternalStorageObb,
  kCleanUserDefault,
  kJumpToURL,
  kGetClipboardText,
  kSetClipboardText,
  kGetTotalMemory,
  kGetAvailableExternalMemorySize,
  kHelperMethodCount
};

inline constexpr StaticMethod kHelperMethods[kHelperMethodCount] = {
    {"makeCurrent", "()Z"},
    {"makeNoContext", "()Z"},
    {"swapBuffer", "()Z"},
    {"setAnimationInterval", "(D)V"},
    {"showDialog", "(Ljava/lang/String;Ljava/lang/String;)V"},
    {"showEditTextDialog", "(Ljava/lang/String;Ljava/lang/String;IIII)V"},
    {"terminateProcess", "()V"},
    {"getPackageName", "()Ljava/lang/String;"},
    {"getVersionName", "()Ljava/lang/String;"},
    {"getVersionCode", "()I"},
    {"getWritablePath", "()Ljava/lang/String;"},
    {"installPackage", "(Ljava/lang/String;)V"},
    {"getCurrentLanguage", "()Ljava/lang/String;"},
    {"getDeviceID", "()Ljava/lang/String;"},
    {"getMacAddress", "()Ljava/lang/String;"},
    {"getNetWorkType", "()I"},
    {"getAbsolutePathOnExternalStorage", "()Ljava/lang/String;"},
    {"getAbsolutePathOnExternalStorageObb", "()Ljava/lang/String;"},
    {"cleanUserDefault", "()V"},
    {"jumpToURL", "(Ljava/lang/String;)V"},
    {"getClipboardText", "()Ljava/lang/String;"},
    {"setClipboardText", "(Ljava/lang/String;)V"},
    {"getTotalMemory", "()I"},
    {"getAvailableExternalMemorySize", "()I"},
};

// ImagePicker's statics.
enum PickerMethod : int { kOpenPhoto, kOpenCamera, kPickerMethodCount };
inline constexpr StaticMethod kPickerMethods[kPickerMethodCount] = {{"openPhoto", "()V"}, {"openCamera", "()V"}};

// The natives of KilnBridge (Java_com_tamarind_lumo_KilnBridge_<name>):
// rendererCreated(II)V drawFrame()V activityPaused()V activityResumed()V
// networkTypeChanged(I)V batteryLevelChanged(F)V lowMemory()V
// networkSpeedChanged(I)V editTextResult([B)V textFieldResult([B)V
// textFieldChanged([B)V convertRecording(Ljava/lang/String;Ljava/lang/String;)V
// externalAssetPath(Ljava/lang/String;)V crashDumpPath(Ljava/lang/String;)V
// makeNoContext()V makeContextCurrent()V; and ImagePicker's
// onImageSaved(Ljava/lang/String;)V.

}  // namespace kiln::jni
