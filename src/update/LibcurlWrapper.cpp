/*
 * Runs one HTTP or HTTPS transfer at a time on the calling thread. Init() creates the handle, the
 * setters and AddFile() prepare the request, and SendRequest() applies the options, blocks until
 * the end and releases the handle, so each send needs its own Init(). Meanwhile libcurl calls back
 * into write(), header() and progress(). The first body block is checked against the status and
 * the requested range before any of it is stored. Cancelling and the speed limit go through the
 * shared control_, so they also reach a running transfer.
 */
#include "update/LibcurlWrapper.h"

#include <signal.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include <curl/curl.h>

#include "engine/core/Log.h"

#ifndef CURL_WRITEFUNC_ERROR
#define CURL_WRITEFUNC_ERROR 0  // before 7.87: any short count aborts
#endif

namespace kiln {
namespace {

static_assert(sizeof(curl_off_t) == sizeof(int64_t), "libcurl without 64-bit offsets");

std::mutex globalMutex;
int globalInitCount = 0;
std::string caBundle;  // under globalMutex
// Atomic because wrappers read it in their constructor without taking globalMutex.
std::atomic<long> defaultStallMs{60000};

// While a limit holds, sleeps are short so that a cancel or a new limit is
// seen quickly.
constexpr auto kPaceSlice = std::chrono::milliseconds(20);
// A transfer that was idle may not burst more than this much saved-up rate.
constexpr double kPaceCreditSeconds = 1.0;
// Larger than libcurl's 16 KiB default: fewer callbacks on fast links.
constexpr long kReceiveBuffer = 64 * 1024;

// Progress functions take 32-bit counts, so a total of 5 GiB is reported as 4294967295 instead of
// wrapping to a small number.
uint32_t clampU32(int64_t v) {
  if (v <= 0) return 0;
  return v > int64_t(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(v);
}

// "bytes 1000-4999/5000" -> 1000; -1 when it does not parse.
int64_t parseContentRangeStart(const char* value, size_t length) {
  std::string v(value, length);
  const size_t bytes = v.find("bytes");
  if (bytes == std::string::npos) return -1;
  size_t i = bytes + 5;
  while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
  if (i >= v.size() || v[i] < '0' || v[i] > '9') return -1;
  int64_t start = 0;
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
    // Tested before multiplying, so that start * 10 plus a digit of up to 9 cannot overflow.
    if (start > (INT64_MAX - 9) / 10) return -1;
    start = start * 10 + (v[i] - '0');
  }
  return (i < v.size() && v[i] == '-') ? start : -1;
}

// curl_easy_setopt is variadic and converts nothing, so callers must pass the exact type libcurl
// reads, such as 1L and not 1.
template <typename T>
bool setOption(CURL* h, CURLoption option, T value) {
  return curl_easy_setopt(h, option, value) == CURLE_OK;
}

}  // namespace

// libcurl needs plain functions; these static ones turn its user pointer back into the wrapper and
// forward the call.
struct LibcurlWrapper::Callbacks {
  static size_t write(char* bytes, size_t size, size_t count, void* self) {
    if (!self) return CURL_WRITEFUNC_ERROR;
    return static_cast<LibcurlWrapper*>(self)->write(bytes, size, count);
  }
  static size_t header(char* bytes, size_t size, size_t count, void* self) {
    static_cast<LibcurlWrapper*>(self)->header(bytes, size * count);
    // Any other count would make libcurl abort the transfer.
    return size * count;
  }
  static int progress(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t, curl_off_t ulNow) {
    return static_cast<LibcurlWrapper*>(self)->progress(dlTotal, dlNow, ulNow);
  }
};

// ---- global set-up and settings

bool LibcurlWrapper::globalInit() {
  std::lock_guard<std::mutex> lock(globalMutex);
  if (globalInitCount == 0) {
    if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) return false;
    struct sigaction current;
    // By default SIGPIPE ends the process when a peer closes the connection during a write, and
    // CURLOPT_NOSIGNAL does not cover every such case. A handler the application installed is
    // kept.
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
      signal(SIGPIPE, SIG_IGN);
    }
  }
  // Counted only on success, so each successful globalInit() needs one globalCleanup().
  ++globalInitCount;
  return true;
}

void LibcurlWrapper::globalCleanup() {
  std::lock_guard<std::mutex> lock(globalMutex);
  if (globalInitCount == 0) return;
  if (--globalInitCount == 0) curl_global_cleanup();
}

void LibcurlWrapper::setCaBundlePath(const std::string& path) {
  std::lock_guard<std::mutex> lock(globalMutex);
  caBundle = path;
}

