#pragma once
// A frame trace in the Trace Event Format (JSON "X" complete events, thread
// names as "M" metadata) that trace viewers open.
//
// Every thread records into a buffer of its own: chunks of fixed-size
// records appended by that thread alone and published with one release
// store, so recording takes no lock. The buffers are written out by
// finish(), after the recording threads have stopped (a thread still
// recording then only loses its newest events).
//
// Off by default: a disabled scope costs one relaxed atomic load.
#include <atomic>
#include <cstdint>
#include <string>

namespace kiln {

class FrameTrace {
 public:
  static constexpr uint64_t kDefaultCapBytes = 256ull * 1024 * 1024;

  // Opens `path` for writing (so an unwritable file is known at start) and
  // starts recording. Recording stops, with one log line, once the buffers
  // would hold more than `capBytes`.
  static bool start(const std::string& path, std::string& error, uint64_t capBytes = kDefaultCapBytes);
  // Stops recording, writes the file and closes it. `summary` is the
  // frame-time line (frames, median, p95, max of the main and the render
  // thread's "frame" events). False when the file could not be written.
  static bool finish(std::string& summary);
  static bool enabled() { return enabled_.load(std::memory_order_relaxed); }
  static bool capped();

  // Names the calling thread in the trace.
  static void setThreadName(const char* name);
  // Nanoseconds since the trace started.
  static uint64_t now();
  // One complete event of the calling thread; `name` is copied (cut at 47
  // bytes). `bytes` < 0 records no bytes argument.
  static void record(const char* name, uint64_t begin, uint64_t end, int64_t bytes = -1);

  // An event spanning the scope.
  class Scope {
   public:
    explicit Scope(const char* name, int64_t bytes = -1) : name_(name), bytes_(bytes) {
      if (enabled()) begin_ = now() + 1;  // 0 marks "not recording"
    }
    ~Scope() {
      if (begin_) record(name_, begin_ - 1, now(), bytes_);
    }
    void setBytes(int64_t bytes) { bytes_ = bytes; }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    const char* name_;
    int64_t bytes_;
    uint64_t begin_ = 0;
  };

  // An event split into back-to-back phases: next() ends the running phase
  // and begins the following one at the same instant, so the phases cover
  // the whole event. The event and its last phase end with the object.
  class Phases {
   public:
    explicit Phases(const char* name) : name_(name) {
      if (enabled()) begin_ = phaseBegin_ = now() + 1;
    }
    ~Phases();
    void next(const char* phase);
    Phases(const Phases&) = delete;
    Phases& operator=(const Phases&) = delete;

   private:
    const char* name_;
    const char* phase_ = nullptr;
    uint64_t begin_ = 0;
    uint64_t phaseBegin_ = 0;
  };

 private:
  static std::atomic<bool> enabled_;
};

}  // namespace kiln
