#pragma once
// The engine's event dispatcher, reduced to what the system uses: the
// after-update event, custom events by name, key events and the resume time
// stamp.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/app/Touch.h"

namespace kiln {

class Node;

// Touch listeners belong to a node in the running scene; dispatch runs front
// to back in drawing order (the last drawn first). One-by-one listeners
// claim a touch by returning true from onBegan and then hear its moves and
// end; a claiming listener that swallows keeps it from the listeners behind
// it and from the all-at-once ones. All-at-once listeners hear the touches
// nobody swallowed. Listeners of nodes outside the running scene hear nothing.
struct TouchOneByOneListener {
  std::function<bool(Touch&)> onBegan;
  std::function<void(Touch&)> onMoved, onEnded, onCancelled;
  bool swallow = false;
};
struct TouchAllAtOnceListener {
  std::function<void(std::vector<Touch>&)> onBegan, onMoved, onEnded, onCancelled;
};

class EventDispatcher {
 public:
  using AfterUpdateListener = std::function<void()>;
  using CustomListener = std::function<void(void* userData)>;
  using KeypadListener = std::function<void(int keyCode)>;
  static constexpr int KEY_BACK = 6;  // the Android back key

  int addAfterUpdateListener(AfterUpdateListener listener);
  int addCustomEventListener(const std::string& name, CustomListener listener);
  void removeListener(int id);
  void dispatchAfterUpdate();
  void dispatchCustomEvent(const std::string& name, void* userData = nullptr);
  int addKeypadListener(KeypadListener listener);
  void dispatchKeypadEvent(int keyCode);
  void removeAllListeners();

  enum class TouchPhase { Began, Moved, Ended, Cancelled };
  // `node` is borrowed: remove the listener before the node leaves the scene.
  int addTouchListener(Node* node, TouchOneByOneListener listener);
  int addTouchListener(Node* node, TouchAllAtOnceListener listener);
  // Points in design coordinates. Listeners may be added or removed (also
  // their own) while a dispatch runs.
  void dispatchTouches(TouchPhase phase, const std::vector<Touch>& touches);
  size_t touchListenerCount() const;

  void setTimeStamp(double seconds) { timeStamp_ = seconds; }
  double getTimeStamp() const { return timeStamp_; }

 private:
  struct Listener {
    int id;
    std::string name;  // empty for after-update listeners
    std::function<void(void*)> fn;
    bool keypad = false;
  };
  std::vector<Listener> listeners_;

  struct TouchListener {
    int id;
    Node* node;
    bool oneByOne;
    TouchOneByOneListener single;
    TouchAllAtOnceListener all;
  };
  std::vector<TouchListener> touchListeners_;
  std::map<int, std::vector<int>> claims_;  // touch id -> claiming listener ids
  std::map<int, Touch> activeTouches_;       // for previous and start locations
  bool listenerAlive(int id) const;
  const TouchListener* findTouchListener(int id) const;
  int nextId_ = 1;
  double timeStamp_ = 0;
};

}  // namespace kiln