std::string LibcurlWrapper::caBundlePath() {
  std::lock_guard<std::mutex> lock(globalMutex);
  return caBundle;
}

// Affects wrappers constructed afterwards, since each copies the value; 0 or less turns the stall
// check off.
void LibcurlWrapper::setDefaultStallTimeoutMs(long ms) { defaultStallMs = std::max(0L, ms); }
long LibcurlWrapper::defaultStallTimeoutMs() { return defaultStallMs; }

// ---- one transfer

LibcurlWrapper::LibcurlWrapper(std::shared_ptr<TransferControl> control)
    : control_(control ? std::move(control) : std::make_shared<TransferControl>()),
      stallTimeoutMs_(defaultStallMs) {}

LibcurlWrapper::~LibcurlWrapper() { release(); }

void LibcurlWrapper::release() {
  // The handle goes first because it still refers to the form and the header list. The pointers
  // are then cleared, so a repeated call frees nothing twice.
  if (handle_) curl_easy_cleanup(handle_);
  if (form_) curl_mime_free(form_);
  if (headers_) curl_slist_free_all(headers_);
  handle_ = nullptr;
  form_ = nullptr;
  headers_ = nullptr;
  initialised_ = false;
}

bool LibcurlWrapper::Init(long connectTimeoutMs, long timeoutMs) {
  // Drops a form left from earlier AddFile() calls. The write and progress functions and the range
  // offset are kept, so they carry over to the next send unless set again.
  release();
  formFailed_ = false;
  handle_ = curl_easy_init();
  if (!handle_) {
    log("Curl initialization failed");
    errorText_ = "Curl initialization failed";
    return false;
  }
  // An empty Expect header: a POST does not wait for 100-continue.
  headers_ = curl_slist_append(nullptr, "Expect:");
  // Without a connect timeout, timeoutMs is ignored too and the connection may be reused.
  if (connectTimeoutMs > 0) {
    connectTimeoutMs_ = connectTimeoutMs;
    timeoutMs_ = std::max(0L, timeoutMs);
    forbidReuse_ = true;
  } else {
    connectTimeoutMs_ = 0;
    timeoutMs_ = 0;
    forbidReuse_ = false;
  }
  initialised_ = true;
  return true;
}

bool LibcurlWrapper::AddFile(const std::string& path, const std::string& fieldName) {
  if (!initialised_) return false;
  log("Adding %s to form upload.", path.c_str());
  if (!form_) form_ = curl_mime_init(handle_);
  curl_mimepart* part = form_ ? curl_mime_addpart(form_) : nullptr;
  // curl_mime_filedata checks that the file can be read.
  const bool ok = part && curl_mime_name(part, fieldName.c_str()) == CURLE_OK &&
                  curl_mime_filedata(part, path.c_str()) == CURLE_OK &&
                  curl_mime_type(part, "application/octet-stream") == CURLE_OK;
  if (!ok) {
    // Remembered so that SendRequest() fails instead of posting the form without this file.
    formFailed_ = true;
    errorText_ = "cannot read the file to upload: " + path;
  }
  return ok;
}

void LibcurlWrapper::setProgressFunc(ProgressFunc fn, void* data) {
  progressFunc_ = fn;
  progressData_ = data;
}

void LibcurlWrapper::setWriteFunc(WriteFunc fn, int64_t offset, void* data, RestartFunc restart) {
  writeFunc_ = fn;
  writeData_ = data;
  restartFunc_ = restart;
  rangeOffset_ = std::max<int64_t>(0, offset);
  // A long download must not hit a total time limit; the stall check still ends a dead one. Init()
  // sets the limit again, so call this after it.
  timeoutMs_ = 0;
}

void LibcurlWrapper::setSpeedLimit(int64_t kbPerSecond) {
  // 100 becomes 102400 bytes per second. Zero, a negative value or one that would overflow when
  // multiplied means no limit.
  const int64_t limit = kbPerSecond > 0 && kbPerSecond < INT64_MAX / 1024 ? kbPerSecond * 1024 : 0;
  control_->speedLimitBytesPerSecond = limit;
}

void LibcurlWrapper::setStallTimeoutMs(long ms) { stallTimeoutMs_ = std::max(0L, ms); }

// Only raises a flag, which write(), pace() and progress() look at. Nothing here lowers it, so
// later sends with the same control end as cancelled too.
void LibcurlWrapper::Cancel() { control_->cancelled = true; }

