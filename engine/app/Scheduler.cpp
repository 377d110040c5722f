/*
 * Runs a frame's work in update(): next-tick calls, then per-target callbacks by priority, then
 * the functions queued for the main thread. entries_ stays sorted, and while updating_ is set its
 * size and order are left alone: additions wait in pendingAdds_ and removals only mark the entry,
 * both settled after the loop. Only the main-thread queue is guarded by the mutex; the other
 * members have no lock.
 */
#include "engine/app/Scheduler.h"

#include <algorithm>

namespace kiln {

void Scheduler::scheduleUpdate(const void* target, int priority, bool paused,
                               UpdateCallback callback) {
  for (auto* list : {&entries_, &pendingAdds_}) {
    for (Entry& e : *list) {
      // Skipping marked entries means a target unscheduled and scheduled again within one update
      // gets a fresh pending entry instead of one about to be erased.
      if (e.target == target && !e.removed) {
        // The priority argument is ignored here; to change it, unschedule the target first.
        e.callback = std::move(callback);
        e.paused = paused;
        return;
      }
    }
  }
  Entry entry{target, priority, paused, false, std::move(callback)};
  if (updating_) {
    // Inserting now would shift the entries the running loop is walking.
    pendingAdds_.push_back(std::move(entry));
  } else {
    insertEntry(std::move(entry));
  }
}

void Scheduler::insertEntry(Entry entry) {
  // Stable: after every entry of the same or a lower priority.
  auto pos = std::upper_bound(entries_.begin(), entries_.end(), entry.priority,
                              [](int p, const Entry& e) { return p < e.priority; });
  // With priorities 0, 5, 5, 10, a new 5 goes in at index 3, just before the 10.
  entries_.insert(pos, std::move(entry));
}

void Scheduler::unscheduleUpdate(const void* target) {
  for (auto it = pendingAdds_.begin(); it != pendingAdds_.end(); ++it) {
    if (it->target == target) {
      pendingAdds_.erase(it);
      return;
    }
  }
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->target == target && !it->removed) {
      if (updating_) {
        it->removed = true;
        // Frees what the callback captured right away; if it is the one now running, update()
        // holds its own copy.
        it->callback = nullptr;
        needsCompaction_ = true;
      } else {
        entries_.erase(it);
      }
      return;
    }
  }
}

bool Scheduler::isScheduled(const void* target) const {
  auto match = [&](const Entry& e) { return e.target == target && !e.removed; };
  return std::any_of(entries_.begin(), entries_.end(), match) ||
         std::any_of(pendingAdds_.begin(), pendingAdds_.end(), match);
}

void Scheduler::pauseTarget(const void* target) {
  for (auto* list : {&entries_, &pendingAdds_})
    for (Entry& e : *list)
      if (e.target == target) e.paused = true;
}

void Scheduler::resumeTarget(const void* target) {
  for (auto* list : {&entries_, &pendingAdds_})
    for (Entry& e : *list)
      if (e.target == target) e.paused = false;
}

void Scheduler::runNextTick(std::function<void()> fn) { nextTick_.push_back(std::move(fn)); }

void Scheduler::performFunctionInMainThread(std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(queueMutex_);
  mainThreadQueue_.push_back(std::move(fn));
}

void Scheduler::update(float dt) {
  if (!nextTick_.empty()) {
    std::vector<std::function<void()>> calls;
    // Swapped out first, so a function that calls runNextTick queues for the following update and
    // doesn't grow the vector being walked.
    calls.swap(nextTick_);
    for (auto& fn : calls) fn();
  }

  updating_ = true;
  for (size_t i = 0; i < entries_.size(); ++i) {
    // Checked as each entry is reached, so a callback can pause or remove a later target within
    // the same frame.
    if (entries_[i].removed || entries_[i].paused) continue;
    UpdateCallback callback = entries_[i].callback;  // the entry may move while it runs
    callback(dt);
  }
  updating_ = false;
  if (needsCompaction_) {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [](const Entry& e) { return e.removed; }),
                   entries_.end());
    needsCompaction_ = false;
  }
  // Merged only after the loop, so a target added during it gets its first call in the next
  // update.
  if (!pendingAdds_.empty()) {
    std::vector<Entry> adds;
    adds.swap(pendingAdds_);
    for (Entry& e : adds) insertEntry(std::move(e));
  }

  std::vector<std::function<void()>> queued;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    // The functions run after the lock is released; they can queue more work without deadlocking,
    // and that work waits for the next update.
    queued.swap(mainThreadQueue_);
  }
  for (auto& fn : queued) fn();
}

void Scheduler::unscheduleAll() {
  // When called from a callback, marking the entries makes the running loop skip the rest.
  if (updating_) {
    for (Entry& e : entries_) {
      e.removed = true;
      e.callback = nullptr;
    }
    needsCompaction_ = true;
  } else {
    entries_.clear();
  }
  pendingAdds_.clear();
  nextTick_.clear();
  std::lock_guard<std::mutex> lock(queueMutex_);
  mainThreadQueue_.clear();
}

}  // namespace kiln
