#include "update/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

namespace kiln {
namespace {

std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool writeAll(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, bytes, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    bytes += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Makes the rename itself durable. Some file systems (FAT, FUSE) refuse to
// sync a directory; the data is synced already, so that is not a failure.
void syncDirectory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Created with O_EXCL under a fresh name, with the same mode fopen would
// give (0666 less the umask). The name does not grow with the target's, so a target of the longest
// allowed name still gets a temporary file.
int createTemporary(const std::string& dir, std::string& tempPath) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempPath = dir + "/.save-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
    const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return -1;
  }
  return -1;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

AtomicSaveResult saveFileAtomically(const std::string& path, const void* bytes, size_t length,
                                    AtomicSaveMode mode) {
  if (mode == AtomicSaveMode::KeepExisting && exists(path)) return AtomicSaveResult::AlreadyExists;
  const std::string dir = directoryOf(path);
  std::string temp;
  const int fd = createTemporary(dir, temp);
  if (fd < 0) return AtomicSaveResult::OpenFailed;
  bool ok = writeAll(fd, static_cast<const char*>(bytes), length);
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    ::unlink(temp.c_str());
    return AtomicSaveResult::WriteFailed;
  }

  if (mode == AtomicSaveMode::KeepExisting) {
    // link() never replaces; where the file system has no hard links
    // (external storage on some devices) fall back to a checked rename.
    if (::link(temp.c_str(), path.c_str()) == 0) {
      ::unlink(temp.c_str());
    } else if (errno == EEXIST) {
      ::unlink(temp.c_str());
      return AtomicSaveResult::AlreadyExists;
    } else if (exists(path)) {
      ::unlink(temp.c_str());
      return AtomicSaveResult::AlreadyExists;
    } else if (::rename(temp.c_str(), path.c_str()) != 0) {
      ::unlink(temp.c_str());
      return AtomicSaveResult::RenameFailed;
    }
  } else if (::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return AtomicSaveResult::RenameFailed;
  }
  syncDirectory(dir);
  return AtomicSaveResult::Saved;
}

}  // namespace kiln
