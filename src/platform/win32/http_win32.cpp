// The HTTP client on WinHTTP (not yet implemented: every request fails with a clear error).
#include "platform/http.h"

namespace platform::http {

util::Result<Response> Do(const util::Context&, const Request& request, size_t) {
  return util::Fail("vantrel: HTTP client not available in this build: " + request.url);
}

util::Result<Response> Stream(const util::Context&, const Request& request,
                              const StreamHandler&) {
  return util::Fail("vantrel: HTTP client not available in this build: " + request.url);
}

}  // namespace platform::http
