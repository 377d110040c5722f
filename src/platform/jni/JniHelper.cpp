/*
 * Keeps the process-wide link to the Java VM and converts strings between the two sides. onLoad
 * runs first and stores the VM, global references to two classes and their static method ids; the
 * accessors hand these out and give null for what was not found. env() gives a thread its
 * environment, attaching it if needed and arming a thread-specific key that detaches it at exit.
 * Text passes through UTF-16 in both directions, and failed JNI calls go through clearException or
 * are cleared on the spot, so no exception stays pending.
 */
#include "platform/jni/JniHelper.h"

#include <pthread.h>

#include <atomic>
#include <vector>

#include "engine/core/Log.h"

namespace kiln::jni {
namespace {

// The VM, classes and ids are written by onLoad without a lock and only read afterwards, so
// nothing may use them from another thread until loading is done.
JavaVM* g_vm = nullptr;
jclass g_helper = nullptr;
jclass g_picker = nullptr;
jmethodID g_helperMethods[kHelperMethodCount] = {};
jmethodID g_pickerMethods[kPickerMethodCount] = {};
pthread_key_t g_detachKey;
pthread_once_t g_keyOnce = PTHREAD_ONCE_INIT;
std::atomic<uint64_t> g_attached{0};

// Runs at the exit of a thread whose key value is set, which env() does only for threads it
// attached. A thread that ends while still attached is an error to the VM.
void detachAtExit(void* vm) {
  if (vm) static_cast<JavaVM*>(vm)->DetachCurrentThread();
}

void makeKey() { pthread_key_create(&g_detachKey, detachAtExit); }

// The NDK declares AttachCurrentThread(JNIEnv**, void*), OpenJDK (void**, void*).
template <typename VM>
jint attachCurrentThread(VM* vm, JNIEnv** out) {
  // Tests which pointer type the header's function accepts. Both branches depend on the template
  // parameter, so the one that would not compile is discarded.
  if constexpr (requires { vm->AttachCurrentThread(out, nullptr); }) {
    return vm->AttachCurrentThread(out, nullptr);
  } else {
    return vm->AttachCurrentThread(reinterpret_cast<void**>(out), nullptr);
  }
}

// FindClass returns a local reference that ends with the native call; the global one outlives it
// and keeps the class loaded, which the cached method ids depend on.
jclass globalClass(JNIEnv* e, const char* name) {
  jclass local = e->FindClass(name);
  if (clearException(e, name) || !local) return nullptr;
  auto global = static_cast<jclass>(e->NewGlobalRef(local));
  e->DeleteLocalRef(local);
  return global;
}

template <size_t N>
void cacheMethods(JNIEnv* e, jclass cls, const StaticMethod (&table)[N], jmethodID (&ids)[N]) {
  for (size_t i = 0; i < N; ++i) {
    ids[i] = e->GetStaticMethodID(cls, table[i].name, table[i].signature);
    // A failed lookup leaves an exception pending that must go before the next lookup. Only this
    // entry becomes null; the rest of the table still binds.
    if (clearException(e, table[i].name)) ids[i] = nullptr;
  }
}

// Expects a code point without surrogates, which utf16ToUtf8 has already replaced. U+20AC takes
// the three-byte branch: E0|2, 80|02, 80|2C, giving E2 82 AC.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

bool onLoad(JavaVM* vm) {
  g_vm = vm;
  // The key has to exist before env() first stores a value under it.
  pthread_once(&g_keyOnce, makeKey);
  JNIEnv* e = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&e), JNI_VERSION_1_6) != JNI_OK) return false;
  g_helper = globalClass(e, kHelperClass);
  g_picker = globalClass(e, kImagePickerClass);
  if (g_helper) cacheMethods(e, g_helper, kHelperMethods, g_helperMethods);
  if (g_picker) cacheMethods(e, g_picker, kPickerMethods, g_pickerMethods);
  if (!g_helper || !g_picker) log("jni: the helper classes are missing; platform calls give their defaults");
  return true;
}

JavaVM* javaVM() { return g_vm; }

JNIEnv* env() {
  if (!g_vm) return nullptr;
  JNIEnv* e = nullptr;
  const jint got = g_vm->GetEnv(reinterpret_cast<void**>(&e), JNI_VERSION_1_6);
  // Threads that Java created, or that are already attached, leave here and are neither counted
  // nor marked for detaching.
  if (got == JNI_OK) return e;
  if (got != JNI_EDETACHED || attachCurrentThread(g_vm, &e) != JNI_OK) {
    log("jni: cannot attach the thread to the VM");
    return nullptr;
  }
  ++g_attached;
  pthread_setspecific(g_detachKey, g_vm);
  return e;
}

