#pragma once
// What the engine expects of an image picker: the platform's gallery and
// camera, and a listener told (code, text) on the main thread.
#include <functional>
#include <string>

namespace kiln {

class ImagePickerProtocol {
 public:
  using Listener = std::function<void(int code, const std::string& text)>;
  virtual ~ImagePickerProtocol() = default;
  virtual void openPhoto() = 0;
  virtual void openCamera() = 0;
  virtual void setListener(Listener listener) = 0;
  virtual void removeListener() = 0;
};

}  // namespace kiln
