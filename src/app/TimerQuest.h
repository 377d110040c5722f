#pragma once
// TimerQuest: a script-owned scheduler of script callbacks ("quests"). A
// script makes any number of them, feeds each the current time through
// Update once a frame, and schedules delayed, periodic and counted quests,
// each known by the id its add call returns. It never reads a clock: every
// time is a number the script passed to Update.
//
// The schedule is a VectorMap keyed by the next run time in single
// precision: an Update with nothing due costs one comparison with the first
// key, and the due prefix is consumed by advancing the map's head. Ids are
// found through a hash index. Quest blocks
// are recycled through a pool: steady-state scheduling allocates nothing.
//
// Main thread only. Quest functions may add, cancel and stop on the same
// TimerQuest while its Update runs; a nested Update returns at once.
#include <cstdint>
#include <vector>

#include <cmath>

#include "app/IdHashTable.h"
#include "app/VectorMap.h"

namespace kiln {

// How quest handlers are called and dropped. The default goes through the
// Lua engine's stack; benchmarks and native users can supply their own.
struct QuestCalls {
  // Calls the handler's function with no arguments; the result rule of the
  // script engine (a number's integer value, a boolean as 0/1, otherwise 0).
  int (*call)(int handler);
  void (*drop)(int handler);
};
const QuestCalls& luaQuestCalls();

// One quest. Blocks are raw, pooled, and never given back while their
// TimerQuest lives (except by Stop).
struct TimerQuestItem {
  uint32_t id;
  int handler;        // script-engine reference of the function; 0 = none
  double period;      // seconds between runs
  double end;         // the quest ends when its next run time would pass it
  double next;        // next run time
  uint32_t runsLeft;  // run-times quests: runs still to go (counted so that an interval <= 0 still ends)
  bool infinite;      // a period quest added with a negative total
  bool active;        // scheduled and not cancelled
  bool counted;       // a run-times quest

  // Runs the quest once at Update time `now`; returns true when it is finished.
  bool Run(double now, const QuestCalls& calls);
};
static_assert(sizeof(TimerQuestItem) <= 48, "quest blocks stay small");

class TimerQuest {
 public:
  TimerQuest();
  explicit TimerQuest(const QuestCalls& calls);
  ~TimerQuest();  // Stop, then the arrays
  TimerQuest(const TimerQuest&) = delete;
  TimerQuest& operator=(const TimerQuest&) = delete;

  // The adding operations take a handler (kept until the quest is released)
  // and return the new id; ids start at 1 and only grow. A delay, period or
  // interval that is not a finite number, or a NaN total, adds nothing and
  // returns 0 (the handler stays the caller's). The first run is one delay,
  // period or interval after the time of the last Update.
  //
  // Runs once.
  uint32_t AddDelayQuest(int handler, double delay);
  // Every period while the run time does not pass now + total; a negative
  // total repeats until cancelled.
  uint32_t AddPeriodQuest(int handler, double period, double total);
  // `times` runs (at least one), every interval.
  uint32_t AddRunTimesQuest(int handler, double interval, uint32_t times);
  // Ids that are not present are ignored. The quest is released at its due
  // time without running.
  void CancelQuest(uint32_t id);
  // Frees every quest, including those of an Update in progress (they do
  // not run again); the id counter goes on.
  void Stop();
  // Runs the due quests. A now that is not a finite number is ignored.
  // Most Updates find nothing due: that answer is inline in the caller, the
  // first key telling it without a bisection or a call into the library.
  void Update(double now, double unusedSecond) {
    (void)unusedSecond;
    if (updating_ || !validTime(now)) return;
    now_ = now;
    if (schedule_.empty() || schedule_.begin()->first > scheduleKey(now)) return;
    runDue(now);
  }

  // True when `value` is a time these operations accept.
  static bool validTime(double value) { return std::isfinite(value); }
  // The schedule's key: the run time in single precision.
  static float scheduleKey(double time) { return static_cast<float>(time); }

  // Inspection, for tests and tools.
  double now() const { return now_; }
  size_t scheduledCount() const { return schedule_.size(); }
  size_t indexedCount() const { return ids_.size(); }
  size_t pooledCount() const { return pool_.size(); }
  bool isActive(uint32_t id) const { return ids_.contains(id); }
  // The schedule is sorted and each key matches its item's next run time;
  // the id index holds exactly the active scheduled quests, each once.
  bool validate() const;

 private:
  // Update past its inline check: at least the first quest is due.
  void runDue(double now);
  TimerQuestItem* newItem(int handler);
  uint32_t schedule(TimerQuestItem* item);
  void release(TimerQuestItem* item);

  VectorMap<float, TimerQuestItem*> schedule_;
  uint32_t idCounter_ = 0;
  double now_ = 0;
  IdHashTable<TimerQuestItem*> ids_;
  std::vector<TimerQuestItem*> due_;  // only inside Update
  size_t dueIndex_ = 0;               // the entry of due_ being run
  std::vector<void*> pool_;
  QuestCalls calls_;
  bool updating_ = false;
};

}  // namespace kiln
