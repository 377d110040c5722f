#pragma once
// The engine HTTP client's transfers over LibcurlWrapper (a wrapper per
// request; uploads as multipart POSTs with an empty "Expect:" header).
#include "engine/io/HttpClient.h"

namespace kiln {

class CurlHttpTransport : public HttpTransport {
 public:
  CurlHttpTransport();
  ~CurlHttpTransport() override;
  HttpResponse perform(const HttpRequest& request) override;
};

// Installs a CurlHttpTransport unless a transport is already set.
void installCurlHttpTransport();

}  // namespace kiln
