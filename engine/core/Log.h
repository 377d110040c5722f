#pragma once
// Engine logging: every line goes to standard output, flushed, from any thread.
// Listeners (tests, the host's error counter) see every line as well.
#include <cstdarg>
#include <functional>
#include <string>
#include <string_view>

namespace kiln {

void log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logv(const char* format, va_list args);
// Writes one line as is (a newline is added when the text has none).
void logLine(std::string_view line);

using LogListener = std::function<void(std::string_view line)>;
// Returns an id for removeLogListener. Listeners run under the log's lock:
// they must not log themselves.
int addLogListener(LogListener listener);
void removeLogListener(int id);

// When false, lines still reach listeners but not standard output.
void setLogToStdout(bool enabled);

}  // namespace kiln
