// The URL handling the WinHTTP client needs around the library: splitting an http or https
// URL into the parts WinHTTP takes, resolving a redirect's Location against the URL it came
// from, and recognising the loopback host.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/error.h"

namespace platform::http {

struct HttpUrl {
  bool secure = false;  // https
  std::string host;     // an IPv6 address without its brackets
  uint16_t port = 0;    // the scheme's default when the URL names none
  // Path and query as sent in the request line ("/" when the URL has no path); bytes outside
  // ASCII percent-encoded; the fragment removed.
  std::string target;
  // Scheme, host and port, for telling whether a redirect leaves the origin.
  std::string origin;
};

// Splits an absolute http or https URL. Errors: `unsupported protocol scheme "ftp"`,
// "no Host in request URL", "invalid port", "invalid control character in URL", and for
// URLs with user information (which this client does not send) "user information in URLs
// is not supported".
util::Result<HttpUrl> ParseHttpUrl(std::string_view url);

// `ref` (a Location header's value) resolved against `base`, as a browser does: absolute
// references unchanged, "//host/p", "/p", "?q", "p" and "../p" relative to base.
std::string ResolveReference(std::string_view base, std::string_view ref);

// localhost, 127.0.0.1 and ::1: hosts that are always reached without a proxy.
bool IsLoopbackHost(std::string_view host);

}  // namespace platform::http
