/*
 * Forwards every call to one HeapScheduler, allocated in the constructor and deleted in the
 * destructor.
 */
#include "HeapScheduler.h"

namespace kiln::bench {

OutOfLineHeapScheduler::OutOfLineHeapScheduler(QuestCall call) : heap_(new HeapScheduler(call)) {}
OutOfLineHeapScheduler::~OutOfLineHeapScheduler() { delete heap_; }
void OutOfLineHeapScheduler::add(int handler, double period) { heap_->add(handler, period); }
void OutOfLineHeapScheduler::addOnce(int handler, double delay) { heap_->addOnce(handler, delay); }
void OutOfLineHeapScheduler::update(double now) { heap_->update(now); }
// Moves the clock that add and addOnce count from, without running quests already due.
void OutOfLineHeapScheduler::setNow(double now) { heap_->setNow(now); }

}  // namespace kiln::bench
