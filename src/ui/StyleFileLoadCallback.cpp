#include "ui/StyleFileLoadCallback.h"

#include "engine/core/Log.h"
#include "resource/ResLoadInfo.h"
#include "ui/StyleManager.h"

namespace kiln {

void StyleFileLoadCallback::OperationCompleted(uint32_t requestId, ResLoadInfo& info) {
  (void)requestId;
  if (info.result != ResResultOk || !info.data) {
    log("StyleManager: cannot read style file [%s] (result %d)", path_.c_str(), static_cast<int>(info.result));
    return;
  }
  // The bytes stay with the service: a merged request shares them, and the
  // manager parses its own copy.
  StyleManager::sharePropManger()->loadStyleByData(reinterpret_cast<const char*>(info.data), info.size, path_.c_str());
}

}  // namespace kiln
