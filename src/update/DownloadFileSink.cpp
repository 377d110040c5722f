/*
 * Appends a transfer's body to a file. open() sets the offset that attach() hands to the transfer,
 * so it must come first. The transfer then calls write() for each block, and restart() when the
 * whole file is sent from byte 0. The sink must outlive the transfer, which holds a plain pointer
 * to it.
 */
#include "update/DownloadFileSink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "update/LibcurlWrapper.h"
#include "update/PathTool.h"

namespace kiln {

DownloadFileSink::~DownloadFileSink() {
  if (fd_ >= 0) ::close(fd_);
}

bool DownloadFileSink::open(const std::string& path) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_ = path;
  offset_ = written_ = 0;
  writeFailed_ = restarted_ = false;
  const std::string parent = PathTool::GetParentPath(path);
  if (!parent.empty() && !PathTool::CreateDirectoryInDisk(parent)) return false;
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd_ < 0) return false;
  struct stat st;
  // Only a regular file has a size that can serve as a resume offset.
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  offset_ = static_cast<int64_t>(st.st_size);
  return true;
}

void DownloadFileSink::attach(LibcurlWrapper& transfer) {
  transfer.setWriteFunc(&DownloadFileSink::write, offset_, this, &DownloadFileSink::restart);
}

bool DownloadFileSink::close() {
  if (fd_ < 0) return false;
  bool ok = ::fsync(fd_) == 0;
  // Closes even after a failed flush, so the descriptor is not leaked.
  ok = (::close(fd_) == 0) && ok;
  fd_ = -1;
  return ok && !writeFailed_;
}

size_t DownloadFileSink::write(const void* bytes, size_t size, size_t count, void* data) {
  auto* sink = static_cast<DownloadFileSink*>(data);
  const size_t length = size * count;
  if (!sink || sink->fd_ < 0) return 0;
  const char* p = static_cast<const char*>(bytes);
  size_t left = length;
  while (left > 0) {
    const ssize_t n = ::write(sink->fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      sink->writeFailed_ = true;
      // Counts what did reach the file: if 10000 of 16384 bytes were stored, written_ grows by
      // 10000 and the short count ends the transfer.
      sink->written_ += static_cast<int64_t>(length - left);
      return length - left;  // short: the transfer stops
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  sink->written_ += static_cast<int64_t>(length);
  return length;
}

bool DownloadFileSink::restart(void* data) {
  auto* sink = static_cast<DownloadFileSink*>(data);
  if (!sink || sink->fd_ < 0 || ::ftruncate(sink->fd_, 0) != 0) return false;
  // O_APPEND: the next write lands at the new end, byte 0.
  sink->offset_ = 0;
  sink->written_ = 0;
  sink->restarted_ = true;
  return true;
}

}  // namespace kiln
