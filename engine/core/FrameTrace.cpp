/*
 * Collects timed events per thread and writes them out as one JSON trace with a frame-time
 * summary. start() opens the file, sets the time origin and begins a new generation; record() then
 * appends to the calling thread's chunk list, and finish() walks all the buffers of that
 * generation. The mutex covers only start and finish, while recording threads share just atomics.
 * Buffers and chunks outlive a trace, so a later one reuses them.
 */
#include "engine/core/FrameTrace.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/core/Log.h"

namespace kiln {
namespace {

// Times are nanoseconds since g_origin. The name is stored inline, so a caller's string need not
// outlive the record() call.
struct Event {
  uint64_t begin;
  uint64_t duration;
  int64_t bytes;
  char name[48];
};

struct Chunk {
  static constexpr uint32_t kEvents = 1024;
  Event events[kEvents];
  std::atomic<Chunk*> next{nullptr};
};

// One per recording thread, appended to by that thread only; read by
// finish(). Buffers are never freed: a thread may keep its pointer.
struct ThreadBuffer {
  uint32_t tid = 0;
  uint32_t generation = 0;     // the trace the events belong to
  char name[32] = {};
  std::atomic<bool> named{false};
  Chunk* head = nullptr;
  Chunk* tail = nullptr;
  // Used by the owning thread alone to find its next slot; finish() relies on count instead.
  uint32_t tailUsed = 0;
  std::atomic<uint64_t> count{0};  // published events
  ThreadBuffer* nextBuffer = nullptr;
};

std::atomic<ThreadBuffer*> g_buffers{nullptr};
std::atomic<uint32_t> g_nextTid{1};
// Raising this number retires every buffer's old events at once, without touching memory owned by
// other threads. Each thread resets its own buffer when it next calls threadBuffer().
std::atomic<uint32_t> g_generation{0};
std::atomic<uint64_t> g_usedBytes{0};
std::atomic<bool> g_capped{false};
uint64_t g_capBytes = FrameTrace::kDefaultCapBytes;
std::chrono::steady_clock::time_point g_origin;
std::mutex g_fileMutex;  // start and finish only, never the recording path
FILE* g_file = nullptr;
std::string g_path;

thread_local ThreadBuffer* t_buffer = nullptr;

ThreadBuffer* threadBuffer() {
  if (!t_buffer) {
    auto* b = new ThreadBuffer;
    b->tid = g_nextTid.fetch_add(1);
    b->generation = g_generation.load(std::memory_order_acquire);
    ThreadBuffer* head = g_buffers.load(std::memory_order_relaxed);
    do {
      // A failed exchange reloads head, so the link has to be set again on each try. The release
      // order makes the filled-in buffer visible to finish() once it can reach it through the
      // list.
      b->nextBuffer = head;
    } while (!g_buffers.compare_exchange_weak(head, b, std::memory_order_release, std::memory_order_relaxed));
    t_buffer = b;
  }
  ThreadBuffer* b = t_buffer;
  const uint32_t generation = g_generation.load(std::memory_order_acquire);
  if (b->generation != generation) {
    // A new trace started: the old events are not part of it. Their chunks
    // are kept for reuse.
    b->generation = generation;
    b->count.store(0, std::memory_order_release);
    // Writing restarts at the first chunk. A buffer that never recorded has no head, so tail stays
    // null and record() allocates one.
    b->tail = b->head;
    b->tailUsed = 0;
  }
  return b;
}

void appendEscaped(std::string& out, const char* s) {
  for (; *s; ++s) {
    const unsigned char c = static_cast<unsigned char>(*s);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x80) {
      // Names are cut at a byte count, so a multi-byte character may be
      // split: everything outside ASCII is escaped byte by byte.
      char u[8];
      std::snprintf(u, sizeof u, "\\u%04x", c);
      out += u;
    } else {
      out += static_cast<char>(c);
    }
  }
}

struct Stats {
  size_t frames = 0;
  double median = 0, p95 = 0, max = 0;  // milliseconds
};

// Takes the durations by value because it sorts them. An empty list gives zeros throughout.
Stats frameStats(std::vector<uint64_t> durations) {
  Stats s;
  s.frames = durations.size();
  if (durations.empty()) return s;
  std::sort(durations.begin(), durations.end());
  auto at = [&](double q) {
    // Rounds to the nearest rank. With 10 durations, the median takes index 0.5 * 9 + 0.5 = 5 and
    // p95 takes 9.05, cut to 9.
    size_t i = static_cast<size_t>(q * static_cast<double>(durations.size() - 1) + 0.5);
    return static_cast<double>(durations[std::min(i, durations.size() - 1)]) / 1e6;
  };
  s.median = at(0.5);
  s.p95 = at(0.95);
  s.max = static_cast<double>(durations.back()) / 1e6;
  return s;
}

}  // namespace

