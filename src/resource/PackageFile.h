#pragma once
// Positional I/O beneath a package: a file on disk or a private copy of the
// bytes in memory. Every operation that changes the disk (write, sync,
// rename, remove, truncate) goes through one seam that tests can arm to fail
// or to end the process, so crash recovery can be swept point by point.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zp {

// A vector whose resize leaves new bytes uninitialised: table and scratch
// buffers are always overwritten whole, so zero-filling them first is waste.
template <typename T>
struct DefaultInitAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  DefaultInitAllocator() = default;
  template <typename U>
  DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    if constexpr (sizeof...(Args) == 0) {
      ::new (static_cast<void*>(p)) U;
    } else {
      ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
  }
};
using Bytes = std::vector<uint8_t, DefaultInitAllocator<uint8_t>>;

// Bytes of a file written in pieces, one after another.
struct FilePiece {
  const uint8_t* data;
  size_t size;
};

enum class IoOp { Write, Sync, Rename, Remove, Truncate };

// Called before each disk-changing operation with the path it concerns;
// returning false makes the operation fail as if the disk had refused it.
using IoHook = bool (*)(IoOp op, const char* path);
void setIoHook(IoHook hook);

class PackageFile {
 public:
  // How a writable open guards the file against other writers: an exclusive
  // flock() held until the PackageFile is destroyed.
  enum class Lock { None, Try, Wait };

  // Opens an existing regular file; nullptr when it cannot be opened, with
  // *error set to the errno (EWOULDBLOCK: another writer holds the lock).
  static std::unique_ptr<PackageFile> openFile(const std::string& path, bool readOnly, Lock lock = Lock::None,
                                               int* error = nullptr);
  // Creates or truncates a file and writes bytes into it (synced).
  static bool createFile(const std::string& path, const uint8_t* bytes, size_t size);
  static bool createFile(const std::string& path, std::initializer_list<FilePiece> pieces);
  // The same, but the file is locked (Lock::Try) before it is truncated, so a
  // package another writer holds is never cut under it; the locked file is
  // returned.
  static std::unique_ptr<PackageFile> createLocked(const std::string& path, const uint8_t* bytes, size_t size,
                                                   int* error = nullptr);
  static std::unique_ptr<PackageFile> fromMemory(const uint8_t* bytes, size_t size);
  ~PackageFile();
  PackageFile(const PackageFile&) = delete;
  PackageFile& operator=(const PackageFile&) = delete;

  uint64_t size() const;
  // Reads exactly size bytes; false on a short read or an error.
  bool readAt(uint64_t offset, void* out, size_t size) const;
  bool writeAt(uint64_t offset, const void* bytes, size_t size);
  // Writes size bytes of from (at fromOffset) at offset: in the kernel with
  // copy_file_range when both are files on disk (and the piece is not
  // small), else through a buffer. The hook sees it as one write.
  bool copyFrom(const PackageFile& from, uint64_t fromOffset, uint64_t offset, size_t size);
  bool sync();
  bool truncate(uint64_t size);
  bool inMemory() const { return fd_ < 0; }
  const std::string& path() const { return path_; }

 private:
  PackageFile() = default;
  int fd_ = -1;
  std::string path_;
  std::vector<uint8_t> memory_;
};

// Whole small files beside the package (the table backup).
bool readWholeFile(const std::string& path, std::vector<uint8_t>& out, uint64_t maxSize);
bool readWholeFile(const std::string& path, Bytes& out, uint64_t maxSize);
// Writes path + ".tmp", syncs it, renames it over path and syncs the directory,
// so that path holds either nothing new or all of bytes.
bool writeFileDurably(const std::string& path, const std::vector<uint8_t>& bytes);
bool writeFileDurably(const std::string& path, const uint8_t* bytes, size_t size);
// The same for bytes in pieces, written one after another.
bool writeFileDurably(const std::string& path, std::initializer_list<FilePiece> pieces);
// Removes a file; true when it is gone (also when it never existed).
bool removeFileIfPresent(const std::string& path);
bool fileExists(const std::string& path);

}  // namespace zp