uint64_t attachedThreads() { return g_attached.load(); }
jclass helperClass() { return g_helper; }
jclass pickerClass() { return g_picker; }
// Null covers both a missing class and a missing method, so callers need one test.
jmethodID helperMethod(HelperMethod m) { return g_helper ? g_helperMethods[m] : nullptr; }
jmethodID pickerMethod(PickerMethod m) { return g_picker ? g_pickerMethods[m] : nullptr; }

bool clearException(JNIEnv* e, const char* what) {
  if (!e->ExceptionCheck()) return false;
  jthrowable thrown = e->ExceptionOccurred();
  // The throwable is fetched first, then the exception is cleared, since the lookups and the
  // toString call below may not run while it is pending.
  e->ExceptionClear();
  std::string text = "(unknown)";
  if (thrown) {
    jclass throwable = e->FindClass("java/lang/Throwable");
    jmethodID toString = throwable ? e->GetMethodID(throwable, "toString", "()Ljava/lang/String;") : nullptr;
    if (toString) {
      auto s = static_cast<jstring>(e->CallObjectMethod(thrown, toString));
      // toString can throw as well; that second exception is dropped and the text stays
      // "(unknown)".
      if (e->ExceptionCheck()) {
        e->ExceptionClear();
      } else if (s) {
        text = toUtf8(e, s);
        e->DeleteLocalRef(s);
      }
    } else if (e->ExceptionCheck()) {
      e->ExceptionClear();
    }
    // A natively attached thread has no Java frame whose return would free local references, so
    // they are released by hand.
    if (throwable) e->DeleteLocalRef(throwable);
    e->DeleteLocalRef(thrown);
  }
  log("jni: %s threw %s", what, text.c_str());
  return true;
}

std::u16string utf8ToUtf16(const std::string& utf8) {
  std::u16string out;
  // Enough for any input: sequences of one to three bytes give one unit, four bytes give two, and
  // a replaced byte gives one.
  out.reserve(utf8.size());
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t n = utf8.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    // Stays U+FFFD unless a branch below decodes something valid. Stray continuation bytes, C0, C1
    // and F5 upwards match no branch and are replaced one at a time.
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if (c >= 0xC2 && c < 0xF5) {
      const size_t need = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      // The mask keeps the lead byte's payload: 1F for two bytes, 0F for three, 07 for four. For
      // E2 82 AC, v goes 2, 82, 20AC (hex).
      uint32_t v = c & (0x3F >> (need - 1));
      size_t k = 1;
      for (; k < need && i + k < n && (p[i + k] & 0xC0) == 0x80; ++k) v = (v << 6) | (p[i + k] & 0x3F);
      if (k == need) {
        // Two-byte forms need no overlong test because leads start at C2. A complete but invalid
        // sequence, such as ED A0 80 for D800, is skipped whole as one replacement.
        const bool overlong = (need == 3 && v < 0x800) || (need == 4 && v < 0x10000);
        const bool surrogate = v >= 0xD800 && v <= 0xDFFF;
        if (!overlong && !surrogate && v <= 0x10FFFF) cp = v;
        len = need;
      } else {
        // The byte that broke the sequence is not consumed: E2 82 41 gives U+FFFD and then "A".
        len = k;  // a cut sequence is one replacement
      }
    }
    i += len;
    if (cp >= 0x10000) {
      // U+1F600 leaves F600, which splits into D83D and DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string utf16ToUtf8(const char16_t* s, size_t length) {
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    uint32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < length && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // The reverse of the split above: D83D DE00 gives 10000 + F400 + 200 = 1F600. The extra
      // increment skips the low half.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    appendUtf8(out, cp);
  }
  return out;
}

jstring newString(JNIEnv* e, const std::string& utf8) {
  const std::u16string text = utf8ToUtf16(utf8);
  // The length is passed explicitly, so embedded zero characters survive.
  jstring s = e->NewString(reinterpret_cast<const jchar*>(text.data()), static_cast<jsize>(text.size()));
  if (clearException(e, "NewString")) return nullptr;
  return s;
}

std::string toUtf8(JNIEnv* e, jstring s) {
  if (!s) return {};
  const jsize n = e->GetStringLength(s);
  std::vector<char16_t> chars(static_cast<size_t>(n));
  e->GetStringRegion(s, 0, n, reinterpret_cast<jchar*>(chars.data()));
  // Cleared directly, not through clearException, which calls this function for its message; the
  // two therefore cannot recurse.
  if (e->ExceptionCheck()) {
    e->ExceptionClear();
    return {};
  }
  return utf16ToUtf8(chars.data(), chars.size());
}

}  // namespace kiln::jni
