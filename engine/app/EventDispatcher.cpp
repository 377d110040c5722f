/*
 * Delivers after-update, custom, key and touch events to registered callbacks. The first three
 * kinds share listeners_ and are told apart by the name and the keypad flag; touch listeners have
 * their own list, but ids come from one counter, so removeListener serves both. Callbacks may
 * change the lists while a dispatch runs, so dispatches work on copies or look listeners up again
 * by id. Touches carry state between calls: claims_ routes moves and ends to whoever claimed the
 * beginning, and activeTouches_ remembers positions.
 */
#include "engine/app/EventDispatcher.h"

#include <algorithm>
#include <unordered_map>

#include "engine/app/Director.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"

namespace kiln {

int EventDispatcher::addAfterUpdateListener(AfterUpdateListener listener) {
  int id = nextId_++;
  listeners_.push_back({id, {}, [fn = std::move(listener)](void*) { fn(); }});
  return id;
}

// The name must not be empty: an empty one marks after-update listeners, so the callback would run
// from dispatchAfterUpdate with null data and never from dispatchCustomEvent.
int EventDispatcher::addCustomEventListener(const std::string& name, CustomListener listener) {
  int id = nextId_++;
  listeners_.push_back({id, name, std::move(listener)});
  return id;
}

void EventDispatcher::removeListener(int id) {
  for (auto it = touchListeners_.begin(); it != touchListeners_.end(); ++it) {
    if (it->id == id) {
      touchListeners_.erase(it);
      // Ids are unique across both lists, so the search ends here; erase has also invalidated the
      // iterator. An unknown id changes nothing.
      return;
    }
  }
  for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
    if (it->id == id) {
      listeners_.erase(it);
      return;
    }
  }
}

int EventDispatcher::addKeypadListener(KeypadListener listener) {
  int id = nextId_++;
  // The key code travels as a pointer to the dispatcher's local int, so it is read during the call
  // and must not be kept.
  listeners_.push_back({id, {}, [fn = std::move(listener)](void* key) { fn(*static_cast<int*>(key)); }, true});
  return id;
}

