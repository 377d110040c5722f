#pragma once
// The engine's time base. Everything that paces frames or measures elapsed
// time reads GetTimeSinceStartup(); the source behind it can be swapped for a
// deterministic one (the host's --fixed-dt, the tests).
#include <cstdint>
#include <memory>
#include <mutex>

namespace kiln {

class TimeSource {
 public:
  virtual ~TimeSource() = default;
  // Seconds since the source started; never goes backwards.
  virtual double now() = 0;
  virtual void sleepMicroseconds(uint64_t micros) = 0;
};

// The platform's system-time functions (EGL_NV_system_time).
struct SystemTimeFunctions {
  uint64_t (*frequency)() = nullptr;  // ticks per second
  uint64_t (*now)() = nullptr;        // ticks
};
// Fills the functions and returns true when the platform offers them.
using SystemTimeProbe = bool (*)(SystemTimeFunctions& out);

// At the first call, once for all threads, chooses its source for good: the
// system-time functions when the probe finds them (seconds = ticks /
// frequency, the frequency read once), else CLOCK_MONOTONIC minus its value
// at that first call.
class MonotonicTimeSource final : public TimeSource {
 public:
  MonotonicTimeSource();  // probes EGL
  explicit MonotonicTimeSource(SystemTimeProbe probe);
  double now() override;
  void sleepMicroseconds(uint64_t micros) override;
  // After the first now(): whether the system-time functions are used.
  bool usesSystemTime();

 private:
  void choose();

  SystemTimeProbe probe_;
  std::once_flag chosen_;
  SystemTimeFunctions system_;
  double frequency_ = 0;
  double start_ = 0;
};

// EGL_NV_system_time of the calling thread's current display (on Android,
// else the default display), when listed.
bool probeEglSystemTime(SystemTimeFunctions& out);

// A clock that moves only when told to; sleeping advances it instantly.
class ManualTimeSource final : public TimeSource {
 public:
  explicit ManualTimeSource(double start = 0.0) : now_(start) {}
  double now() override { return now_; }
  void sleepMicroseconds(uint64_t micros) override;
  void advance(double seconds) { now_ += seconds; }
  void set(double seconds) { now_ = seconds; }
  // When false, sleeps leave the clock where it is (a purely stepped clock).
  void setSleepAdvances(bool advances) { sleepAdvances_ = advances; }
  uint64_t sleptMicroseconds() const { return slept_; }

 private:
  double now_;
  bool sleepAdvances_ = true;
  uint64_t slept_ = 0;
};

// Installs the process-wide source (null restores the monotonic one).
void setTimeSource(std::shared_ptr<TimeSource> source);
TimeSource& timeSource();

double GetTimeSinceStartup();

}  // namespace kiln
