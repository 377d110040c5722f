// The Android bridge on Debian's OpenJDK: one JVM per process, started with
// -Xcheck:jni and its output captured (a "WARNING" fails the test), the Java
// stand-ins loaded through their own class loader (as an app's classes are
// on a device, invisible to FindClass on native threads), and the library
// loaded by System.loadLibrary from one of them.
#include <gtest/gtest.h>
#include <jni.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "engine/app/AndroidHost.h"
#include "engine/app/Application.h"
#include "engine/app/Director.h"
#include "engine/app/EventDispatcher.h"
#include "engine/core/Clock.h"
#include "engine/core/Thread.h"
#include "engine/script/LuaEngine.h"
#include "engine/io/FileUtils.h"
#include "platform/ImagePicker.h"
#include "platform/PlatformGlue.h"
#include "platform/jni/JniHelper.h"
#include "support/TestSupport.h"

namespace kiln {
namespace {

std::mutex g_outputMutex;
std::string g_jvmOutput;

// The JVM calls this in place of vfprintf. Formatting into a buffer first lets one text go to both
// the stream and the captured string, since a va_list cannot be read twice. A message over 2047
// characters is cut, while the returned length is that of the full text.
jint JNICALL captureJvmOutput(FILE* stream, const char* format, va_list args) {
  char buf[2048];
  const int n = std::vsnprintf(buf, sizeof buf, format, args);
  std::fputs(buf, stream);
  std::lock_guard<std::mutex> lock(g_outputMutex);
  g_jvmOutput.append(buf);
  return n;
}

// Returns a copy made under the lock, so the caller can search it while the JVM goes on printing.
std::string jvmOutput() {
  std::lock_guard<std::mutex> lock(g_outputMutex);
  return g_jvmOutput;
}

JavaVM* g_vm = nullptr;
// A JNIEnv is valid only on the thread it belongs to, here the one that creates the JVM, so the
// helpers that use it must run on that thread.
JNIEnv* g_env = nullptr;
jclass g_bridge = nullptr, g_helper = nullptr, g_driver = nullptr, g_picker = nullptr;

// Reports a pending Java exception and clears it, because most JNI calls are not allowed while one
// is pending. FAIL leaves only this function, so the caller carries on. Calling it after each Java
// call also matters for -Xcheck:jni, which prints a warning when a call is not followed by an
// exception check, and such a warning fails the test.
void check(JNIEnv* e, const char* what) {
  if (e->ExceptionCheck()) {
    e->ExceptionDescribe();
    e->ExceptionClear();
    FAIL() << what << " threw";
  }
}

// Gives back a local reference that the caller has to delete.
jstring str(const char* s) {
  jstring out = g_env->NewStringUTF(s);  // ASCII test literals only
  check(g_env, "NewStringUTF");
  return out;
}

// Loads through the given loader, so the name is written with dots, as ClassLoader.loadClass wants
// it, and not with the slashes of FindClass. The result is a global reference, which stays valid
// after the local one is deleted.
jclass loadClass(jobject loader, jmethodID loadClassId, const char* name) {
  jstring n = str(name);
  auto local = static_cast<jclass>(g_env->CallObjectMethod(loader, loadClassId, n));
  check(g_env, name);
  g_env->DeleteLocalRef(n);
  auto global = static_cast<jclass>(g_env->NewGlobalRef(local));
  g_env->DeleteLocalRef(local);
  return global;
}

void startJvm() {
  // The option below points into this string, so it has to live until JNI_CreateJavaVM returns.
  std::string libraryPath = std::string("-Djava.library.path=") + KILN_LIBRARY_DIR;
  JavaVMOption options[4] = {};
  options[0].optionString = const_cast<char*>("-Xcheck:jni");
  options[1].optionString = const_cast<char*>(libraryPath.c_str());
  options[2].optionString = const_cast<char*>("vfprintf");
  // For the "vfprintf" option the JVM takes the function from extraInfo, not from the option text.
  options[2].extraInfo = reinterpret_cast<void*>(&captureJvmOutput);
  // Has the JVM use fewer operating system signals, leaving them to the test process.
  options[3].optionString = const_cast<char*>("-Xrs");
  JavaVMInitArgs args{};
  args.version = JNI_VERSION_1_8;
  args.nOptions = 4;
  args.options = options;
  // An option the JVM does not know makes creation fail, so a lost -Xcheck:jni cannot go
  // unnoticed.
  args.ignoreUnrecognized = JNI_FALSE;
  ASSERT_EQ(JNI_CreateJavaVM(&g_vm, reinterpret_cast<void**>(&g_env), &args), JNI_OK);

  // new URLClassLoader(new URL[]{new URL("file:" + jar)})
  jclass urlClass = g_env->FindClass("java/net/URL");
  jmethodID urlNew = g_env->GetMethodID(urlClass, "<init>", "(Ljava/lang/String;)V");
  jstring jarUrl = str((std::string("file:") + KILN_STANDINS_JAR).c_str());
  jobject url = g_env->NewObject(urlClass, urlNew, jarUrl);
  check(g_env, "new URL");
  // The third argument fills each slot, so the array of one already holds the URL.
  jobjectArray urls = g_env->NewObjectArray(1, urlClass, url);
  check(g_env, "new URL[]");
  jclass loaderClass = g_env->FindClass("java/net/URLClassLoader");
  jmethodID loaderNew = g_env->GetMethodID(loaderClass, "<init>", "([Ljava/net/URL;)V");
  jobject loader = g_env->NewObject(loaderClass, loaderNew, urls);
  check(g_env, "new URLClassLoader");
  jmethodID loadClassId = g_env->GetMethodID(loaderClass, "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;");
  g_bridge = loadClass(loader, loadClassId, "com.tamarind.lumo.KilnBridge");
  g_helper = loadClass(loader, loadClassId, "com.tamarind.lumo.KilnHelper");
  g_driver = loadClass(loader, loadClassId, "com.tamarind.lumo.Driver");
  g_picker = loadClass(loader, loadClassId, "com.tamarind.lumo.ImagePicker");
  for (jobject local : {static_cast<jobject>(urlClass), static_cast<jobject>(jarUrl), url,
                        static_cast<jobject>(urls), static_cast<jobject>(loaderClass), loader})
    g_env->DeleteLocalRef(local);

  // The system loader cannot see the stand-ins, as on a device.
  jclass hidden = g_env->FindClass("com/tamarind/lumo/KilnHelper");
  EXPECT_EQ(hidden, nullptr);
  // The failed lookup leaves an exception pending, which must be cleared before the next JNI call.
  g_env->ExceptionClear();

  jmethodID load = g_env->GetStaticMethodID(g_driver, "load", "()V");
  g_env->CallStaticVoidMethod(g_driver, load);
  check(g_env, "Driver.load");
}

// Calls a static of one of the stand-ins.
template <typename... Args>
void callVoid(jclass cls, const char* name, const char* sig, Args... args) {
  jmethodID id = g_env->GetStaticMethodID(cls, name, sig);
  ASSERT_NE(id, nullptr) << name;
  // The arguments pass through C varargs without conversion to the signature's types, which is why
  // callers write jint{2} or jfloat{0.5f} to match it.
  g_env->CallStaticVoidMethod(cls, id, args...);
  check(g_env, name);
}

bool callBool(jclass cls, const char* name) {
  jmethodID id = g_env->GetStaticMethodID(cls, name, "()Z");
  const jboolean r = g_env->CallStaticBooleanMethod(cls, id);
  check(g_env, name);
  return r == JNI_TRUE;
}

std::string callString(jclass cls, const char* name) {
  jmethodID id = g_env->GetStaticMethodID(cls, name, "()Ljava/lang/String;");
  auto s = static_cast<jstring>(g_env->CallStaticObjectMethod(cls, id));
  check(g_env, name);
  std::string out = jni::toUtf8(g_env, s);
  g_env->DeleteLocalRef(s);
  return out;
}

// The helper calls the Java side recorded since the last take.
std::vector<std::string> takeCalls() {
  jmethodID id = g_env->GetStaticMethodID(g_helper, "takeCalls", "()[Ljava/lang/String;");
  auto array = static_cast<jobjectArray>(g_env->CallStaticObjectMethod(g_helper, id));
  check(g_env, "takeCalls");
  std::vector<std::string> out;
  const jsize n = g_env->GetArrayLength(array);
  for (jsize i = 0; i < n; ++i) {
    auto s = static_cast<jstring>(g_env->GetObjectArrayElement(array, i));
    out.push_back(jni::toUtf8(g_env, s));
    // Deleting each element at once keeps the number of live local references small however many
    // calls were recorded.
    g_env->DeleteLocalRef(s);
  }
  g_env->DeleteLocalRef(array);
  return out;
}

// rfind with position 0 can match only at the start, so this tests for a prefix. The expected
// "setAnimationInterval 0.0333" thus accepts any further digits of 1/30.
bool hasCall(const std::vector<std::string>& calls, const std::string& prefix) {
  for (const std::string& c : calls)
    if (c.rfind(prefix, 0) == 0) return true;
  return false;
}

struct Seen {
  std::vector<std::string> texts;
};
// Stores a copy of the text, so the record does not depend on the pointer after the callback
// returns. The context must be a Seen that is still alive.
void recordText(const char* text, void* context) { static_cast<Seen*>(context)->texts.emplace_back(text); }

class JvmBridgeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    startJvm();
    dir_ = new test::TempDir;
    // The script collects network events in the global table seen, and seenText joins them with
    // commas, so a test can read them back as one string such as "net 5".
    test::writeFile(dir_->file("assets/scripts/main.lua"), R"(
      seen = {}
      function Start() end
      function Update() end
      function Stop() end
      function OnNetworkChange(kind) seen[#seen + 1] = "net " .. kind end
      function seenText() return table.concat(seen, ",") end
    )");
    FileUtils* files = FileUtils::getInstance();
    // The paths have to be set before launch, because the application finds its main script under
    // the resource root.
    files->setDefaultResourceRootPath(dir_->file("assets"));
    files->setWritablePath(dir_->file("writable"));
    files->createDirectory(dir_->file("writable"));
    files->setExternalStoragePath(dir_->file("external"));
    files->createDirectory(dir_->file("external"));
    clock_ = std::make_shared<ManualTimeSource>(0.0);
    // With a manual clock, engine time moves only when frame advances it, however slow the machine
    // is.
    setTimeSource(clock_);
  }

