/*
 * Supplies the process-wide time in seconds through one replaceable source. Calls go through
 * current() to the installed source, which is either a real clock that picks its backend once or a
 * manual one that moves on request. Replacing the source also replaces the zero point of the
 * readings.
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

MonotonicTimeSource::MonotonicTimeSource() : probe_(&probeEglSystemTime) {}

MonotonicTimeSource::MonotonicTimeSource(SystemTimeProbe probe) : probe_(probe) {}

void MonotonicTimeSource::choose() {
  SystemTimeFunctions found;
  if (probe_ && probe_(found) && found.frequency && found.now) {
    const uint64_t frequency = found.frequency();
    // A zero frequency is refused because now() divides by it; the monotonic clock is used
    // instead.
    if (frequency > 0) {
      system_ = found;
      frequency_ = static_cast<double>(frequency);
      return;
    }
  }
  start_ = monotonicSeconds();
}

double MonotonicTimeSource::now() {
  std::call_once(chosen_, [this] { choose(); });
  // For example, 3,000,000 ticks at 2,000,000 per second give 1.5 seconds.
  if (system_.now) return static_cast<double>(system_.now()) / frequency_;
  return monotonicSeconds() - start_;
}

bool MonotonicTimeSource::usesSystemTime() {
  std::call_once(chosen_, [this] { choose(); });
  return system_.now != nullptr;
}

void MonotonicTimeSource::sleepMicroseconds(uint64_t micros) {
  timespec ts{static_cast<time_t>(micros / 1000000), static_cast<long>((micros % 1000000) * 1000)};
  // An interrupted nanosleep writes the unslept time back to ts, so the loop sleeps only the
  // remainder.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

void ManualTimeSource::sleepMicroseconds(uint64_t micros) {
  // Counted even when the clock is set not to advance.
  slept_ += micros;
  if (sleepAdvances_) now_ += static_cast<double>(micros) * 1e-6;
}

void setTimeSource(std::shared_ptr<TimeSource> source) {
  current() = source ? std::move(source) : std::make_shared<MonotonicTimeSource>();
}

TimeSource& timeSource() { return *current(); }

double GetTimeSinceStartup() { return current()->now(); }

}  // namespace kiln
