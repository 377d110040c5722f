#pragma once
// The engine's event dispatcher, reduced to what the system uses: the
// after-update event, custom events by name, key events and the resume time
// stamp.
#include <functional>
#include <string>
#include <vector>

namespace kiln {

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
  int nextId_ = 1;
  double timeStamp_ = 0;
};

}  // namespace kiln