  static void TearDownTestSuite() {
    if (platform::application()) {
      // end only asks for the shutdown, which the next frame carries out, so one more frame is
      // needed before the application is destroyed.
      Director::getInstance()->end();
      frame();  // the purge: the render thread ends and detaches
    }
    platform::destroyApplication();
    FileUtils::destroyInstance();
    setTimeSource(nullptr);
    delete dir_;
  }

  void TearDown() override {
    // The captured text is never emptied, so one warning also fails the tests after it. The first
    // failing test is the one to look at.
    EXPECT_EQ(jvmOutput().find("WARNING"), std::string::npos) << jvmOutput();
  }

  static void launch() {
    // Tests share one application, and each calls launch, so any of them can also be run alone.
    // Only the first call creates it.
    if (platform::application()) return;
    callVoid(g_bridge, "rendererCreated", "(II)V", jint{1136}, jint{640});
    ASSERT_NE(platform::application(), nullptr);
  }

  static void frame() {
    clock_->advance(1.0 / 60);
    callVoid(g_bridge, "drawFrame", "()V");
  }

  static std::string luaValue(const std::string& expression);

  static test::TempDir* dir_;
  static std::shared_ptr<ManualTimeSource> clock_;
};

test::TempDir* JvmBridgeTest::dir_ = nullptr;
std::shared_ptr<ManualTimeSource> JvmBridgeTest::clock_;

// Evaluates a Lua expression in the engine's own state and returns it as text. Only an expression
// fits, since the code is placed inside tostring(). A Lua error comes back as "error: ..." and so
// shows up in the failed comparison. Both paths pop the one value they read, leaving the stack as
// it was.
std::string JvmBridgeTest::luaValue(const std::string& expression) {
  lua_State* L = LuaEngine::getInstance()->getLuaState();
  const std::string code = "return tostring(" + expression + ")";
  if (luaL_dostring(L, code.c_str()) != 0) {
    std::string error = lua_tostring(L, -1);
    lua_pop(L, 1);
    return "error: " + error;
  }
  std::string out = lua_tostring(L, -1);
  lua_pop(L, 1);
  return out;
}

// Declared first: gtest runs a file's tests in order, so in a whole run this
// one sees the library before any application exists.
TEST_F(JvmBridgeTest, EveryEntryBeforeTheAppDoesNothing) {
  // Under a filter, a shuffle or a repeat, another test may have launched already, and the checks
  // below would then mean nothing.
  if (platform::application()) GTEST_SKIP() << "the application already exists in this process";
  test::LogCapture logs;
  const jbyteArray empty = g_env->NewByteArray(0);
  jstring path = str("/sdcard/x");
  callVoid(g_bridge, "drawFrame", "()V");
  callVoid(g_bridge, "activityPaused", "()V");
  callVoid(g_bridge, "activityResumed", "()V");
  callVoid(g_bridge, "networkTypeChanged", "(I)V", jint{2});
  callVoid(g_bridge, "batteryLevelChanged", "(F)V", jfloat{0.5f});
  callVoid(g_bridge, "lowMemory", "()V");
  callVoid(g_bridge, "networkSpeedChanged", "(I)V", jint{50});
  callVoid(g_bridge, "editTextResult", "([B)V", empty);
  callVoid(g_bridge, "textFieldResult", "([B)V", empty);
  callVoid(g_bridge, "textFieldChanged", "([B)V", empty);
  callVoid(g_bridge, "convertRecording", "(Ljava/lang/String;Ljava/lang/String;)V", path, path);
  callVoid(g_bridge, "externalAssetPath", "(Ljava/lang/String;)V", path);
  callVoid(g_bridge, "crashDumpPath", "(Ljava/lang/String;)V", path);
  callVoid(g_bridge, "makeNoContext", "()V");
  callVoid(g_bridge, "makeContextCurrent", "()V");
  callVoid(g_picker, "onImageSaved", "(Ljava/lang/String;)V", path);
  // The same must hold when the entry is reached from a thread started by Java.
  callVoid(g_driver, "networkFromJavaThread", "(I)V", jint{3});
  g_env->DeleteLocalRef(empty);
  g_env->DeleteLocalRef(path);
  // Doing nothing means no log line, no call back into Java, no director created and no path
  // stored.
  EXPECT_EQ(logs.lines().size(), 0u);
  EXPECT_TRUE(takeCalls().empty());
  EXPECT_FALSE(Director::hasInstance());
  EXPECT_EQ(FileUtils::getInstance()->getExternalAssetPath(), "");
}

TEST_F(JvmBridgeTest, NetworkChangeFromAJavaThreadReachesTheScriptsOnTheMainThread) {
  launch();
  frame();
  // luaValue takes only expressions, so the assignment is wrapped in a function that is called on
  // the spot. It drops events left by earlier tests.
  luaValue("(function() seen = {} end)()");
  callVoid(g_driver, "networkFromJavaThread", "(I)V", jint{5});
  // The event has been handed over but not delivered: scripts must not run on the Java thread, so
  // it waits for the next frame.
  EXPECT_EQ(luaValue("seenText()"), "");
  frame();
  EXPECT_EQ(luaValue("seenText()"), "net 5");
}

TEST_F(JvmBridgeTest, HelperAnswersCrossTheBridge) {
  launch();
  // Throws away the calls recorded by launch or earlier tests, so the list taken below holds only
  // this test's own.
  takeCalls();
  EXPECT_EQ(Application::getDeviceID(), "device-1234");
  EXPECT_EQ(Application::getMacAddress(), "02:00:00:00:00:01");
  EXPECT_EQ(Application::GetAppVersionName(), "3.1.0");
  EXPECT_EQ(Application::getAppVersionCode(), 310);
  EXPECT_EQ(Application::getNetworkType(), 2);
  EXPECT_EQ(Application::getTotalMemory(), 2048);
  EXPECT_EQ(Application::getAvailableExternalMemorySize(), 512);
  EXPECT_EQ(Application::getObbPath(), "/sdcard/obb");
  EXPECT_EQ(Application::getCurrentLanguage(), "zh");
  Application::jumpToURL("https://example.invalid/");
  Application::InstallPackage("/sdcard/new.apk");
  androidHost()->showDialog("Title", "Body");
  androidHost()->showEditTextDialog("Name", "Enter", 1, 2, 3, 16);
  androidHost()->cleanUserDefault();
  androidHost()->terminateProcess();
  androidHost()->openPhoto();
  androidHost()->openCamera();
  Director::getInstance()->setAnimationInterval(1.0 / 30);
  const std::vector<std::string> calls = takeCalls();
  for (const char* expected :
       {"jumpToURL https://example.invalid/", "installPackage /sdcard/new.apk", "showDialog Title|Body",
        "showEditTextDialog Name|Enter|1,2,3,16", "cleanUserDefault", "terminateProcess", "openPhoto", "openCamera",
        "setAnimationInterval 0.0333"})
    EXPECT_TRUE(hasCall(calls, expected)) << expected;
  EXPECT_EQ(androidHost()->getPackageName(), "com.tamarind.lumo");
  EXPECT_EQ(androidHost()->getWritablePath(), "/data/data/com.tamarind.lumo/files");
  EXPECT_EQ(androidHost()->getAbsolutePathOnExternalStorage(), "/sdcard/lumo");
}

TEST_F(JvmBridgeTest, ClipboardCarriesTextOutsideTheBasicPlaneBothWays) {
  launch();
  // The text has a two-byte character and a four-byte one. The latter is a surrogate pair in Java,
  // and JNI's modified UTF-8 would encode it differently from standard UTF-8.
  const std::string hello = "h\xC3\xA9llo \xF0\x9F\x98\x80";
  Application::setClipboardText(hello);
  // Java compares the text with its own copy. A round trip alone could hide a conversion that is
  // wrong in the same way in both directions.
  EXPECT_TRUE(callBool(g_driver, "clipboardIsHello"));
  // Replaces the content, so the read below cannot succeed on the text left from the first half.
  Application::setClipboardText("other");
  callVoid(g_driver, "clipboardHello", "()V");
  EXPECT_EQ(Application::getClipboardText(), hello);
}

TEST_F(JvmBridgeTest, AThrowingHelperGivesItsDefault) {
  launch();
  test::LogCapture logs;
  jstring name = str("getDeviceID");
  callVoid(g_helper, "setThrowing", "(Ljava/lang/String;)V", name);
  // The exception stops at the bridge: the caller gets the stored device value, and the log names
  // the method and the exception.
  EXPECT_EQ(Application::getDeviceID(), Application::deviceInfo().deviceId);
  EXPECT_TRUE(logs.contains("jni: getDeviceID threw java.lang.IllegalStateException: helper getDeviceID failed"));
  jstring none = str("");
  callVoid(g_helper, "setThrowing", "(Ljava/lang/String;)V", none);
  EXPECT_EQ(Application::getDeviceID(), "device-1234");
  g_env->DeleteLocalRef(name);
  g_env->DeleteLocalRef(none);
}

TEST_F(JvmBridgeTest, EditTextResultsReachTheCallback) {
  launch();
  Seen seen;
  // The callback holds a pointer to a local variable, so it has to be unset before this test
  // returns.
  platform::setEditTextCallback(&recordText, &seen);
  // An empty result must still arrive as a call with empty text, not be dropped.
  callVoid(g_driver, "emptyEditTextResult", "()V");
  // NewString counts UTF-16 units: five letters, a space and a surrogate pair make 8.
  jstring text = g_env->NewString(reinterpret_cast<const jchar*>(u"h\u00e9llo \U0001F600"), 8);
  callVoid(g_driver, "editTextResult", "(Ljava/lang/String;)V", text);
  g_env->DeleteLocalRef(text);
  EXPECT_EQ(seen.texts, (std::vector<std::string>{"", "h\xC3\xA9llo \xF0\x9F\x98\x80"}));
  platform::setEditTextCallback(nullptr, nullptr);
}

TEST_F(JvmBridgeTest, ImageSavedOnAJavaThreadReachesThePickerListenerAsCodeOne) {
  launch();
  std::vector<std::pair<int, std::string>> heard;
  bool onMain = false;
  ImagePicker* picker = ImagePicker::getInstance();
  // The listener refers to locals of this test, so the picker is destroyed at the end.
  picker->setListener([&](int code, const std::string& text) {
    heard.emplace_back(code, text);
    onMain = isMainThread();
  });
  takeCalls();
  picker->openPhoto();
  picker->openCamera();
  EXPECT_EQ(takeCalls(), (std::vector<std::string>{"openPhoto", "openCamera"}));
  jstring path = str("/sdcard/DCIM/head.jpg");
  callVoid(g_driver, "imageSavedFromJavaThread", "(Ljava/lang/String;)V", path);
  g_env->DeleteLocalRef(path);
  // The Java thread only queued the path; the listener runs during the frames below, on the main
  // thread.
  EXPECT_TRUE(heard.empty());
  frame();
  frame();
  EXPECT_EQ(heard, (std::vector<std::pair<int, std::string>>{{ImagePicker::Picked, "/sdcard/DCIM/head.jpg"}}));
  EXPECT_TRUE(onMain);
  ImagePicker::destroyInstance();
}

TEST_F(JvmBridgeTest, AThousandFramesSwapAThousandTimesFromOneAttachedRenderThread) {
  launch();
  // One frame first, so that the render thread is already attached when the count is taken.
  frame();
  const uint64_t attachedBefore = jni::attachedThreads();
  const std::string before = callString(g_helper, "swapThreadCounts");
  const uint64_t presentedBefore = Director::getInstance()->getTotalFrames();
  for (int i = 0; i < 1000; ++i) frame();
  ASSERT_EQ(Director::getInstance()->getTotalFrames() - presentedBefore, 1000u);
  std::string counts;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The Java side counts swaps since the application began, not since this test, so the earlier
  // frames are added to the 1000.
  const uint64_t expected = presentedBefore + 1000;
  // The render thread may still be swapping after the main thread has counted its frames, so the
  // total is polled. If it is never reached, the checks below fail and show the counts.
  while (std::chrono::steady_clock::now() < deadline) {
    counts = callString(g_helper, "swapThreadCounts");
    // Each line reads as a thread name, '=' and that thread's swaps; with a single line, the
    // number after the first '=' is the total.
    const size_t eq = counts.find('=');
    if (eq != std::string::npos && std::stoull(counts.substr(eq + 1)) >= expected) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One thread, not the main one, swapped every presented frame.
  ASSERT_EQ(std::count(counts.begin(), counts.end(), '\n'), 1) << counts;
  EXPECT_EQ(counts.rfind("main=", 0), std::string::npos) << counts;
  EXPECT_EQ(std::stoull(counts.substr(counts.find('=') + 1)), expected) << before << counts;
  // An unchanged count shows that the frames attached no further thread.
  EXPECT_EQ(jni::attachedThreads(), attachedBefore);
  EXPECT_LE(jni::attachedThreads(), 1u);
}

}  // namespace
}  // namespace kiln
