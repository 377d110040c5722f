#pragma once
// Stand-in for the voice-chat SDK's native front object. The SDK's own thread
// appends notifications to a queue; dispatchMsg delivers at most one per call
// on the main thread to the listeners of its command id.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <deque>
#include <string>

namespace YVSDK {

struct YVNotification {
  uint32_t command = 0;
  std::string payload;
};

class YVTool {
 public:
  static YVTool* getInstance();
  static void destroyInstance();

  void dispatchMsg(float dt);

  // Thread-safe: the SDK thread's side.
  void postNotification(YVNotification notification);
  using Listener = std::function<void(const YVNotification&)>;
  void setListener(uint32_t command, Listener listener);
  uint64_t dispatchCalls() const { return dispatchCalls_; }
  size_t pending();

 private:
  std::mutex mutex_;
  std::deque<YVNotification> queue_;
  std::map<uint32_t, Listener> listeners_;
  uint64_t dispatchCalls_ = 0;
};

}  // namespace YVSDK
