#pragma once
// The head-image picker: the platform's gallery and camera, a listener told
// on the main thread (1 = an image was picked or taken, text = its path;
// 2 = an upload ended, text = the server's answer or "" on failure; 3 = a
// download was saved, text = its path), and head images kept in the
// writable directory's "head/".
#include <cstdint>
#include <string>

#include "engine/app/ImagePickerProtocol.h"
#include "engine/core/Ref.h"

namespace kiln {

class ImagePicker : public Ref, public ImagePickerProtocol {
 public:
  enum Code : int { Picked = 1, Uploaded = 2, Downloaded = 3 };

  // Main thread only. Scripts' boxes empty when the instance goes.
  static ImagePicker* getInstance();
  static bool hasInstance();
  static void destroyInstance();
  // The writable path + "head/".
  static std::string headDirectory();

  void openPhoto() override;
  void openCamera() override;
  void setListener(Listener listener) override;
  // Also drops the results of requests still in flight.
  void removeListener() override;
  bool hasListener() const { return static_cast<bool>(listener_); }

  // A multipart POST of the file as the form part "image"; code 2 at the end.
  void upload(const std::string& url, const std::string& path);
  // GETs url (tag "downLoad tag 1") into headDirectory() + name; code 3 once
  // saved. A name that is not a plain relative name is refused (logged).
  void download(const std::string& url, const std::string& name);
  // Copies the file at path into headDirectory() + name; nothing is reported.
  void save(const std::string& path, const std::string& name);

 private:
  ImagePicker();
  ~ImagePicker() override;
  void notify(int code, const std::string& text);
  // Whether a completion started under (serial, generation) may still act.
  static ImagePicker* liveFor(uint64_t serial, uint64_t generation);

  Listener listener_;
  uint64_t serial_;
  uint64_t generation_ = 0;
  int eventListener_ = 0;
};

}  // namespace kiln
