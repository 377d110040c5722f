/*
 * Formats messages and passes each finished line through logLine, where one mutex covers both the
 * output and the listeners, so lines from different threads don't mix. Adding and removing
 * listeners takes the same mutex.
 */
#include "engine/core/Log.h"

#include <cstdio>
#include <mutex>
#include <vector>

namespace kiln {
namespace {

struct LogState {
  std::mutex mutex;
  std::vector<std::pair<int, LogListener>> listeners;
  int nextId = 1;
  bool toStdout = true;
};

LogState& state() {
  static LogState* s = new LogState;  // never destroyed: threads may log during exit
  return *s;
}

}  // namespace

void logLine(std::string_view line) {
  // Drops one trailing newline, so listeners get the bare text and the output doesn't gain a blank
  // line.
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.toStdout) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  for (auto& entry : s.listeners) entry.second(line);
}

void logv(const char* format, va_list args) {
  char small[1024];
  va_list copy;
  // The first vsnprintf uses up the list it is given; the copy keeps args intact for a second
  // pass.
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return;
  // The count leaves out the terminator: 1023 characters fit the stack buffer, 1024 take the heap
  // path.
  if (static_cast<size_t>(n) < sizeof small) {
    logLine(std::string_view(small, static_cast<size_t>(n)));
    return;
  }
  // One extra byte holds the terminator and is trimmed off after formatting.
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), format, args);
  big.resize(static_cast<size_t>(n));
  logLine(big);
}

void log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  logv(format, args);
  va_end(args);
}

int addLogListener(LogListener listener) {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  int id = s.nextId++;
  s.listeners.emplace_back(id, std::move(listener));
  return id;
}

void removeLogListener(int id) {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (auto it = s.listeners.begin(); it != s.listeners.end(); ++it) {
    if (it->first == id) {
      s.listeners.erase(it);
      return;
    }
  }
}

void setLogToStdout(bool enabled) {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.toStdout = enabled;
}

}  // namespace kiln
