#pragma once
// One HTTP transfer over libcurl's easy interface: a GET, or a multipart form
// POST with text fields and file uploads. The body goes to a string, a byte
// vector or the caller's write function (resumable downloads straight to a
// file, see DownloadFileSink.h). No connection is kept between transfers: a
// wrapper is created per request, used once and destroyed.
//
//   LibcurlWrapper http;
//   if (http.Init(5000, 30000)) {
//     http.setSpeedLimit(600);             // KB/s
//     std::string body;
//     bool ok = http.SendRequest(url, {}, &body, nullptr);
//   }
//
// What counts as success: the transfer completed without a libcurl error and
// the server answered 2xx. An error page (404, 500, a 3xx: redirects are not
// followed) is a failure and its body reaches no sink; responseCode() tells
// which status it was. A request with a resume offset succeeds on a 206 that
// starts at that offset (the body is appended), or on a 200 after the sink
// restarted from byte 0; anything else writes nothing.
//
// Only http and https URLs are fetched. HTTPS verifies the peer certificate
// and the host name against the system's CA store (or the bundle given to
// setCaBundlePath).
//
// Threads: one thread runs Init, AddFile, the setters and SendRequest. Cancel
// and setSpeedLimit may also be called from any other thread while
// SendRequest runs: they only write atomics (TransferControl) that libcurl's
// callbacks read on the transfer's thread; no libcurl handle is touched off
// that thread. A cancel takes effect within about a second, also on a silent
// connection. To steer a transfer without racing the wrapper's lifetime, keep
// the shared control() and cancel through it.
//
// A transfer that receives and sends nothing for the stall timeout (60 s by
// default, whatever the other timeouts) fails rather than hold its thread.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

typedef void CURL;
struct curl_slist;
struct curl_mime;

namespace kiln {

// Steering shared between the transfer's thread and others.
struct TransferControl {
  std::atomic<bool> cancelled{false};
  std::atomic<int64_t> speedLimitBytesPerSecond{0};  // 0 or less: unlimited
};

class LibcurlWrapper {
 public:
  // Returns 0 to go on; anything else aborts the transfer.
  using ProgressFunc = int (*)(void* data, uint32_t bytesSinceLastReport, uint32_t totalToReceive);
  // libcurl's write-callback contract: returns the bytes taken; fewer than
  // size * count aborts the transfer.
  using WriteFunc = size_t (*)(const void* bytes, size_t size, size_t count, void* data);
  // Asked when a resumed download is answered with the whole body (200): the
  // sink drops what it holds and starts again from byte 0. False fails the
  // transfer before anything is written.
  using RestartFunc = bool (*)(void* data);

  // libcurl's global set-up (all features) and clean-up; counted, so pairs
  // may nest. Also makes the process ignore SIGPIPE (TLS writes to a closed
  // peer would otherwise kill it).
  static bool globalInit();
  static void globalCleanup();
  // CA bundle file for HTTPS; empty (the default) uses libcurl's own default,
  // the system store. Takes effect for transfers initialised afterwards.
  static void setCaBundlePath(const std::string& path);
  static std::string caBundlePath();
  // The stall timeout new wrappers start with, in milliseconds; 0 disables.
  static void setDefaultStallTimeoutMs(long ms);
  static long defaultStallTimeoutMs();

  explicit LibcurlWrapper(std::shared_ptr<TransferControl> control = nullptr);
  virtual ~LibcurlWrapper();
  LibcurlWrapper(const LibcurlWrapper&) = delete;
  LibcurlWrapper& operator=(const LibcurlWrapper&) = delete;

