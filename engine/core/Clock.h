#pragma once
// The engine's time base. Everything that paces frames or measures elapsed
// time reads GetTimeSinceStartup(); the source behind it can be swapped for a
// deterministic one (the host's --fixed-dt, the tests).
#include <cstdint>
#include <memory>

namespace kiln {

class TimeSource {
 public:
  virtual ~TimeSource() = default;
  // Seconds since the source started; never goes backwards.
  virtual double now() = 0;
  virtual void sleepMicroseconds(uint64_t micros) = 0;
};

// CLOCK_MONOTONIC minus its value at the first call.
class MonotonicTimeSource final : public TimeSource {
 public:
  MonotonicTimeSource();
  double now() override;
  void sleepMicroseconds(uint64_t micros) override;

 private:
  double start_;
};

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
