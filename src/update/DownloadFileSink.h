#pragma once
// The file a resumable download appends to. Opening it notes its current
// size, which becomes the transfer's resume offset; the transfer appends from
// there, or, when the server ignores the range and sends the whole file,
// the sink empties the file and starts over.
//
//   DownloadFileSink file;
//   if (file.open(path)) {
//     file.attach(http);                 // after http.Init(...)
//     bool ok = http.SendRequest(url, {}, nullptr, nullptr) && file.close();
//   }
//
// A write that stores fewer bytes than it received (a full disk) stops the
// transfer and is remembered in writeFailed().
#include <cstddef>
#include <cstdint>
#include <string>

namespace kiln {

class LibcurlWrapper;

class DownloadFileSink {
 public:
  DownloadFileSink() = default;
  ~DownloadFileSink();
  DownloadFileSink(const DownloadFileSink&) = delete;
  DownloadFileSink& operator=(const DownloadFileSink&) = delete;

  // Opens (creating it and its parent directory when missing) for appending.
  bool open(const std::string& path);
  // Routes the wrapper's body here, resuming from offset().
  void attach(LibcurlWrapper& transfer);
  // Flushes to disk and closes; false when that fails or a write failed.
  bool close();

  bool isOpen() const { return fd_ >= 0; }
  int64_t offset() const { return offset_; }          // the size when opened
  int64_t written() const { return written_; }        // bytes stored since (after a restart: since it)
  bool writeFailed() const { return writeFailed_; }
  bool restarted() const { return restarted_; }
  const std::string& path() const { return path_; }

  // The wrapper's write and restart functions, data = the sink.
  static size_t write(const void* bytes, size_t size, size_t count, void* sink);
  static bool restart(void* sink);

 private:
  std::string path_;
  int fd_ = -1;
  int64_t offset_ = 0;
  int64_t written_ = 0;
  bool writeFailed_ = false;
  bool restarted_ = false;
};

}  // namespace kiln
