#pragma once
// Whoever waits for a request of the resource service. Both calls come on the
// main thread, from the service's per-frame update (or from Stop).
#include <cstdint>

#include "resource/ResLoadInfo.h"

namespace kiln {

class IResourceLoadListner {
 public:
  // The request finished; `requestId` is the listener id RequestAsyncLoad
  // returned. The listener may take the bytes out of `info` (see ResLoadInfo).
  virtual void OperationCompleted(uint32_t requestId, ResLoadInfo& info) = 0;
  // The service is done with this listener: called once, after
  // OperationCompleted, after an abort, or when the service stops with the
  // request still pending. A one-shot listener deletes itself here.
  virtual void Free() = 0;
  virtual ~IResourceLoadListner() = default;
};

}  // namespace kiln
