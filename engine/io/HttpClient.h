#pragma once
// The engine's HTTP client: requests sent at once on a thread of their own,
// each completion delivered on the main thread in the client's per-frame
// update. The transfer itself is a transport the system installs (the
// engine has no HTTP code of its own).
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kiln {

struct HttpRequest {
  std::string url;
  std::string tag;
  // When set, a multipart POST with the file in the form part `fileField`;
  // otherwise a GET.
  std::string uploadPath;
  std::string fileField;
};

struct HttpResponse {
  bool succeeded = false;  // a completed transfer answered 2xx
  long responseCode = 0;
  std::string body;
  std::string errorText;  // why it failed
  std::string tag;
};

// Performs one request on the calling (worker) thread.
class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  virtual HttpResponse perform(const HttpRequest& request) = 0;
};

void setHttpTransport(std::shared_ptr<HttpTransport> transport);
std::shared_ptr<HttpTransport> httpTransport();

class HttpClient {
 public:
  using Callback = std::function<void(const HttpResponse&)>;

  // Main thread only.
  static HttpClient* getInstance();
  // Waits for the transfers in flight; their callbacks are dropped.
  static void destroyInstance();

  // Starts the request now; `callback` runs on the main thread once it ends
  // (a missing transport fails it with "no HTTP transport").
  void sendImmediate(HttpRequest request, Callback callback);
  // Runs the callbacks of finished requests (the client's scheduled update).
  void dispatchResponses();
  size_t pendingCount() const;

 private:
  HttpClient();
  ~HttpClient();

  struct Finished {
    uint64_t worker;
    HttpResponse response;
    Callback callback;
  };
  struct Worker {
    uint64_t id;
    std::thread thread;
  };
  mutable std::mutex mutex_;
  std::vector<Finished> finished_;
  std::vector<Worker> workers_;
  uint64_t nextWorker_ = 1;
  size_t inFlight_ = 0;
  bool scheduled_ = false;
};

}  // namespace kiln
