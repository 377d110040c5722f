/*
 * Keeps named settings as text in a map and mirrors the map to one file. getInstance() builds the
 * store and fills it from the file through parse(); after that the getters read only the map and
 * convert the text on each call. The typed setters convert to text and hand over to set(), which
 * changes the map and lets flush() rewrite the whole file from serialize(). The escaping done
 * while writing has to match what separator() and unescape() undo while reading.
 */
#include "engine/io/UserDefault.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/core/Log.h"
#include "engine/io/FileUtils.h"

namespace kiln {
namespace {

UserDefault* g_instance = nullptr;

std::string currentPath() {
  const std::string& dir = FileUtils::getInstance()->getWritablePath();
  return dir.empty() ? std::string() : dir + UserDefault::kFileName;
}

// A raw newline would end the record and a raw '=' in a key would end the key, so both are
// escaped; the backslash is escaped too, or the reader could not tell it from an escape. The key
// "a=b" is written as a\=b.
void escapeInto(std::string& out, const std::string& text) {
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '=': out += "\\="; break;
      default: out += c;
    }
  }
}

// Undoes escapeInto on [begin, end); an unknown escape keeps its character.
std::string unescape(const std::string& text, size_t begin, size_t end) {
  std::string out;
  out.reserve(end - begin);
  // Pairs are consumed left to right in a single pass, so an escaped backslash followed by the
  // letter n stays those two characters and does not become a newline. A lone backslash at the
  // very end is kept.
  for (size_t i = begin; i < end; ++i) {
    char c = text[i];
    if (c == '\\' && i + 1 < end) {
      c = text[++i];
      if (c == 'n') c = '\n';
      else if (c == 'r') c = '\r';
    }
    out += c;
  }
  return out;
}

// The first '=' that is not escaped, or npos.
size_t separator(const std::string& text, size_t begin, size_t end) {
  for (size_t i = begin; i < end; ++i) {
    if (text[i] == '\\') {
      // Steps over the escaped character as well: in a\=b=c the result is index 4, not 2.
      ++i;
    } else if (text[i] == '=') {
      return i;
    }
  }
  return std::string::npos;
}

// write() may accept only part of the bytes, so the loop advances by what was taken until nothing
// is left; a call interrupted by a signal is repeated.
bool writeAll(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, bytes, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Temporary file, fsync, rename, fsync of the directory.
bool saveAtomically(const std::string& path, const std::string& bytes) {
  const std::string temp = path + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // The data must reach the disk before the rename, otherwise a crash could leave the final name
  // on an incomplete file.
  bool ok = writeAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
  // close() stands first so that the descriptor is closed even when the write has failed; an error
  // from close() also counts as a failure.
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  const size_t slash = path.rfind('/');
  // "/a/b.txt" gives "/a", "/b.txt" gives "/" and a bare "b.txt" gives ".".
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  // Syncing the directory makes the rename itself durable. A failure here is not reported, because
  // the new file is already in place.
  const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

}  // namespace

UserDefault* UserDefault::getInstance() {
  const std::string path = currentPath();
  // A changed writable directory deletes the current store, so a pointer from an earlier call must
  // not be kept across such a change.
  if (g_instance && g_instance->path_ != path) destroyInstance();
  if (!g_instance) {
    g_instance = new UserDefault(path);
    g_instance->load();
  }
  return g_instance;
}

void UserDefault::destroyInstance() {
  delete g_instance;
  g_instance = nullptr;
}

UserDefault::UserDefault(std::string path) : path_(std::move(path)) {}

void UserDefault::load() {
  if (path_.empty()) return;
  FILE* f = std::fopen(path_.c_str(), "rb");
  if (!f) return;  // no store yet
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  // fread() returns 0 both at the end of the file and on an error; only ferror() tells them apart,
  // and it has to be asked before fclose().
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    log("UserDefault: cannot read %s", path_.c_str());
    return;
  }
  values_ = parse(text);
}

std::string UserDefault::serialize(const std::map<std::string, std::string>& values) {
  std::string out;
  // The map iterates in key order, so equal contents give identical text.
  for (const auto& [key, value] : values) {
    escapeInto(out, key);
    out += '=';
    escapeInto(out, value);
    out += '\n';
  }
  return out;
}

std::map<std::string, std::string> UserDefault::parse(const std::string& text) {
  std::map<std::string, std::string> values;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    const size_t eq = separator(text, begin, end);
    // When a key occurs on several lines, the last one wins.
    if (eq != std::string::npos && eq > begin) values[unescape(text, begin, eq)] = unescape(text, eq + 1, end);
    begin = end + 1;
  }
  return values;
}

bool UserDefault::flush() {
  if (path_.empty()) return true;
  if (saveAtomically(path_, serialize(values_))) return true;
  log("UserDefault: cannot write %s: %s", path_.c_str(), std::strerror(errno));
  return false;
}

void UserDefault::set(const std::string& key, std::string value) {
  auto found = values_.find(key);
  // An unchanged value costs no file write.
  if (found != values_.end() && found->second == value) return;
  values_[key] = std::move(value);
  flush();
}

bool UserDefault::getBoolForKey(const std::string& key, bool fallback) const {
  auto found = values_.find(key);
  if (found == values_.end()) return fallback;
  if (found->second == "true") return true;
  if (found->second == "false") return false;
  return fallback;
}

int32_t UserDefault::getIntegerForKey(const std::string& key, int32_t fallback) const {
  auto found = values_.find(key);
  if (found == values_.end() || found->second.empty()) return fallback;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(found->second.c_str(), &end, 10);
  // The whole text has to be a number: "12abc" stops at 'a' and gives the fallback, as does text
  // without digits.
  if (end == found->second.c_str() || *end != '\0') return fallback;
  // A value out of range (an edited file) saturates.
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

double UserDefault::getDoubleForKey(const std::string& key, double fallback) const {
  auto found = values_.find(key);
  if (found == values_.end() || found->second.empty()) return fallback;
  char* end = nullptr;
  const double v = std::strtod(found->second.c_str(), &end);
  if (end == found->second.c_str() || *end != '\0' || std::isnan(v)) return fallback;
  return v;
}

std::string UserDefault::getStringForKey(const std::string& key, const std::string& fallback) const {
  auto found = values_.find(key);
  return found == values_.end() ? fallback : found->second;
}

void UserDefault::setBoolForKey(const std::string& key, bool value) { set(key, value ? "true" : "false"); }

void UserDefault::setIntegerForKey(const std::string& key, int32_t value) { set(key, std::to_string(value)); }

void UserDefault::setDoubleForKey(const std::string& key, double value) {
  char text[64];
  // Seventeen significant digits are enough to read back the same double; 0.1 is stored as
  // 0.10000000000000001.
  std::snprintf(text, sizeof text, "%.17g", value);
  set(key, text);
}

void UserDefault::setStringForKey(const std::string& key, const std::string& value) { set(key, value); }

void UserDefault::deleteValueForKey(const std::string& key) {
  if (values_.erase(key) != 0) flush();
}

void UserDefault::clear() {
  values_.clear();
  flush();
}

}  // namespace kiln
