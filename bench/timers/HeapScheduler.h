#pragma once
// A binary-heap scheduler of period quests, the anchor of the timer
// benchmarks. The same class is compiled twice: inline here, and behind
// OutOfLineHeapScheduler, whose calls live in another translation unit as
// TimerQuest's do, so neither side gains from inlining into the loop.
#include <cstddef>
#include <cstdint>
#include <queue>
#include <vector>

namespace kiln::bench {

using QuestCall = int (*)(int handler);

class HeapScheduler {
 public:
  explicit HeapScheduler(QuestCall call) : call_(call) {}
  void add(int handler, double period) { heap_.push({now_ + period, period, ++sequence_, handler}); }
  void addOnce(int handler, double delay) { heap_.push({now_ + delay, -1, ++sequence_, handler}); }
  void update(double now) {
    now_ = now;
    while (!heap_.empty() && heap_.top().next <= now) {
      Entry e = heap_.top();
      heap_.pop();
      call_(e.handler);
      if (e.period < 0) continue;  // a one-shot quest
      e.next += e.period;
      again_.push_back(e);
    }
    for (const Entry& e : again_) heap_.push(e);  // not run again in this update
    again_.clear();
  }
  void setNow(double now) { now_ = now; }
  size_t size() const { return heap_.size(); }

 private:
  struct Entry {
    double next;
    double period;
    uint64_t sequence;
    int handler;
  };
  struct Later {
    bool operator()(const Entry& a, const Entry& b) const {
      return a.next != b.next ? a.next > b.next : a.sequence < b.sequence;  // newest first among equals
    }
  };
  QuestCall call_;
  std::priority_queue<Entry, std::vector<Entry>, Later> heap_;
  std::vector<Entry> again_;
  uint64_t sequence_ = 0;
  double now_ = 0;
};

class OutOfLineHeapScheduler {
 public:
  explicit OutOfLineHeapScheduler(QuestCall call);
  ~OutOfLineHeapScheduler();
  void add(int handler, double period);
  void addOnce(int handler, double delay);
  void update(double now);
  void setNow(double now);

 private:
  HeapScheduler* heap_;
};

}  // namespace kiln::bench
