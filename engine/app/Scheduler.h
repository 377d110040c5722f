#pragma once
// Per-frame callbacks ordered by priority, one-shot calls at the next tick and
// a thread-safe queue of functions to run on the main thread.
#include <climits>
#include <functional>
#include <mutex>
#include <vector>

namespace kiln {

class Scheduler {
 public:
  // Runs before every other priority; the system services use it.
  static constexpr int PRIORITY_SYSTEM = INT_MIN;

  using UpdateCallback = std::function<void(float dt)>;

  Scheduler() = default;
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Registers target's per-frame callback. Lower priorities run first; equal
  // priorities run in registration order. A target has at most one callback:
  // scheduling it again replaces the callback and keeps its place.
  void scheduleUpdate(const void* target, int priority, bool paused, UpdateCallback callback);
  void unscheduleUpdate(const void* target);
  bool isScheduled(const void* target) const;
  void pauseTarget(const void* target);
  void resumeTarget(const void* target);

  // Runs once, at the start of the next update.
  void runNextTick(std::function<void()> fn);

  // Thread-safe: queued from any thread, run in update() on the main thread.
  void performFunctionInMainThread(std::function<void()> fn);

  void update(float dt);
  // Drops every callback and pending function (director purge).
  void unscheduleAll();

 private:
  struct Entry {
    const void* target;
    int priority;
    bool paused;
    bool removed;
    UpdateCallback callback;
  };
  void insertEntry(Entry entry);

  std::vector<Entry> entries_;
  std::vector<Entry> pendingAdds_;  // scheduled while update() runs
  bool updating_ = false;
  bool needsCompaction_ = false;
  std::vector<std::function<void()>> nextTick_;
  std::mutex queueMutex_;
  std::vector<std::function<void()>> mainThreadQueue_;
};

}  // namespace kiln