bool LibcurlWrapper::SendRequest(const std::string& url, const std::map<std::string, std::string>& fields,
                                 std::string* responseString, std::vector<uint8_t>* responseBytes) {
  static_assert(sizeof errorBuffer_ >= CURL_ERROR_SIZE, "libcurl's error buffer is larger");
  if (!initialised_ || !handle_) {
    errorText_ = "not initialised: Init must succeed before each send";
    return false;
  }
  responseString_ = responseString;
  responseBytes_ = responseBytes;
  responseCode_ = 0;
  contentRangeStart_ = -1;
  body_ = BodyState::Unchecked;
  refusal_.clear();
  stalled_ = false;
  // No real count is -1, so the first progress call always registers as activity and starts the
  // stall clock.
  lastActivityBytes_ = -1;
  lastActivity_ = Clock::now();
  received_ = 0;
  lastReceived_ = 0;
  lastTotal_ = 0;
  // Makes pace() start a new schedule at the first block under a limit.
  paceLimit_ = 0;
  // libcurl may fail without writing a message; an empty buffer then selects the general text for
  // the error code.
  errorBuffer_[0] = '\0';

  CURL* h = handle_;
  // Each later option is set only while ok holds, so one failure means that nothing is sent.
  bool ok = setOption(h, CURLOPT_URL, url.c_str());
  // Only the web protocols, on redirects too (redirects are not followed:
  // a 3xx is a failure, but a caller may turn following on later).
#if LIBCURL_VERSION_NUM >= 0x075500
  ok = ok && setOption(h, CURLOPT_PROTOCOLS_STR, "http,https") &&
       setOption(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
  ok = ok && setOption(h, CURLOPT_PROTOCOLS, long(CURLPROTO_HTTP | CURLPROTO_HTTPS)) &&
       setOption(h, CURLOPT_REDIR_PROTOCOLS, long(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
  ok = ok && setOption(h, CURLOPT_FOLLOWLOCATION, 0L) && setOption(h, CURLOPT_SSL_VERIFYPEER, 1L) &&
       setOption(h, CURLOPT_SSL_VERIFYHOST, 2L);
  const std::string ca = caBundlePath();
  // With no path set, libcurl keeps its built-in certificate store.
  if (!ca.empty()) ok = ok && setOption(h, CURLOPT_CAINFO, ca.c_str());
  // Signals cannot carry timeouts in a threaded process.
  ok = ok && setOption(h, CURLOPT_NOSIGNAL, 1L);
  // Under a low limit, smaller blocks keep the pacing smooth.
  const int64_t limit = control_->speedLimitBytesPerSecond.load();
  // About a quarter second of data: a limit of 102400 gives blocks of 25600 bytes. A limit of 2048
  // would give 512, raised to 1024, and fast limits are capped at 65536.
  const long buffer = limit > 0 ? long(std::clamp<int64_t>(limit / 4, 1024, kReceiveBuffer)) : kReceiveBuffer;
  ok = ok && setOption(h, CURLOPT_HTTPHEADER, headers_) && setOption(h, CURLOPT_ERRORBUFFER, errorBuffer_) &&
       setOption(h, CURLOPT_BUFFERSIZE, buffer);
  ok = ok && setOption(h, CURLOPT_WRITEFUNCTION, &Callbacks::write) && setOption(h, CURLOPT_WRITEDATA, this) &&
       setOption(h, CURLOPT_HEADERFUNCTION, &Callbacks::header) && setOption(h, CURLOPT_HEADERDATA, this);
  // Always on: the progress callback is where cancels and stalls are seen.
  ok = ok && setOption(h, CURLOPT_NOPROGRESS, 0L) &&
       setOption(h, CURLOPT_XFERINFOFUNCTION, &Callbacks::progress) && setOption(h, CURLOPT_XFERINFODATA, this);
  if (connectTimeoutMs_ > 0) {
    ok = ok && setOption(h, CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs_) &&
         setOption(h, CURLOPT_TIMEOUT_MS, timeoutMs_);
  }
  if (forbidReuse_) ok = ok && setOption(h, CURLOPT_FORBID_REUSE, 1L);
  if (rangeOffset_ > 0) {
    // Open-ended: an offset of 4096 gives "4096-", everything from that byte on.
    const std::string range = std::to_string(rangeOffset_) + "-";
    ok = ok && setOption(h, CURLOPT_RANGE, range.c_str());  // copied by libcurl
  }
  // Fields join any files from AddFile() in one multipart form, which makes the request a POST.
  // Without either it stays a GET.
  for (const auto& [key, value] : fields) {
    if (!form_) form_ = curl_mime_init(h);
    curl_mimepart* part = form_ ? curl_mime_addpart(form_) : nullptr;
    ok = ok && part && curl_mime_name(part, key.c_str()) == CURLE_OK &&
         curl_mime_data(part, value.data(), value.size()) == CURLE_OK;
  }
  if (form_) ok = ok && setOption(h, CURLOPT_MIMEPOST, form_);

  bool result = false;
  if (!ok) {
    // Keeps the more precise message from AddFile() when there is one.
    errorText_ = formFailed_ ? errorText_ : "the transfer could not be set up";
  } else if (formFailed_) {
    // errorText_ names the file AddFile could not read.
  } else if (cancelled()) {
    // Cancelled before the start, so no connection is opened.
    errorText_ = "cancelled";
  } else {
    const CURLcode code = curl_easy_perform(h);
    long status = 0;
    if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) responseCode_ = status;
    result = code == CURLE_OK;
    // No body arrived (an empty file, a 204, an error without a body): the
    // answer is judged here instead of at its first block.
    if (result && body_ == BodyState::Unchecked) body_ = checkFirstBody() ? BodyState::Accepted : BodyState::Refused;
    if (body_ == BodyState::Refused) result = false;
    // A cancel that comes after the last byte does not undo a complete transfer. For failures, the
    // wrapper's own reasons come before libcurl's, which would only report an aborted callback or
    // write.
    if (result) {
      errorText_ = "No Error";
    } else if (cancelled()) {
      errorText_ = "cancelled";
    } else if (stalled_) {
      errorText_ = "stalled: nothing received for " + std::to_string(stallTimeoutMs_) + " ms";
    } else if (!refusal_.empty()) {
      errorText_ = refusal_;
    } else {
      errorText_ = errorBuffer_[0] ? errorBuffer_ : curl_easy_strerror(code);
    }
  }
  release();
  return result;
}

// ---- callbacks, on the transfer's thread

bool LibcurlWrapper::checkFirstBody() {
  long status = 0;
  // Read here because SendRequest() stores the status only after the transfer has ended.
  if (curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) responseCode_ = status;
  // Keeps an error page, such as the body of a 404, out of the caller's file or buffer.
  if (responseCode_ < 200 || responseCode_ > 299) {
    refusal_ = "HTTP status " + std::to_string(responseCode_);
    return false;
  }
  if (rangeOffset_ == 0) {
    if (responseCode_ == 206) {
      refusal_ = "a partial answer to a request for the whole file";
      return false;
    }
    return true;
  }
  if (responseCode_ == 206) {
    // Appending from another position would corrupt the file. With 1000 bytes on disk, "bytes
    // 0-4999/5000" starts at 0 and is refused, and so is an answer without a readable range, which
    // leaves -1.
    if (contentRangeStart_ != rangeOffset_) {
      refusal_ = "the partial answer starts at byte " + std::to_string(contentRangeStart_) + ", asked for " +
                 std::to_string(rangeOffset_);
      return false;
    }
    return true;
  }
  // For a DownloadFileSink, the restart function empties the file before the first block is
  // written, so old and new bytes do not mix.
  if (responseCode_ == 200) {
    // The server ignored the range: the body is the whole file.
    if (!restartFunc_ || !restartFunc_(writeData_)) {
      refusal_ = "the server sent the whole file and the download cannot start over";
      return false;
    }
    return true;
  }
  // Other success codes, such as 204, do not answer a range request.
  refusal_ = "HTTP status " + std::to_string(responseCode_) + " to a range request";
  return false;
}

void LibcurlWrapper::header(const char* line, size_t length) {
  // A new status line starts a new response (after a 100 Continue).
  if (length >= 5 && std::memcmp(line, "HTTP/", 5) == 0) {
    contentRangeStart_ = -1;
    return;
  }
  static constexpr char kName[] = "content-range:";
  constexpr size_t kNameLength = sizeof kName - 1;
  // Header names ignore case. The line has no terminating zero, so its length is compared first.
  if (length > kNameLength && strncasecmp(line, kName, kNameLength) == 0) {
    contentRangeStart_ = parseContentRangeStart(line + kNameLength, length - kNameLength);
  }
}

size_t LibcurlWrapper::write(const char* bytes, size_t size, size_t count) {
  const size_t length = size * count;
  if (cancelled()) return CURL_WRITEFUNC_ERROR;
  // Judged once, at the first block; later blocks reuse the verdict, so the restart function
  // cannot run twice in one transfer.
  if (body_ == BodyState::Unchecked) body_ = checkFirstBody() ? BodyState::Accepted : BodyState::Refused;
  if (body_ == BodyState::Refused) return CURL_WRITEFUNC_ERROR;
  // Waits before storing, so a cancel during the wait leaves this block unwritten.
  if (!pace(length)) return CURL_WRITEFUNC_ERROR;
  size_t taken = length;
  // The body goes to one place only, and the write function wins over the string, the string over
  // the byte vector. With none of them it is counted and discarded.
  if (writeFunc_) {
    taken = writeFunc_(bytes, size, count, writeData_);
  } else if (responseString_) {
    responseString_->append(bytes, length);
  } else if (responseBytes_) {
    responseBytes_->insert(responseBytes_->end(), reinterpret_cast<const uint8_t*>(bytes),
                           reinterpret_cast<const uint8_t*>(bytes) + length);
  }
  // The short count reaches libcurl, which stops the transfer; the block is not counted as
  // received.
  if (taken != length) return taken;
  received_ += static_cast<int64_t>(length);
  if (progressFunc_) {
    curl_off_t total = -1;
    curl_easy_getinfo(handle_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
    // An unknown length is -1 and is reported as 0. On a resumed download it covers just the
    // remaining part.
    if (reportProgress(total > 0 ? total : 0) != 0) return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

// Holds a block back until the bytes counted since paceStart_ are due at the limit. At 102400
// bytes per second, blocks of 51200 bytes pass 0.5, 1.0 and 1.5 seconds after the start. Returns
// false only when cancelled during the wait.
bool LibcurlWrapper::pace(size_t length) {
  int64_t limit = control_->speedLimitBytesPerSecond.load(std::memory_order_relaxed);
  if (limit <= 0) {
    paceLimit_ = 0;
    return true;
  }
  Clock::time_point now = Clock::now();
  if (limit != paceLimit_) {
    paceLimit_ = limit;
    paceStart_ = now;
    paceBytes_ = 0;
  }
  paceBytes_ += static_cast<int64_t>(length);
  for (;;) {
    const auto due = paceStart_ + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(double(paceBytes_) / double(limit)));
    if (due <= now) {
      // More than a second behind schedule, after an idle spell: start and byte count are moved so
      // that due equals now, and the saved-up time is lost. Otherwise a long pause would be
      // followed by an unlimited burst.
      if (now - due > std::chrono::duration<double>(kPaceCreditSeconds)) {
        paceStart_ = now - std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(kPaceCreditSeconds));
        paceBytes_ = static_cast<int64_t>(double(limit) * kPaceCreditSeconds);
      }
      break;
    }
    // Sleeps at most 20 ms at a time, then looks again at the cancel flag and the limit.
    std::this_thread::sleep_for(std::min<Clock::duration>(due - now, kPaceSlice));
    now = Clock::now();
    if (cancelled()) return false;
    const int64_t current = control_->speedLimitBytesPerSecond.load(std::memory_order_relaxed);
    if (current != limit) {
      // A new limit counts from now; this block is its first.
      if (current <= 0) {
        paceLimit_ = 0;
        break;
      }
      // Bytes passed under the old limit are forgotten, or a lower limit would charge for them
      // again as one long wait.
      limit = paceLimit_ = current;
      paceStart_ = now;
      paceBytes_ = static_cast<int64_t>(length);
    }
  }
  // Waiting out the limit is not a stall.
  lastActivity_ = now;
  return true;
}

int LibcurlWrapper::progress(int64_t dlTotal, int64_t dlNow, int64_t ulNow) {
  // Any nonzero return makes libcurl abort the transfer.
  if (cancelled()) return 1;
  const Clock::time_point now = Clock::now();
  // Uploaded bytes count too, so a long upload with no answer yet is not taken for a stall.
  const int64_t activity = dlNow + ulNow;
  if (activity != lastActivityBytes_) {
    lastActivityBytes_ = activity;
    lastActivity_ = now;
  } else if (stallTimeoutMs_ > 0 && now - lastActivity_ > std::chrono::milliseconds(stallTimeoutMs_)) {
    // Lets SendRequest() tell a stall from other aborts when it picks the error text.
    stalled_ = true;
    return 1;
  }
  return reportProgress(dlTotal);
}

// Fed from both callbacks: while a speed limit holds, libcurl can stay in
// its receive loop for the whole transfer without calling the progress
// callback.
int LibcurlWrapper::reportProgress(int64_t total) {
  if (!progressFunc_ || body_ == BodyState::Refused) return 0;
  // Both callbacks may report the same state, so a call that brings nothing new is skipped.
  if (received_ == lastReceived_ && total == lastTotal_) return 0;
  const int64_t delta = received_ - lastReceived_;
  lastReceived_ = received_;
  lastTotal_ = total;
  // Passes the bytes since the last report, not the sum: after 65536, reaching 100000 reports
  // 34464. A nonzero result from the caller's function stops the transfer.
  return progressFunc_(progressData_, clampU32(delta), clampU32(total));
}

}  // namespace kiln
