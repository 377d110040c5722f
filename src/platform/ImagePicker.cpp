/*
 * Keeps one picker that opens the gallery or camera, moves head images to and from a server, and
 * tells a single listener what happened. Picked images come in through the "ImagePickerEvent"
 * custom event, while transfers come back through HTTP completions. Those completions hold no
 * pointer to the picker; they carry its serial and generation and look it up again through
 * liveFor(), so one that outlives the picker or its listener does nothing.
 */
#include "platform/ImagePicker.h"

#include <sys/stat.h>

#include "engine/app/AndroidHost.h"
#include "engine/app/Director.h"
#include "engine/app/EventDispatcher.h"
#include "engine/core/Log.h"
#include "engine/io/FileUtils.h"
#include "engine/io/HttpClient.h"
#include "update/AtomicFile.h"
#include "update/SafePath.h"

namespace kiln {
namespace {

ImagePicker* g_picker = nullptr;
// Grows with each picker built, so a completion begun under a destroyed instance does not match
// the one created after it.
uint64_t g_nextSerial = 1;

// Appends to out. An empty file succeeds and adds nothing; after a read error out may hold part of
// the file, so the result must be checked first.
bool readWholeFile(const std::string& path, std::string& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// The head directory, created on demand; empty when it cannot be.
std::string ensureHeadDirectory() {
  const std::string dir = ImagePicker::headDirectory();
  if (!FileUtils::getInstance()->createDirectory(dir)) {
    log("error %s", ("cannot create " + dir).c_str());
    return {};
  }
  return dir;
}

}  // namespace

ImagePicker* ImagePicker::getInstance() {
  if (!g_picker) g_picker = new ImagePicker;
  return g_picker;
}

bool ImagePicker::hasInstance() { return g_picker != nullptr; }

void ImagePicker::destroyInstance() {
  ImagePicker* picker = g_picker;
  // Cleared before the release, so code that runs during destruction finds no instance.
  g_picker = nullptr;
  if (picker) picker->release();
}

std::string ImagePicker::headDirectory() { return FileUtils::getInstance()->getWritablePath() + "head/"; }

ImagePicker::ImagePicker() : serial_(g_nextSerial++) {
  if (Director::hasInstance()) {
    eventListener_ = Director::getInstance()->getEventDispatcher()->addCustomEventListener(
        "ImagePickerEvent", [this](void* data) {
          if (data) notify(Picked, *static_cast<std::string*>(data));
        });
  }
}

ImagePicker::~ImagePicker() {
  if (eventListener_ && Director::hasInstance())
    Director::getInstance()->getEventDispatcher()->removeListener(eventListener_);
  if (g_picker == this) g_picker = nullptr;
}

// Both numbers must match: the serial rules out a different instance, the generation a listener
// that has since been removed.
ImagePicker* ImagePicker::liveFor(uint64_t serial, uint64_t generation) {
  if (!g_picker || g_picker->serial_ != serial || g_picker->generation_ != generation) return nullptr;
  return g_picker;
}

void ImagePicker::openPhoto() { androidHost()->openPhoto(); }
void ImagePicker::openCamera() { androidHost()->openCamera(); }

void ImagePicker::setListener(Listener listener) { listener_ = std::move(listener); }

void ImagePicker::removeListener() {
  listener_ = nullptr;
  // Completions that captured the old number now fail in liveFor(). setListener() leaves the
  // number alone, so replacing a listener directly passes pending results on to the new one.
  ++generation_;
}

void ImagePicker::notify(int code, const std::string& text) {
  // A copy: the listener may replace or remove itself.
  Listener listener = listener_;
  if (listener) listener(code, text);
}

void ImagePicker::upload(const std::string& url, const std::string& path) {
  HttpRequest request;
  request.url = url;
  request.uploadPath = path;
  request.fileField = "image";
  // Copied into locals so that the lambda captures plain values and not this.
  const uint64_t serial = serial_, generation = generation_;
  HttpClient::getInstance()->sendImmediate(std::move(request), [serial, generation](const HttpResponse& r) {
    ImagePicker* self = liveFor(serial, generation);
    if (!self) return;
    if (!r.succeeded) {
      log("error %s", r.errorText.c_str());
      self->notify(Uploaded, "");
      return;
    }
    self->notify(Uploaded, r.body);
  });
}

void ImagePicker::download(const std::string& url, const std::string& name) {
  // The name is checked before the directory is made or a request sent, so a refused one has no
  // side effects.
  const std::optional<std::string> target = safeJoinPath(headDirectory(), name);
  if (!target) return;  // refused and logged
  if (ensureHeadDirectory().empty()) return;
  HttpRequest request;
  request.url = url;
  request.tag = "downLoad tag 1";
  const uint64_t serial = serial_, generation = generation_;
  HttpClient::getInstance()->sendImmediate(
      std::move(request), [serial, generation, path = *target](const HttpResponse& r) {
        ImagePicker* self = liveFor(serial, generation);
        if (!self) return;
        if (!r.succeeded) {
          log("error %s", r.errorText.c_str());
          // Unlike upload(), a failed download is logged and the listener hears nothing.
          return;
        }
        const AtomicSaveResult saved = saveFileAtomically(path, r.body.data(), r.body.size(), AtomicSaveMode::Replace);
        if (!saveSucceeded(saved)) {
          log("error %s", ("cannot write " + path).c_str());
          return;
        }
        self->notify(Downloaded, path);
      });
}

void ImagePicker::save(const std::string& path, const std::string& name) {
  const std::optional<std::string> target = safeJoinPath(headDirectory(), name);
  if (!target) return;
  struct stat st{};
  // Follows symbolic links and turns away directories and other non-regular files without a log
  // entry.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (ensureHeadDirectory().empty()) return;
  // The source is read fully and closed before the target is written, so both may name the same
  // file.
  std::string bytes;
  if (!readWholeFile(path, bytes)) {
    log("error %s", ("cannot read " + path).c_str());
    return;
  }
  if (!saveSucceeded(saveFileAtomically(*target, bytes.data(), bytes.size(), AtomicSaveMode::Replace)))
    log("error %s", ("cannot write " + *target).c_str());
}

}  // namespace kiln
