#include "app/TimerQuest.h"

#include <cmath>
#include <new>
#include <unordered_set>

#include "engine/script/LuaEngine.h"

namespace kiln {
namespace {

// A script-owned TimerQuest is destroyed by its finalizer, which may run
// while the state closes inside the engine's destruction; the stack is then
// already detached on some standard libraries (libc++ clears a unique_ptr
// before deleting), and after it there is no engine at all. Either way there
// is nothing left to call or drop.
LuaStack* liveStack() {
  return LuaEngine::hasInstance() ? LuaEngine::getInstance()->getLuaStack() : nullptr;
}

int callThroughLuaEngine(int handler) {
  LuaStack* stack = liveStack();
  return stack ? stack->executeFunctionByHandler(handler, 0) : 0;
}

void dropThroughLuaEngine(int handler) {
  if (LuaStack* stack = liveStack()) stack->removeScriptHandler(handler);
}

}  // namespace

const QuestCalls& luaQuestCalls() {
  static const QuestCalls calls{&callThroughLuaEngine, &dropThroughLuaEngine};
  return calls;
}

bool TimerQuestItem::Run(double now, const QuestCalls& calls) {
  if (!active) return true;
  // A quest function ends its own quest by returning true or a non-zero number.
  if (calls.call(handler) != 0) return true;
  next += period;
  if (infinite) return false;
  if (counted) {
    // The count ends it even when the interval is 0 or negative, where the
    // end time would never be passed.
    if (--runsLeft == 0) return true;
    return period > 0 && next > end;
  }
  // A period of 0 or less never moves the run time past the end; such a
  // quest ends at the first run after the Update time has passed it.
  return next > end || (period <= 0 && now > end);
}

TimerQuest::TimerQuest() : TimerQuest(luaQuestCalls()) {}

TimerQuest::TimerQuest(const QuestCalls& calls) : calls_(calls) { due_.reserve(16); }

TimerQuest::~TimerQuest() { Stop(); }

TimerQuestItem* TimerQuest::newItem(int handler) {
  void* block;
  if (!pool_.empty()) {
    block = pool_.back();
    pool_.pop_back();
  } else {
    block = ::operator new(sizeof(TimerQuestItem));
  }
  if (++idCounter_ == 0) ++idCounter_;  // 0 is never an id
  auto* item = new (block) TimerQuestItem{};
  item->id = idCounter_;
  item->handler = handler;
  item->active = true;
  return item;
}

uint32_t TimerQuest::schedule(TimerQuestItem* item) {
  schedule_.insert({scheduleKey(item->next), item});
  ids_.insert(item->id, item);
  return item->id;
}

uint32_t TimerQuest::AddDelayQuest(int handler, double delay) {
  if (!validTime(delay)) return 0;
  TimerQuestItem* item = newItem(handler);
  item->infinite = false;
  item->period = 10.0;
  item->next = now_ + delay;
  item->end = now_ + delay + 1.0;  // one period later than that is past the end: it runs once
  return schedule(item);
}

uint32_t TimerQuest::AddPeriodQuest(int handler, double period, double total) {
  if (!validTime(period) || std::isnan(total)) return 0;
  TimerQuestItem* item = newItem(handler);
  item->infinite = total < 0;
  item->period = period;
  item->next = now_ + period;
  item->end = now_ + total;
  return schedule(item);
}

uint32_t TimerQuest::AddRunTimesQuest(int handler, double interval, uint32_t times) {
  if (!validTime(interval)) return 0;
  TimerQuestItem* item = newItem(handler);
  item->infinite = false;
  item->period = interval;
  item->next = now_ + interval;
  // The tenth of an interval absorbs rounding so the last run is not lost.
  item->end = now_ + interval * times + interval * 0.1;
  item->counted = true;
  item->runsLeft = times == 0 ? 1 : times;  // a quest always runs at least once
  return schedule(item);
}

void TimerQuest::CancelQuest(uint32_t id) {
  TimerQuestItem** found = ids_.find(id);
  if (!found) return;
  (*found)->active = false;
  ids_.erase(id);
}

void TimerQuest::release(TimerQuestItem* item) {
  if (item->handler != 0) calls_.drop(item->handler);
  item->handler = 0;
  pool_.push_back(item);
}

void TimerQuest::Stop() {
  // The quests of an Update in progress that have not finished their step
  // are not in the schedule; they are released there without running. (The
  // entries before dueIndex_ are done and may already be reused blocks.)
  for (size_t i = dueIndex_; i < due_.size(); ++i) due_[i]->active = false;
  for (auto& pair : schedule_) {
    TimerQuestItem* item = pair.second;
    if (item->handler != 0) calls_.drop(item->handler);
    ::operator delete(static_cast<void*>(item));
  }
  for (void* block : pool_) ::operator delete(block);
  pool_.clear();
  schedule_.clear();
  ids_.clear();  // every indexed quest was in the schedule or in the due list
}

void TimerQuest::runDue(double now) {
  const float k = scheduleKey(now);
  auto p = schedule_.lower_bound(k);
  // Only the first of the quests due exactly now is taken; the others wait
  // for the next Update.
  if (p != schedule_.end() && p->first == k) ++p;
  if (p == schedule_.begin()) return;

  for (auto it = schedule_.begin(); it != p; ++it) due_.push_back(it->second);
  schedule_.erase(schedule_.begin(), p);

  updating_ = true;
  for (dueIndex_ = 0; dueIndex_ < due_.size(); ++dueIndex_) {
    TimerQuestItem* item = due_[dueIndex_];
    if (item->active) {
      const bool finished = item->Run(now, calls_);
      if (item->active && !finished) {
        // Quests added or re-inserted here run at the next Update at the earliest.
        schedule_.insert({scheduleKey(item->next), item});
        continue;
      }
      CancelQuest(item->id);  // finished, or cancelled or stopped by its own function
    }
    release(item);
  }
  due_.clear();
  dueIndex_ = 0;
  updating_ = false;
}

bool TimerQuest::validate() const {
  if (!schedule_.validate() || !ids_.validate()) return false;
  std::unordered_set<const TimerQuestItem*> scheduled;
  size_t activeScheduled = 0;
  for (const auto& pair : schedule_) {
    const TimerQuestItem* item = pair.second;
    if (!scheduled.insert(item).second) return false;  // scheduled twice
    if (pair.first != scheduleKey(item->next)) return false;
    if (item->active) {
      ++activeScheduled;
      TimerQuestItem* const* found = ids_.find(item->id);
      if (!found || *found != item) return false;
    }
  }
  std::unordered_set<const TimerQuestItem*> due(due_.begin() + dueIndex_, due_.end());
  bool indexOk = true;  // ids are unique by construction of the index
  ids_.forEach([&](uint32_t id, const TimerQuestItem* item) {
    if (!item->active || item->id != id) indexOk = false;
    else if (!scheduled.count(item) && !due.count(item)) indexOk = false;
  });
  if (!indexOk) return false;
  for (const void* block : pool_)
    if (scheduled.count(static_cast<const TimerQuestItem*>(block))) return false;
  return updating_ || ids_.size() == activeScheduled;
}

}  // namespace kiln
