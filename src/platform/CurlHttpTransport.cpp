/*
 * Runs each HTTP request on a LibcurlWrapper of its own and reports failures through errorText in
 * the returned response. Library setup and cleanup are tied to the lifetime of the transport
 * object.
 */
#include "platform/CurlHttpTransport.h"

#include "update/LibcurlWrapper.h"

namespace kiln {
namespace {
constexpr long kConnectTimeoutMs = 10000;
constexpr long kTimeoutMs = 60000;
}  // namespace

CurlHttpTransport::CurlHttpTransport() { LibcurlWrapper::globalInit(); }
CurlHttpTransport::~CurlHttpTransport() { LibcurlWrapper::globalCleanup(); }

HttpResponse CurlHttpTransport::perform(const HttpRequest& request) {
  HttpResponse response;
  LibcurlWrapper http;
  if (!http.Init(kConnectTimeoutMs, kTimeoutMs)) {
    response.errorText = http.errorText();
    return response;
  }
  if (!request.uploadPath.empty() && !http.AddFile(request.uploadPath, request.fileField)) {
    response.errorText = "cannot read " + request.uploadPath;
    return response;
  }
  response.succeeded = http.SendRequest(request.url, {}, &response.body, nullptr);
  response.responseCode = http.responseCode();
  if (!response.succeeded) {
    response.errorText = http.errorText();
    // A status outside 200-299 replaces the wrapper's text, so a 404 reads "HTTP 404"; with code 0
    // the wrapper's own text stays.
    if (response.responseCode != 0 && (response.responseCode < 200 || response.responseCode > 299))
      response.errorText = "HTTP " + std::to_string(response.responseCode);
    // A failed request hands back no body, not even a partial one.
    response.body.clear();
  }
  return response;
}

void installCurlHttpTransport() {
  if (!httpTransport()) setHttpTransport(std::make_shared<CurlHttpTransport>());
}

}  // namespace kiln
