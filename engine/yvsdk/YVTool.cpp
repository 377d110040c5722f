/*
 * Passes notifications from a mutex-guarded queue to the listener of their command, in posting
 * order. Only the queue is locked, so setListener and dispatchMsg belong on the same thread.
 */
#include "engine/yvsdk/YVTool.h"

#include "engine/core/Log.h"

using kiln::log;

namespace YVSDK {
namespace {
YVTool* g_tool = nullptr;
}

YVTool* YVTool::getInstance() {
  if (!g_tool) g_tool = new YVTool;
  return g_tool;
}

void YVTool::destroyInstance() {
  delete g_tool;
  g_tool = nullptr;
}

void YVTool::dispatchMsg(float) {
  ++dispatchCalls_;
  YVNotification n;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.empty()) return;
    // Moved out so the lock ends before the listener runs; a listener can then post again without
    // deadlock.
    n = std::move(queue_.front());
    queue_.pop_front();
  }
  auto it = listeners_.find(n.command);
  if (it == listeners_.end()) {
    log("CallBackFunc not find: 0x%x ", n.command);
    return;
  }
  it->second(n);
}

void YVTool::postNotification(YVNotification notification) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back(std::move(notification));
}

void YVTool::setListener(uint32_t command, Listener listener) { listeners_[command] = std::move(listener); }

size_t YVTool::pending() {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

}  // namespace YVSDK