std::atomic<bool> FrameTrace::enabled_{false};

bool FrameTrace::start(const std::string& path, std::string& error, uint64_t capBytes) {
  std::lock_guard<std::mutex> lock(g_fileMutex);
  if (g_file) {
    error = "a trace is already being recorded";
    return false;
  }
  g_file = std::fopen(path.c_str(), "w");
  if (!g_file) {
    error = "cannot write the trace file '" + path + "': " + std::strerror(errno);
    return false;
  }
  g_path = path;
  g_capBytes = capBytes;
  g_usedBytes.store(0);
  g_capped.store(false);
  g_origin = std::chrono::steady_clock::now();
  // The origin, cap and counters are set before the new generation and the enabled flag are
  // stored, so recording is switched on last.
  g_generation.fetch_add(1, std::memory_order_acq_rel);
  enabled_.store(true, std::memory_order_release);
  // Call start() from the main thread: this names the caller "main", and finish() picks the main
  // frame times by that name.
  setThreadName("main");
  return true;
}

bool FrameTrace::capped() { return g_capped.load(); }

uint64_t FrameTrace::now() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - g_origin).count());
}

// Works while recording is off too, and the name stays with the thread's buffer across later
// traces.
void FrameTrace::setThreadName(const char* name) {
  ThreadBuffer* b = threadBuffer();
  std::snprintf(b->name, sizeof b->name, "%s", name);
  b->named.store(true, std::memory_order_release);
}

void FrameTrace::record(const char* name, uint64_t begin, uint64_t end, int64_t bytes) {
  if (!enabled()) return;
  ThreadBuffer* b = threadBuffer();
  if (!b->tail || b->tailUsed == Chunk::kEvents) {
    // Every chunk this trace fills counts against the cap, new or kept
    // from an earlier trace.
    if (g_usedBytes.fetch_add(sizeof(Chunk)) + sizeof(Chunk) > g_capBytes) {
      g_usedBytes.fetch_sub(sizeof(Chunk));
      // Only the thread that flips the flag logs, however many hit the cap at once.
      if (!g_capped.exchange(true)) {
        enabled_.store(false, std::memory_order_relaxed);
        log("trace: the trace reached its cap of %llu bytes; recording stopped",
            static_cast<unsigned long long>(g_capBytes));
      }
      return;
    }
    // A chunk kept from an earlier trace is taken before a new one is allocated.
    Chunk* next = b->tail ? b->tail->next.load(std::memory_order_relaxed) : b->head;
    if (!next) {
      next = new Chunk;
      if (b->tail)
        b->tail->next.store(next, std::memory_order_release);
      else
        b->head = next;
    }
    b->tail = next;
    b->tailUsed = 0;
  }
  Event& e = b->tail->events[b->tailUsed++];
  e.begin = begin;
  // An end before the begin would wrap around as unsigned, so it is stored as zero length.
  e.duration = end > begin ? end - begin : 0;
  e.bytes = bytes;
  std::snprintf(e.name, sizeof e.name, "%s", name ? name : "");
  // Must come after the event is fully written: finish() loads count with acquire and reads only
  // that many events.
  b->count.fetch_add(1, std::memory_order_release);
}

FrameTrace::Phases::~Phases() {
  // Zero means recording was off at construction, so the object stays silent even if a trace
  // starts later. The stored times are one too high for that reason, hence the - 1 below.
  if (!begin_) return;
  const uint64_t end = now();
  if (phase_) record(phase_, phaseBegin_ - 1, end);
  record(name_, begin_ - 1, end);
}

void FrameTrace::Phases::next(const char* phase) {
  if (!begin_) return;
  const uint64_t at = now();
  // The first call has no phase to close and only opens one. The phase name is kept as a pointer,
  // so it must stay valid until the phase ends.
  if (phase_) record(phase_, phaseBegin_ - 1, at);
  phase_ = phase;
  phaseBegin_ = at + 1;
}

