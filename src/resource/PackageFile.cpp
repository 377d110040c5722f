// 64-bit file offsets on 32-bit targets too.
#define _FILE_OFFSET_BITS 64
#include "resource/PackageFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

// Reads and writes byte ranges of a package at explicit offsets, either through a file descriptor
// or from a private memory copy, and replaces small side files durably. A negative descriptor
// marks the memory form, which can be read but refuses writes, syncs and truncation. Disk-changing
// calls first ask a process-wide hook, then loop until the full length is done or an error stops
// them. Written bytes become durable only with a later sync, so callers must order write, sync and
// rename themselves, as writeFileDurably does. An object owns its descriptor, and with it any lock
// taken on open.
static_assert(sizeof(off_t) >= 8, "package files need 64-bit offsets");

namespace zp {
namespace {

// Null lets everything pass. It is atomic, with a release store and acquire load, so the hook can
// be changed while other threads do I/O.
std::atomic<IoHook> g_hook{nullptr};

// A refusal sets errno to EIO, so callers that pass errno on report it like a real disk error.
bool allowed(IoOp op, const std::string& path) {
  IoHook hook = g_hook.load(std::memory_order_acquire);
  if (!hook) return true;
  if (hook(op, path.c_str())) return true;
  errno = EIO;
  return false;
}

// pwrite may accept fewer bytes than asked, so pointer, size and offset advance together: if 60 of
// 100 bytes go at offset 0, the next call writes 40 at offset 60. On false, part of the range may
// already be written.
bool writeAll(int fd, uint64_t offset, const uint8_t* p, size_t size) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, p, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // No progress and no error would otherwise loop forever; errno is not set on this path.
    if (n == 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

// A created or renamed entry lives in the directory, so syncing the file alone may not preserve
// its name across a power loss. "a/b" syncs "a", "/b" syncs "/", and a bare "b" syncs ".". The
// hook is given the directory, not the file.
bool syncDirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  if (!allowed(IoOp::Sync, dir)) return false;
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Makes a file's bytes and size durable. fdatasync skips the journal commit
// that a changed modification time alone would cost; what a reader needs
// (the bytes and the size) is synced the same.
int syncFileData(int fd) {
#if defined(__APPLE__)
  return ::fsync(fd);
#else
  return ::fdatasync(fd);
#endif
}

}  // namespace

void setIoHook(IoHook hook) { g_hook.store(hook, std::memory_order_release); }

namespace {

// Gives 0 or the errno, which is EWOULDBLOCK when wait is false and the lock is held elsewhere.
// The lock belongs to the open file, so closing the descriptor releases it.
int lockFile(int fd, bool wait) {
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

// Whether path still names the file open on fd: a writer that waited for the
// lock may hold a package that was replaced (renamed over) meanwhile.
bool stillAtPath(int fd, const std::string& path) {
  // Inode numbers are unique only within one file system, so the device must match too. A path
  // that no longer exists counts as replaced.
  struct stat mine{}, now{};
  return ::fstat(fd, &mine) == 0 && ::stat(path.c_str(), &now) == 0 && mine.st_dev == now.st_dev &&
         mine.st_ino == now.st_ino;
}

}  // namespace

std::unique_ptr<PackageFile> PackageFile::openFile(const std::string& path, bool readOnly, Lock lock, int* error) {
  int ignored = 0;
  int& why = error ? *error : ignored;
  why = 0;
  // Another round is needed only when the lock was won on a file that has since been replaced.
  for (int attempt = 0;; ++attempt) {
    // O_NONBLOCK: a FIFO at the path must not hang the open; no effect on files.
    const int fd = ::open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
      why = errno;
      return nullptr;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      // If fstat itself failed, st is still all zero, so the reason comes out as EINVAL.
      why = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
      ::close(fd);
      return nullptr;
    }
    if (lock != Lock::None) {
      why = lockFile(fd, lock == Lock::Wait);
      if (why != 0) {
        ::close(fd);
        return nullptr;
      }
      if (!stillAtPath(fd, path)) {
        ::close(fd);
        // Attempts 0 to 15 reopen the path to reach the new file; the seventeenth open that loses
        // the race gives up with ESTALE.
        if (attempt < 16) continue;
        why = ESTALE;
        return nullptr;
      }
    }
    std::unique_ptr<PackageFile> file(new PackageFile);
    file->fd_ = fd;
    file->path_ = path;
    return file;
  }
}

bool PackageFile::createFile(const std::string& path, const uint8_t* bytes, size_t size) {
  return createFile(path, {{bytes, size}});
}

// Pieces land back to back: sizes 10 and 20 go to offsets 0 and 10. Once a write fails, ok stays
// false and the remaining writes and syncs are skipped.
bool PackageFile::createFile(const std::string& path, std::initializer_list<FilePiece> pieces) {
  if (!allowed(IoOp::Write, path)) return false;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  uint64_t at = 0;
  for (const FilePiece& piece : pieces) {
    ok = ok && writeAll(fd, at, piece.data, piece.size);
    at += piece.size;
  }
  ok = ok && allowed(IoOp::Sync, path) && syncFileData(fd) == 0;
  ::close(fd);
  return ok && syncDirectoryOf(path);
}

std::unique_ptr<PackageFile> PackageFile::createLocked(const std::string& path, const uint8_t* bytes, size_t size,
                                                       int* error) {
  int ignored = 0;
  int& why = error ? *error : ignored;
  // Reported when the hook refuses before anything is opened.
  why = EIO;
  if (!allowed(IoOp::Write, path)) return nullptr;
  std::unique_ptr<PackageFile> file;
  int fd = -1;
  for (int attempt = 0; !file; ++attempt) {
    // There is no O_TRUNC here: the contents must stay intact until the lock is held, and
    // ftruncate below does the cutting.
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd < 0) {
      why = errno;
      return nullptr;
    }
    // From here the object owns fd, so the early returns close it and drop the lock.
    file.reset(new PackageFile);
    file->fd_ = fd;
    file->path_ = path;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      why = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
      return nullptr;
    }
    why = lockFile(fd, false);
    if (why != 0) return nullptr;
    if (!stillAtPath(fd, path)) {  // replaced between the open and the lock
      // An empty pointer is also the loop condition, so this both closes the stale file and asks
      // for another round.
      file.reset();
      if (attempt >= 16) {
        why = ESTALE;
        return nullptr;
      }
    }
  }
  // Cleared so that a failure which sets no errno, such as a zero-byte write, is reported as EIO
  // rather than as a stale value.
  errno = 0;
  // The same disk-changing steps, seen by the hook, as createFile.
  const bool ok = ::ftruncate(fd, 0) == 0 && writeAll(fd, 0, bytes, size) && allowed(IoOp::Sync, path) &&
                  syncFileData(fd) == 0 && syncDirectoryOf(path);
  if (!ok) {
    why = errno ? errno : EIO;
    return nullptr;
  }
  why = 0;
  return file;
}

