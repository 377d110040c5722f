/*
 * Keeps a list of listeners keyed by owner and passes each progress report to the one at the back,
 * so that several updaters can take turns with the service's single listener slot.
 */
#include "update/UpdateProgressRelay.h"

#include <algorithm>

namespace kiln {

UpdateProgressRelay& UpdateProgressRelay::shared() {
  static UpdateProgressRelay relay;
  return relay;
}

ResService::ProgressListener UpdateProgressRelay::serviceListener() {
  return [](int received, int total) { shared().deliver(received, total); };
}

void UpdateProgressRelay::listen(const void* owner, Listener listener, bool install) {
  // Dropping the owner's old entry first keeps one entry per owner and moves a repeated caller to
  // the back: with A, B listed, listen(A) gives B, A.
  stop(owner);
  listeners_.push_back(Entry{owner, std::move(listener)});
  if (install && ResService::hasInstance()) ResService::getInstance()->AddUpdateProgressListner(serviceListener());
}

void UpdateProgressRelay::stop(const void* owner) {
  listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                  [owner](const Entry& e) { return e.owner == owner; }),
                   listeners_.end());
}

bool UpdateProgressRelay::isListening(const void* owner) const {
  return std::any_of(listeners_.begin(), listeners_.end(), [owner](const Entry& e) { return e.owner == owner; });
}

void UpdateProgressRelay::deliver(int received, int total) {
  if (listeners_.empty()) return;
  // A copy: the listener may stop or replace itself.
  Listener current = listeners_.back().listener;
  // An empty listener at the back swallows the report; it does not fall through to the owner
  // before it.
  if (current) current(received, total);
}

}  // namespace kiln