bool FrameTrace::finish(std::string& summary) {
  std::lock_guard<std::mutex> lock(g_fileMutex);
  enabled_.store(false, std::memory_order_release);
  // Without a running trace the summary is left untouched.
  if (!g_file) return false;
  const uint32_t generation = g_generation.load(std::memory_order_acquire);
  std::vector<uint64_t> mainFrames, renderFrames;
  std::string out = "{\"displayTimeUnit\":\"ms\",\"traceEvents\":[\n";
  bool first = true;
  auto separator = [&] {
    if (!first) out += ",\n";
    first = false;
  };
  bool ok = true;
  auto flush = [&] {
    // Text is written in pieces of about 1 MiB, so a large trace is not held in memory as one
    // string. A failed write is remembered in ok while the walk goes on.
    if (out.size() < (1u << 20)) return;
    if (std::fwrite(out.data(), 1, out.size(), g_file) != out.size()) ok = false;
    out.clear();
  };
  char line[160];
  for (ThreadBuffer* b = g_buffers.load(std::memory_order_acquire); b; b = b->nextBuffer) {
    // Skips threads that have not touched their buffer since this trace started.
    if (b->generation != generation) continue;
    const uint64_t count = b->count.load(std::memory_order_acquire);
    std::string threadName = b->named.load(std::memory_order_acquire) ? b->name : "";
    if (threadName.empty()) threadName = "thread " + std::to_string(b->tid);
    separator();
    out += "{\"ph\":\"M\",\"name\":\"thread_name\",\"pid\":1,\"tid\":" + std::to_string(b->tid) +
           ",\"args\":{\"name\":\"";
    appendEscaped(out, threadName.c_str());
    out += "\"}}";
    std::vector<uint64_t>* frames =
        threadName == "main" ? &mainFrames : threadName == "render" ? &renderFrames : nullptr;
    uint64_t left = count;
    for (Chunk* c = b->head; c && left; c = c->next.load(std::memory_order_acquire)) {
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(left, Chunk::kEvents));
      for (uint32_t i = 0; i < n; ++i) {
        const Event& e = c->events[i];
        separator();
        out += "{\"ph\":\"X\",\"name\":\"";
        appendEscaped(out, e.name);
        // The format wants microseconds, so the nanoseconds become three decimals: 1234005 prints
        // as 1234.005, the padding keeping the zeros.
        std::snprintf(line, sizeof line, "\",\"pid\":1,\"tid\":%u,\"ts\":%llu.%03u,\"dur\":%llu.%03u", b->tid,
                      static_cast<unsigned long long>(e.begin / 1000), static_cast<unsigned>(e.begin % 1000),
                      static_cast<unsigned long long>(e.duration / 1000), static_cast<unsigned>(e.duration % 1000));
        out += line;
        if (e.bytes >= 0) {
          std::snprintf(line, sizeof line, ",\"args\":{\"bytes\":%lld}", static_cast<long long>(e.bytes));
          out += line;
        }
        out += '}';
        // Only events named exactly "frame" on the main and render threads enter the statistics.
        if (frames && std::strcmp(e.name, "frame") == 0) frames->push_back(e.duration);
        flush();
      }
      left -= n;
    }
  }
  out += "\n]}\n";
  if (std::fwrite(out.data(), 1, out.size(), g_file) != out.size()) ok = false;
  // Closing flushes what stdio still buffers, so a full disk may show up only here.
  if (std::fclose(g_file) != 0) ok = false;
  g_file = nullptr;
  const Stats m = frameStats(std::move(mainFrames));
  const Stats r = frameStats(std::move(renderFrames));
  char text[400];
  std::snprintf(text, sizeof text,
                "trace: %zu frame(s); main median %.3f ms, p95 %.3f ms, max %.3f ms; render %zu frame(s), "
                "median %.3f ms, p95 %.3f ms, max %.3f ms%s",
                m.frames, m.median, m.p95, m.max, r.frames, r.median, r.p95, r.max,
                g_capped.load() ? " (recording stopped at the cap)" : "");
  summary = text;
  // The timings are still reported when writing failed, with the path added.
  if (!ok) summary += "; cannot write " + g_path;
  return ok;
}

}  // namespace kiln
