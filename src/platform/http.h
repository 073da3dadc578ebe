// The process-wide HTTP client: every request of the program goes through it. There is no
// overall time limit; a request ends early when its context is cancelled or passes its
// deadline, or when the peer stalls (see StallTimeout). Only http and https URLs are
// followed, redirects included (at most 10). Requests may run on several threads at once;
// connections are kept and reused by later requests to the same host.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/context.h"
#include "util/error.h"

namespace platform::http {

struct HeaderField {
  std::string name;
  std::string value;
};

// Where a request may be redirected to.
enum class Redirects {
  kAnyOrigin,
  // Only within the origin (scheme, host and port) it was addressed to: a request that
  // carries a secret (a token, a key) must never repeat it elsewhere. A redirect that leaves
  // the origin fails the request before anything is sent there.
  kSameOrigin,
};

struct Request {
  std::string method = "GET";
  std::string url;
  // Sent as given. Nothing else is added: no User-Agent, no Accept, and no Content-Type
  // unless the caller sets one.
  std::vector<HeaderField> headers;
  std::string body;
  Redirects redirects = Redirects::kAnyOrigin;
};

struct Response {
  int status_code = 0;
  // The code and the server's reason phrase, "400 Bad Request"; the standard phrase when the
  // server sent none.
  std::string status;
  // The final response's header fields, in the order received.
  std::vector<HeaderField> headers;
  // From Content-Length; -1 when unknown.
  int64_t content_length = -1;
  // Do: the body, cut at its limit. Stream: empty.
  std::string body;

  // The first header field named `name` (letter case ignored), or "".
  std::string HeaderValue(std::string_view name) const;
};

// The limit of answers read into memory: 1 MiB.
inline constexpr size_t kMaxBody = 1 << 20;

// Sends `request` and reads at most `max_body` bytes of the answer's body; the rest is never
// read (the transfer stops there, which is not an error). Any status is a successful
// result. Fails when no answer arrived, with a message that names the method and the URL:
// `Post "https://host/path": <cause>`, the cause being the transport's text, the
// context's "context deadline exceeded" / "context canceled" (kept in the chain), or
// RefusedRedirectText for a redirect that Redirects::kSameOrigin does not allow. Once the
// answer's head has arrived, a failure while reading the body is not reported: the body
// holds what was read.
util::Result<Response> Do(const util::Context& ctx, const Request& request,
                          size_t max_body = kMaxBody);

// Receives a streamed answer. on_response sees the status and headers once, before any body
// bytes; on_body sees each block of the body in order. An error from either stops the
// transfer and is returned unchanged. A failure before the head arrived is reported as by
// Do; a failure while reading the body is returned as its cause alone (no method and URL).
struct StreamHandler {
  std::function<util::Status(const Response& head)> on_response;
  std::function<util::Status(std::string_view block)> on_body;
};
util::Result<Response> Stream(const util::Context& ctx, const Request& request,
                              const StreamHandler& handler);

// A transfer that moves less than one byte per second for this long fails: as a transport
// failure before the answer's head, as a body failure after it. Without it a peer that
// accepts the connection and then goes silent (before answering or mid-answer) would hold a
// command forever, since requests carry no overall limit. A slow but steady peer is not cut
// off. The rate is measured over a few seconds, so a stall that follows a burst is noticed a
// few seconds after the timeout. 30 seconds; the environment variable
// VANTREL_HTTP_STALL_TIMEOUT (whole seconds, at least 1, at most a day) overrides it.
inline constexpr std::chrono::seconds kDefaultStallTimeout{30};
std::chrono::seconds StallTimeout();

// Up to this many requests running at once keep their connections for later requests:
// callers that run requests concurrently stay within it to have every connection reused.
inline constexpr size_t kReusedConnections = 10;

// The cause of a failed request whose redirect would have left its origin:
// `refusing to follow a redirect to another origin "http://host:port"`.
std::string RefusedRedirectText(std::string_view target_origin);

// `s` without spaces, tabs and line ends around it: a header line's parts, a status text.
std::string_view TrimHeaderSpace(std::string_view s);

// The error of a request that got no answer: `Get "https://host/path": <cause_text>`, with
// `cause` in the chain when there is one. The same text on every build.
util::Error TransportError(const Request& request, std::string cause_text,
                           std::optional<util::Error> cause = std::nullopt);

// The standard reason phrase of a status code ("Not Found"), or "" when it has none.
std::string_view ReasonPhrase(int status_code);

}  // namespace platform::http
