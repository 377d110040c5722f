#pragma once
// The native entry points the platform side calls, by role. On Android the
// JNI functions forward here; the Linux host calls them directly. Each does
// nothing before the application exists (except rendererCreated, which
// creates it). Entries that reach the application or the scripts and arrive
// on another thread copy their arguments and run on the main thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace kiln {
class Application;
class GLView;
}  // namespace kiln

namespace kiln::platform {

using ViewFactory = std::function<GLView*(int width, int height)>;

// First call only: the view "Android app" of that frame size (from the
// factory when given, else a view without a context), the application
// object, and its launch.
void rendererCreated(int width, int height, const ViewFactory& makeView = nullptr);
// One engine frame (the platform renderer's draw callback): first the
// notices other threads queued, then the director's loop.
void drawFrame();
void activityPaused();
void activityResumed();
void networkTypeChanged(int type);
void batteryLevelChanged(float level);
void lowMemory();
// The measured network speed, in KB/s: the resource service's download limit.
void networkSpeedChanged(long kbPerSecond);

// Text input: the dialog or field registers its callback (with a context)
// when it opens; a result copies the bytes and calls it on the main thread.
// A result with no callback is logged and dropped.
using TextCallback = void (*)(const char* text, void* context);
void setEditTextCallback(TextCallback callback, void* context);
void setTextFieldCallbacks(TextCallback result, TextCallback changed, void* context);
// Registers the callback and asks the platform for the dialog.
void showEditTextDialog(const std::string& title, const std::string& message, int inputMode, int inputFlag,
                        int returnType, int maxLength, TextCallback callback, void* context);
void editTextResult(const uint8_t* bytes, size_t length);
void textFieldResult(const uint8_t* bytes, size_t length);
void textFieldChanged(const uint8_t* bytes, size_t length);

// Converts a PCM recording into an AMR file (on the calling thread).
void convertRecording(const std::string& inPath, const std::string& outPath);
void externalAssetPath(const std::string& path);
void crashDumpPath(const std::string& path);
void makeNoContext();
void makeContextCurrent();
// Queues "ImagePickerEvent" with the path (a std::string*) for the main thread.
void imageSaved(const std::string& path);

Application* application();
// Destroys the application (its shutdown order), then the director.
void destroyApplication();

}  // namespace kiln::platform
