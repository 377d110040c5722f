/*
 * Supplies the engine's time through one replaceable source, created as a monotonic clock on first
 * use. Reads go through current(), so a swap takes effect at the next call. References from
 * timeSource() last only while that source is installed or otherwise owned.
 */
#include "engine/core/Clock.h"

#include <time.h>

#include <mutex>

namespace kiln {
namespace {

double monotonicSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::shared_ptr<TimeSource>& current() {
  static std::shared_ptr<TimeSource> source = std::make_shared<MonotonicTimeSource>();
  return source;
}

}  // namespace

MonotonicTimeSource::MonotonicTimeSource() : start_(monotonicSeconds()) {}

double MonotonicTimeSource::now() { return monotonicSeconds() - start_; }

void MonotonicTimeSource::sleepMicroseconds(uint64_t micros) {
  // Splits into seconds and nanoseconds: 2500000 becomes 2 s and 500000000 ns.
  timespec ts{static_cast<time_t>(micros / 1000000), static_cast<long>((micros % 1000000) * 1000)};
  // An interrupted nanosleep writes the remaining time back into ts, so the loop sleeps only the
  // rest.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

void ManualTimeSource::sleepMicroseconds(uint64_t micros) {
  slept_ += micros;
  if (sleepAdvances_) now_ += static_cast<double>(micros) * 1e-6;
}

void setTimeSource(std::shared_ptr<TimeSource> source) {
  current() = source ? std::move(source) : std::make_shared<MonotonicTimeSource>();
}

TimeSource& timeSource() { return *current(); }

double GetTimeSinceStartup() { return current()->now(); }

}  // namespace kiln
