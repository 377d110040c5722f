#pragma once
// The resource service's listener for one style file: hands the bytes of a
// successful read to the style manager, logs a failed one, and deletes
// itself when the service frees it.
#include <string>

#include "resource/IResourceLoadListner.h"

namespace kiln {

class StyleFileLoadCallback : public IResourceLoadListner {
 public:
  explicit StyleFileLoadCallback(std::string path) : path_(std::move(path)) {}
  void OperationCompleted(uint32_t requestId, ResLoadInfo& info) override;
  void Free() override { delete this; }

 private:
  std::string path_;
};

}  // namespace kiln
