#pragma once
// Shares the resource service's one progress listener between the pack
// updaters. The service relays every transfer's and every patch step's byte
// counts to a single listener; each updater that installed its own function
// there would cut off the other's progress, and a completion in one would
// remove the other's listener. Instead each updater registers its listener
// here under its own owner key, and the service always holds the relay.
//
// The service's reports carry no owner, so they go to the owner that began
// listening last; when it stops, the owner before it (if still listening)
// receives them again. Stopping affects only the caller's own listener.
//
// Main thread only (the service delivers progress there).
#include <functional>
#include <vector>

#include "resource/ResService.h"

namespace kiln {

class UpdateProgressRelay {
 public:
  using Listener = std::function<void(int received, int total)>;

  static UpdateProgressRelay& shared();

  // The function to hand to the service (downHttpFile's progress argument):
  // it forwards each report to the current owner's listener.
  ResService::ProgressListener serviceListener();
  // Makes `owner`'s listener the current one (replacing one it had). With
  // `install`, the relay is (re)installed in the service, which also drops
  // the reports queued so far; downHttpFile installs it by itself.
  void listen(const void* owner, Listener listener, bool install);
  // Removes `owner`'s listener, if any; no other owner's listener changes.
  void stop(const void* owner);
  bool isListening(const void* owner) const;
  size_t listenerCount() const { return listeners_.size(); }

 private:
  struct Entry {
    const void* owner;
    Listener listener;
  };
  void deliver(int received, int total);

  std::vector<Entry> listeners_;  // the last one is current
};

}  // namespace kiln