void EventDispatcher::dispatchKeypadEvent(int keyCode) {
  // A callback may add or remove listeners, which would invalidate iteration over listeners_. One
  // added now first hears the next key.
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

// nextId_ keeps counting, so an id from before the clear cannot remove a listener added after it.
void EventDispatcher::removeAllListeners() {
  listeners_.clear();
  touchListeners_.clear();
  claims_.clear();
  activeTouches_.clear();
}

namespace {

// Drawing order of the running scene: children of negative z, the node, the rest.
void collectDrawOrder(Node* node, std::unordered_map<const Node*, int>& order, int& next) {
  // The split below at the first z of 0 or more depends on sorted children. A leaf-only family
  // with z -1, 0 and 2 is ranked 0 for the first child, 1 for the node, then 2 and 3.
  node->sortAllChildren();
  const auto& children = node->getChildren();
  size_t i = 0;
  for (; i < children.size() && children[i]->getLocalZOrder() < 0; ++i) collectDrawOrder(children[i], order, next);
  order[node] = next++;
  for (; i < children.size(); ++i) collectDrawOrder(children[i], order, next);
}

}  // namespace

int EventDispatcher::addTouchListener(Node* node, TouchOneByOneListener listener) {
  const int id = nextId_++;
  touchListeners_.push_back({id, node, true, std::move(listener), {}});
  return id;
}

int EventDispatcher::addTouchListener(Node* node, TouchAllAtOnceListener listener) {
  const int id = nextId_++;
  touchListeners_.push_back({id, node, false, {}, std::move(listener)});
  return id;
}

size_t EventDispatcher::touchListenerCount() const { return touchListeners_.size(); }

bool EventDispatcher::listenerAlive(int id) const { return findTouchListener(id) != nullptr; }

// The pointer leads into touchListeners_ and is good only until that list changes, so look it up
// again after any callback.
const EventDispatcher::TouchListener* EventDispatcher::findTouchListener(int id) const {
  for (const auto& l : touchListeners_)
    if (l.id == id) return &l;
  return nullptr;
}

void EventDispatcher::dispatchTouches(TouchPhase phase, const std::vector<Touch>& input) {
  // Complete each touch with where it was before and where it started.
  std::vector<Touch> touches = input;
  for (Touch& t : touches) {
    auto it = activeTouches_.find(t.id);
    // A move or end whose beginning was not seen counts as starting where it is now.
    if (phase == TouchPhase::Began || it == activeTouches_.end()) {
      t.previousLocation = t.startLocation = t.location;
    } else {
      // Began at x 10, then moves to 15 and 22: the last one carries previous 15 and start 10.
      t.previousLocation = it->second.location;
      t.startLocation = it->second.startLocation;
    }
    if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) activeTouches_.erase(t.id);
    else activeTouches_[t.id] = t;
  }

  // Front to back over the listeners whose nodes are in the running scene.
  std::unordered_map<const Node*, int> order;
  int next = 0;
  // hasInstance avoids creating a director. With no running scene, entries stays empty and no
  // listener can claim a new touch.
  Scene* scene = Director::hasInstance() ? Director::getInstance()->getRunningScene() : nullptr;
  if (scene) collectDrawOrder(scene, order, next);
  struct Entry {
    int id;
    int rank;
    size_t added;
  };
  std::vector<Entry> entries;
  for (size_t i = 0; i < touchListeners_.size(); ++i) {
    auto it = order.find(touchListeners_[i].node);
    if (it != order.end()) entries.push_back({touchListeners_[i].id, it->second, i});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    // Highest rank first, as the last drawn is in front. On one node the listener added later goes
    // first.
    return a.rank != b.rank ? a.rank > b.rank : a.added > b.added;
  });

  std::vector<Touch> unswallowed;
  for (Touch& t : touches) {
    bool swallowed = false;
    if (phase == TouchPhase::Began) {
      std::vector<int>& claimants = claims_[t.id];
      // Drops claims left over from an earlier touch that used the same id.
      claimants.clear();
      for (const Entry& e : entries) {
        const TouchListener* l = findTouchListener(e.id);
        if (!l || !l->oneByOne || !l->single.onBegan) continue;
        const bool swallow = l->single.swallow;
        auto onBegan = l->single.onBegan;  // the listener may go away inside the call
        if (onBegan(t)) {
          // Looked up again instead of using claimants: onBegan may have called
          // removeAllListeners, which destroys the vector that reference names.
          claims_[t.id].push_back(e.id);
          if (swallow) {
            swallowed = true;
            break;
          }
        }
      }
    } else {
      // Later phases follow the claims, not the drawing order. The copy survives a callback that
      // clears claims_.
      const std::vector<int> claimants = claims_[t.id];
      for (int id : claimants) {
        const TouchListener* l = findTouchListener(id);
        if (!l) continue;
        // Set even when the listener has no callback for this phase, so all-at-once listeners that
        // missed the beginning do not hear the rest.
        if (l->single.swallow) swallowed = true;
        std::function<void(Touch&)> fn = phase == TouchPhase::Moved ? l->single.onMoved
                                         : phase == TouchPhase::Ended ? l->single.onEnded
                                                                      : l->single.onCancelled;
        if (fn) fn(t);
      }
      if (phase != TouchPhase::Moved) claims_.erase(t.id);
    }
    if (!swallowed) unswallowed.push_back(t);
  }
  if (unswallowed.empty()) return;
  // Each remaining all-at-once listener gets one call with the whole group: of two touches with
  // one swallowed, it hears a vector of one. The vector is shared, so a callback's edits reach the
  // next listener.
  for (const Entry& e : entries) {
    const TouchListener* l = findTouchListener(e.id);
    if (!l || l->oneByOne) continue;
    auto fn = phase == TouchPhase::Began   ? l->all.onBegan
              : phase == TouchPhase::Moved ? l->all.onMoved
              : phase == TouchPhase::Ended ? l->all.onEnded
                                           : l->all.onCancelled;
    if (fn) fn(unswallowed);
  }
}

}  // namespace kiln