std::unique_ptr<PackageFile> PackageFile::fromMemory(const uint8_t* bytes, size_t size) {
  std::unique_ptr<PackageFile> file(new PackageFile);
  // With size 0 the bytes pointer is never touched, so it may be null.
  if (size > 0) file->memory_.assign(bytes, bytes + size);
  return file;
}

PackageFile::~PackageFile() {
  if (fd_ >= 0) ::close(fd_);
}

// Asks the system on each call, so it follows growth and truncation. A failed fstat gives 0, the
// same as an empty file.
uint64_t PackageFile::size() const {
  if (fd_ < 0) return memory_.size();
  struct stat st{};
  if (::fstat(fd_, &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

bool PackageFile::readAt(uint64_t offset, void* out, size_t size) const {
  if (size == 0) return true;
  if (fd_ < 0) {
    // Subtracting avoids the overflow that offset + size could have: with 100 bytes held, offset
    // 90 and size 20 fail because 20 exceeds the 10 left.
    if (offset > memory_.size() || size > memory_.size() - offset) return false;
    std::memcpy(out, memory_.data() + offset, size);
    return true;
  }
  // A larger offset would turn negative in the cast to off_t.
  if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return false;
  auto* p = static_cast<uint8_t*>(out);
  while (size > 0) {
    const ssize_t n = ::pread(fd_, p, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;  // end of file before the bytes we were promised
    p += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

bool PackageFile::writeAt(uint64_t offset, const void* bytes, size_t size) {
  if (fd_ < 0) return false;
  if (size == 0) return true;
  if (!allowed(IoOp::Write, path_)) return false;
  return writeAll(fd_, offset, static_cast<const uint8_t*>(bytes), size);
}

namespace {

constexpr size_t kKernelCopyMin = 64 * 1024;

// copy_file_range where the C library or the kernel headers offer it.
ssize_t copyRange(int in, uint64_t* inOffset, int out, uint64_t* outOffset, size_t size) {
#if defined(__GLIBC__) || defined(SYS_copy_file_range)
  // Given explicit offsets, the kernel advances these copies and leaves the descriptors' own
  // positions alone. The caller's offsets move only after a successful copy.
  loff_t a = static_cast<loff_t>(*inOffset), b = static_cast<loff_t>(*outOffset);
#if defined(__GLIBC__)
  const ssize_t n = ::copy_file_range(in, &a, out, &b, size, 0);
#else
  const ssize_t n = static_cast<ssize_t>(::syscall(SYS_copy_file_range, in, &a, out, &b, size, 0u));
#endif
  if (n > 0) {
    *inOffset += static_cast<uint64_t>(n);
    *outOffset += static_cast<uint64_t>(n);
  }
  return n;
#else
  (void)in, (void)inOffset, (void)out, (void)outOffset, (void)size;
  errno = ENOSYS;
  return -1;
#endif
}

// Starts the disk write of bytes just copied without waiting for it, so
// that the flush's sync finds most of a large patch on disk already instead
// of writing it all then. Only a hint: durability still comes from sync().
void startWriteback(int fd, uint64_t offset, size_t size) {
#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE) && (!defined(__ANDROID__) || __ANDROID_API__ >= 26)
  ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
#else
  (void)fd, (void)offset, (void)size;
#endif
}

}  // namespace

// The hook is asked once, however many rounds the copy takes. On false, part of the destination
// range may already be overwritten.
bool PackageFile::copyFrom(const PackageFile& from, uint64_t fromOffset, uint64_t offset, size_t size) {
  if (fd_ < 0) return false;
  if (size == 0) return true;
  if (!allowed(IoOp::Write, path_)) return false;
  // Small files go faster through a buffer: two plain syscalls beat setting
  // up an in-kernel copy.
  if (from.fd_ >= 0 && from.fd_ != fd_ && size >= kKernelCopyMin) {
    uint64_t in = fromOffset, out = offset;
    // A call may copy less than asked; in, out and left then describe the remainder for the next
    // round.
    size_t left = size;
    while (left > 0) {
      const ssize_t n = copyRange(from.fd_, &in, fd_, &out, left);
      if (n > 0) {
        left -= static_cast<size_t>(n);
        continue;
      }
      if (n == 0) return false;  // the source ends before the bytes it promised
      if (errno == EINTR) continue;
      // Another file system, an old kernel, a seccomp filter: the rest goes
      // through a buffer.
      if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL || errno == EPERM) break;
      return false;
    }
    if (left == 0) {
      startWriteback(fd_, offset, size);
      return true;
    }
    // Resumes where the kernel copy stopped: if 128 of 200 KiB were copied, the buffer loop moves
    // the last 72.
    fromOffset = in;
    offset = out;
    size = left;
  }
  // At most 1 MiB at a time, so 2.5 MiB takes three rounds: two full ones and a half.
  Bytes buffer(std::min<size_t>(size, 1u << 20));
  while (size > 0) {
    const size_t n = std::min(size, buffer.size());
    if (!from.readAt(fromOffset, buffer.data(), n) || !writeAll(fd_, offset, buffer.data(), n)) return false;
    if (n >= kKernelCopyMin) startWriteback(fd_, offset, n);
    fromOffset += n;
    offset += n;
    size -= n;
  }
  return true;
}

bool PackageFile::sync() {
  if (fd_ < 0) return false;
  if (!allowed(IoOp::Sync, path_)) return false;
  return syncFileData(fd_) == 0;
}

bool PackageFile::truncate(uint64_t size) {
  if (fd_ < 0) return false;
  if (!allowed(IoOp::Truncate, path_)) return false;
  return ::ftruncate(fd_, static_cast<off_t>(size)) == 0;
}

// The size is checked against maxSize before allocating, so an oversized file leaves out empty.
// After a failed read out keeps its new size, so its contents count only when this returns true.
bool readWholeFile(const std::string& path, std::vector<uint8_t>& out, uint64_t maxSize) {
  out.clear();
  auto file = PackageFile::openFile(path, true);
  if (!file) return false;
  const uint64_t size = file->size();
  if (size > maxSize) return false;
  out.resize(static_cast<size_t>(size));
  return file->readAt(0, out.data(), out.size());
}

bool readWholeFile(const std::string& path, Bytes& out, uint64_t maxSize) {
  out.clear();
  auto file = PackageFile::openFile(path, true);
  if (!file) return false;
  const uint64_t size = file->size();
  if (size > maxSize) return false;
  out.resize(static_cast<size_t>(size));
  return file->readAt(0, out.data(), out.size());
}

bool writeFileDurably(const std::string& path, const std::vector<uint8_t>& bytes) {
  return writeFileDurably(path, bytes.data(), bytes.size());
}

bool writeFileDurably(const std::string& path, const uint8_t* bytes, size_t size) {
  return writeFileDurably(path, {{bytes, size}});
}

// The temporary file is synced before the rename, so the new name cannot come to refer to contents
// not yet on disk. If the final directory sync fails, the result is false although path already
// holds the new bytes.
bool writeFileDurably(const std::string& path, std::initializer_list<FilePiece> pieces) {
  const std::string temp = path + ".tmp";
  if (!PackageFile::createFile(temp, pieces)) {
    ::unlink(temp.c_str());
    return false;
  }
  if (!allowed(IoOp::Rename, path) || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return syncDirectoryOf(path);
}

bool removeFileIfPresent(const std::string& path) {
  // An absent file returns before the hook is asked, so it does not count as a disk change.
  if (!fileExists(path)) return true;
  if (!allowed(IoOp::Remove, path)) return false;
  // ENOENT means someone else removed it after the check, which is still success.
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool fileExists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace zp
