#pragma once
// One queued read, fetch, download or job of the resource service. Records
// are pooled: finished ones go back to a free list and are cleared when
// reused.
//
// Threads: the main thread owns the listeners and the pending-map entry; the
// worker that holds the request (handed over through a locked queue) writes
// the result. `cancelled` is the one field both touch at once.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "resource/IResourceLoadListner.h"
#include "resource/ResLoadInfo.h"

namespace kiln {

// For URL fetches and content-network downloads.
struct TransferBlock {
  int32_t timeoutMs = 0;  // 0: none (the transfer layer's stall timeout still applies)
  std::string savePath;   // empty: keep the body in memory
};

struct ResRequest {
  using Listener = std::pair<uint32_t, IResourceLoadListner*>;  // (listener id, listener); id 0 = emptied

  ResRequestType type = ResLocalFile;
  std::string path;   // relative file name, or a URL
  uint32_t key = 0;   // identifies the request while it is pending
  uint8_t priority = 0;
  int32_t timeoutMs = 0;
  bool reportProgress = false;
  std::vector<Listener> listeners;  // in registration order
  ResLoadInfo result;
  std::atomic<bool> cancelled{false};
  std::unique_ptr<TransferBlock> extra;

  // Back to the state of a new record (the listener vector keeps its capacity).
  void clear() {
    type = ResLocalFile;
    path.clear();
    key = 0;
    priority = 0;
    timeoutMs = 0;
    reportProgress = false;
    listeners.clear();
    result = ResLoadInfo();
    cancelled.store(false, std::memory_order_relaxed);
    extra.reset();
  }

  // Listeners still waiting (entries not emptied by an abort).
  size_t liveListenerCount() const {
    size_t n = 0;
    for (const auto& l : listeners)
      if (l.first != 0) ++n;
    return n;
  }
};

}  // namespace kiln
