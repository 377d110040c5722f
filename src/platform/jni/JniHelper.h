#pragma once
// The JVM seen from native code: the VM and the classes and method ids
// cached at load (FindClass on a natively attached thread sees only the
// system loader), per-thread attachment (once, detached when the thread
// ends), exception clearing, and strings through UTF-16 (JNI's "UTF" is a
// modified UTF-8 that mangles characters outside the BMP).
#include <jni.h>

#include <cstdint>
#include <string>

#include "platform/jni/JniNames.h"

namespace kiln::jni {

// Caches the classes (global references) and method ids; false when a class
// is missing (the library cannot work).
bool onLoad(JavaVM* vm);
JavaVM* javaVM();
// The calling thread's environment, attaching it the first time.
JNIEnv* env();
// How many threads this library attached (they detach at their exit).
uint64_t attachedThreads();

jclass helperClass();
jclass pickerClass();
jmethodID helperMethod(HelperMethod m);  // null when the class lacks it
jmethodID pickerMethod(PickerMethod m);

// Clears a pending exception, logging "<what>: <exception>"; true if there was one.
bool clearException(JNIEnv* e, const char* what);

// A new local java.lang.String from UTF-8 (invalid bytes become U+FFFD);
// null on failure (the exception is cleared).
jstring newString(JNIEnv* e, const std::string& utf8);
// UTF-8 of a java.lang.String (null gives ""); unpaired surrogates become U+FFFD.
std::string toUtf8(JNIEnv* e, jstring s);
std::u16string utf8ToUtf16(const std::string& utf8);
std::string utf16ToUtf8(const char16_t* s, size_t length);

}  // namespace kiln::jni
