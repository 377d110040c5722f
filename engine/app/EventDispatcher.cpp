#include "engine/app/EventDispatcher.h"

namespace kiln {

int EventDispatcher::addAfterUpdateListener(AfterUpdateListener listener) {
  int id = nextId_++;
  listeners_.push_back({id, {}, [fn = std::move(listener)](void*) { fn(); }});
  return id;
}

int EventDispatcher::addCustomEventListener(const std::string& name, CustomListener listener) {
  int id = nextId_++;
  listeners_.push_back({id, name, std::move(listener)});
  return id;
}

void EventDispatcher::removeListener(int id) {
  for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
    if (it->id == id) {
      listeners_.erase(it);
      return;
    }
  }
}

int EventDispatcher::addKeypadListener(KeypadListener listener) {
  int id = nextId_++;
  listeners_.push_back({id, {}, [fn = std::move(listener)](void* key) { fn(*static_cast<int*>(key)); }, true});
  return id;
}

void EventDispatcher::dispatchKeypadEvent(int keyCode) {
  std::vector<Listener> copy = listeners_;
  for (auto& l : copy) {
    // A listener removed by an earlier one in this dispatch is not called.
    if (!l.keypad) continue;
    bool live = false;
    for (const Listener& now : listeners_) live = live || now.id == l.id;
    if (live) l.fn(&keyCode);
  }
}

void EventDispatcher::dispatchAfterUpdate() {
  std::vector<Listener> copy = listeners_;
  for (auto& l : copy)
    if (l.name.empty() && !l.keypad) l.fn(nullptr);
}

void EventDispatcher::dispatchCustomEvent(const std::string& name, void* userData) {
  std::vector<Listener> copy = listeners_;
  for (auto& l : copy)
    if (!l.name.empty() && l.name == name) l.fn(userData);
}

void EventDispatcher::removeAllListeners() { listeners_.clear(); }

}  // namespace kiln