  // Creates the transfer; logs "Curl initialization failed" and returns
  // false when libcurl cannot. With connectTimeoutMs > 0 the connect phase
  // is limited to connectTimeoutMs and the whole transfer to timeoutMs
  // (0: no limit), and the connection is closed afterwards; otherwise no
  // timeouts are set (the stall timeout still applies).
  virtual bool Init(long connectTimeoutMs, long timeoutMs);
  // Adds a form part named fieldName holding the file at path
  // (application/octet-stream); the request becomes a multipart POST.
  // False when not initialised or the file cannot be read (the send then
  // fails too).
  virtual bool AddFile(const std::string& path, const std::string& fieldName);
  // Performs the transfer. Each field is a text form part (in key order);
  // any form part makes it a multipart POST, otherwise it is a GET. The body
  // is appended to *responseString when given, else to *responseBytes, unless
  // a write function is set. The wrapper cannot be sent again afterwards.
  virtual bool SendRequest(const std::string& url, const std::map<std::string, std::string>& fields,
                           std::string* responseString, std::vector<uint8_t>* responseBytes);

  // Reports received bytes: fn(data, bytes since the last report, total to
  // receive); called on the transfer's thread whenever either changes.
  void setProgressFunc(ProgressFunc fn, void* data);
  // Routes the body to fn and, with offset > 0, asks for the bytes from
  // offset on. Clears the whole-transfer timeout (call after Init): long
  // downloads are bounded by the stall timeout instead.
  void setWriteFunc(WriteFunc fn, int64_t offset, void* data, RestartFunc restart = nullptr);
  // Caps the receive rate at kbPerSecond * 1024 bytes per second (0 or less:
  // none). May change while the transfer runs, from any thread.
  void setSpeedLimit(int64_t kbPerSecond);
  void setStallTimeoutMs(long ms);
  // Makes a running (or the next) SendRequest fail; from any thread.
  void Cancel();

  bool cancelled() const { return control_->cancelled.load(); }
  // The last HTTP status received (0 before, or when none arrived).
  long responseCode() const { return responseCode_; }
  // "No Error", libcurl's message, or the reason the answer was refused.
  const std::string& errorText() const { return errorText_; }
  const std::shared_ptr<TransferControl>& control() const { return control_; }
  int64_t speedLimitBytesPerSecond() const { return control_->speedLimitBytesPerSecond.load(); }
  long connectTimeoutMs() const { return connectTimeoutMs_; }
  long timeoutMs() const { return timeoutMs_; }
  bool forbidsReuse() const { return forbidReuse_; }

 private:
  using Clock = std::chrono::steady_clock;
  enum class BodyState { Unchecked, Accepted, Refused };

  struct Callbacks;  // libcurl's C callbacks, in the source file
  friend struct Callbacks;

  size_t write(const char* bytes, size_t size, size_t count);
  void header(const char* line, size_t length);
  int progress(int64_t dlTotal, int64_t dlNow, int64_t ulNow);
  int reportProgress(int64_t total);
  bool checkFirstBody();
  bool pace(size_t length);
  void release();

  std::shared_ptr<TransferControl> control_;
  bool initialised_ = false;
  std::string errorText_ = "No Error";
  CURL* handle_ = nullptr;
  curl_mime* form_ = nullptr;
  curl_slist* headers_ = nullptr;
  bool formFailed_ = false;
  std::string* responseString_ = nullptr;
  std::vector<uint8_t>* responseBytes_ = nullptr;
  ProgressFunc progressFunc_ = nullptr;
  void* progressData_ = nullptr;
  int64_t received_ = 0;  // body bytes the sink took in this transfer
  int64_t lastReceived_ = 0;
  int64_t lastTotal_ = 0;
  WriteFunc writeFunc_ = nullptr;
  void* writeData_ = nullptr;
  RestartFunc restartFunc_ = nullptr;
  int64_t rangeOffset_ = 0;

  long connectTimeoutMs_ = 0;
  long timeoutMs_ = 0;
  bool forbidReuse_ = false;
  long stallTimeoutMs_;

  // Per transfer.
  long responseCode_ = 0;
  int64_t contentRangeStart_ = -1;
  BodyState body_ = BodyState::Unchecked;
  std::string refusal_;  // why the answer was refused, for errorText
  int64_t lastActivityBytes_ = -1;
  Clock::time_point lastActivity_;
  bool stalled_ = false;
  int64_t paceLimit_ = 0;
  int64_t paceBytes_ = 0;
  Clock::time_point paceStart_;
  char errorBuffer_[256] = {};  // CURL_ERROR_SIZE
};

}  // namespace kiln
